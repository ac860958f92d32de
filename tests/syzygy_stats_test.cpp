// The prober against the generator's own statistics: every position of a
// table, walked the way the generator counts them, probed for WDL and DTZ,
// must give the counts of NAME.txt beside the table. No prober wrote those
// files, so they judge the index scheme, the decoding, the captures-first
// rule and the DTZ search together. And every king-and-pawn position
// against the engine's own KPK bitbase.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "eval/kpk.h"
#include "tablebase/syzygy.h"
#include "tablebase/tb_file.h"
#include "tests/syzygy_support.h"

namespace {

using tb::TbPosition;

// What NAME.txt says for one side to move.
struct SideCounts {
    u64 wdl[5] = {};  // loss, blessed loss, draw, cursed win, win
    std::map<int, u64> win_in, lose_in;
};

// Reads "White to move:" (side A) and "Black to move:" (side B).
bool read_statistics(const std::string& path, SideCounts (&out)[2]) {
    std::ifstream in(path);
    if (!in) return false;
    int side = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("White to move", 0) == 0) side = 0;
        if (line.rfind("Black to move", 0) == 0) side = 1;
        if (side < 0) continue;
        std::istringstream words(line);
        u64 n;
        std::string positions, verb, what;
        if (!(words >> n >> positions >> verb) || positions != "positions") continue;
        if (verb == "win" || verb == "lose") {
            std::string in_word;
            int ply;
            words >> in_word >> ply;
            (verb == "win" ? out[side].win_in : out[side].lose_in)[ply] += n;
            continue;
        }
        std::string rest;
        std::getline(words, rest);
        if (rest == " wins.") out[side].wdl[4] = n;
        if (rest == " cursed wins.") out[side].wdl[3] = n;
        if (rest == " draws.") out[side].wdl[2] = n;
        if (rest == " cursed losses.") out[side].wdl[1] = n;
        if (rest == " losses.") out[side].wdl[0] = n;
    }
    return side == 1;
}

struct Man {
    int colour, type;
};

// Walks every placement of a table's men as the generator counts them and
// sums the probes, side A playing White.
class TableWalk {
  public:
    explicit TableWalk(const char* name) {
        tb::Material m;
        ok_ = tb::parse_table_name(name, int(std::strlen(name)), m);
        if (!ok_) return;
        pawns_ = m.pawns;
        // The first man placed: side A's king, or a pawn of the leading
        // side (the one with fewer pawns, side A on equal numbers).
        int lead_colour = 0;
        if (pawns_) {
            const int a = m.count[tb::Pawn], b = m.count[tb::Pawn + tb::SideB];
            lead_colour = (a && (!b || a <= b)) ? 0 : 1;
            men_[n_++] = Man{lead_colour, tb::Pawn};
        } else {
            men_[n_++] = Man{0, tb::King};
        }
        for (int code = 1; code < 15; ++code)
            for (int k = 0; k < m.count[code]; ++k) {
                const Man man{code >> 3, code & 7};
                if (k == 0 && man.colour == men_[0].colour && man.type == men_[0].type) continue;
                men_[n_++] = man;
            }
    }

    bool ok() const { return ok_; }

    void run() {
        static constexpr Square PawnlessKing[10] = {A1, B1, C1, D1, B2, C2, D2, C3, D3, D4};
        if (pawns_) {
            for (int file = 0; file < 4; ++file)
                for (int rank = 1; rank <= 6; ++rank) place_first(8 * rank + file);
        } else {
            for (Square s : PawnlessKing) place_first(s);
        }
        if (!pawns_)
            for (SideCounts& side : counts_) {
                for (u64& c : side.wdl) c /= 2;
                for (auto& h : side.win_in) h.second /= 2;
                for (auto& h : side.lose_in) h.second /= 2;
            }
    }

    const SideCounts& counts(int side) const { return counts_[side]; }
    bool all_exact(int side) const { return all_exact_[side]; }
    int failures() const { return failures_; }

  private:
    void place_first(Square s) {
        squares_[0] = s;
        place(1, bit(s));
    }

    void place(int i, Bitboard used) {
        if (i == n_) return visit();
        const bool pawn = men_[i].type == tb::Pawn;
        for (Square s = pawn ? A2 : A1; s <= (pawn ? H7 : H8); ++s) {
            if (used & bit(s)) continue;
            squares_[i] = s;
            place(i + 1, used | bit(s));
        }
    }

    void visit() {
        TbPosition p{};
        for (int i = 0; i < n_; ++i) {
            p.colour[men_[i].colour] |= bit(squares_[i]);
            p.type[men_[i].type] |= bit(squares_[i]);
        }
        u64 weight = 1;
        if (!pawns_) {
            const Square k = squares_[0];
            bool all_on = true;
            for (int i = 0; i < n_; ++i) all_on &= rank_of(squares_[i]) == file_of(squares_[i]);
            weight = rank_of(k) != file_of(k) || all_on ? 2 : 1;
        }
        for (int side = White; side <= Black; ++side) {
            p.side = side;
            if (tb::opponent_in_check(p)) continue;
            // The DTZ probe finds the WDL value first.
            const tb::Dtz d = tb::probe_dtz(p);
            if (!d.ok) {
                ++failures_;
                continue;
            }
            SideCounts& c = counts_[side];
            c.wdl[d.wdl + 2] += weight;
            if (d.wdl > 0) c.win_in[d.plies] += weight;
            if (d.wdl < 0) c.lose_in[d.plies] += weight;
            if (d.wdl) all_exact_[side] &= d.exact;
        }
    }

    bool ok_ = false, pawns_ = false;
    Man men_[tb::MaxMen];
    Square squares_[tb::MaxMen];
    int n_ = 0;
    SideCounts counts_[2];
    bool all_exact_[2] = {true, true};
    int failures_ = 0;
};

// Decoded distances are exact or one ply short: for every bound t, the
// decoded positions within t include the true ones within t, which include
// the decoded ones within t - 1. With every value exact the two must agree.
void expect_histogram(const std::map<int, u64>& truth, const std::map<int, u64>& decoded,
                      bool exact, const char* what) {
    SCOPED_TRACE(what);
    if (exact) {
        EXPECT_EQ(decoded, truth);
        return;
    }
    u64 true_total = 0, decoded_total = 0;
    for (const auto& [p, n] : truth) true_total += n;
    for (const auto& [p, n] : decoded) decoded_total += n;
    EXPECT_EQ(decoded_total, true_total);
    int top = 0;
    if (!truth.empty()) top = std::max(top, truth.rbegin()->first);
    if (!decoded.empty()) top = std::max(top, decoded.rbegin()->first);
    auto within = [](const std::map<int, u64>& h, int t) {
        u64 n = 0;
        for (const auto& [p, c] : h)
            if (p <= t) n += c;
        return n;
    };
    for (int t = 0; t <= top; ++t) {
        EXPECT_GE(within(decoded, t), within(truth, t)) << "within " << t << " plies";
        EXPECT_GE(within(truth, t), within(decoded, t - 1)) << "within " << t << " plies";
    }
}

class SyzygyStatistics : public ::testing::TestWithParam<const char*> {};

TEST_P(SyzygyStatistics, WalkReproducesGeneratorCounts) {
    SKIP_WITHOUT_SYZYGY();
    use_syzygy_folder();
    const char* name = GetParam();
    SideCounts truth[2];
    ASSERT_TRUE(read_statistics(syzygy_folder() + "/" + name + ".txt", truth)) << name;
    ASSERT_TRUE(tb::has_table(name, false) && tb::has_table(name, true)) << name;
    TableWalk walk(name);
    ASSERT_TRUE(walk.ok());
    walk.run();
    EXPECT_EQ(walk.failures(), 0);
    static const char* const Sides[2] = {"side A to move", "side B to move"};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(Sides[side]);
        const SideCounts& c = walk.counts(side);
        for (int v = 0; v < 5; ++v) EXPECT_EQ(c.wdl[v], truth[side].wdl[v]) << "WDL " << v - 2;
        expect_histogram(truth[side].win_in, c.win_in, walk.all_exact(side), "wins");
        expect_histogram(truth[side].lose_in, c.lose_in, walk.all_exact(side), "losses");
    }
}

// Every 3-man table, and 4-man tables of each shape: a triple leading the
// index (KQvKR, KRvKB, KQvKQ), the two kings leading (KBBvK, KNNvK), one
// side's pawns (KRvKP, KPPvK with two leading pawns) and both sides' pawns
// (KPvKP).
INSTANTIATE_TEST_SUITE_P(Tables, SyzygyStatistics,
                         ::testing::Values("KQvK", "KRvK", "KBvK", "KNvK", "KPvK", "KQvKR", "KRvKB",
                                           "KQvKQ", "KBBvK", "KNNvK", "KRvKP", "KPPvK", "KPvKP"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// The engine's KPK bitbase and the KPvK table agree on every legal position,
// for both sides to move: a win for White is WDL 2 with White to move and
// -2 with Black to move.
TEST(SyzygyKpk, EveryPositionMatchesTheBitbase) {
    SKIP_WITHOUT_SYZYGY();
    use_syzygy_folder();
    int compared = 0, differ = 0;
    for (Square pawn = A2; pawn <= H7; ++pawn)
        for (Square wk = 0; wk < 64; ++wk)
            for (Square bk = 0; bk < 64; ++bk) {
                if (wk == pawn || bk == pawn || bk == wk) continue;
                TbPosition p{};
                p.colour[White] = bit(pawn) | bit(wk);
                p.colour[Black] = bit(bk);
                p.type[tb::Pawn] = bit(pawn);
                p.type[tb::King] = bit(wk) | bit(bk);
                for (int side = White; side <= Black; ++side) {
                    p.side = side;
                    if (tb::opponent_in_check(p)) continue;
                    const tb::Wdl w = tb::probe_wdl(p);
                    ASSERT_TRUE(w.ok);
                    const bool table_win = w.value == (side == White ? 2 : -2);
                    const bool bitbase_win = (KpkBitbase[side][pawn][wk] >> bk) & 1;
                    ++compared;
                    if (table_win != bitbase_win) {
                        ++differ;
                        ADD_FAILURE()
                            << "pawn " << pawn << " kings " << wk << " " << bk << " side " << side;
                    }
                    if (differ > 10) return;
                }
            }
    EXPECT_GT(compared, 300000);
}

}  // namespace
