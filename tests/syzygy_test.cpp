// The Syzygy prober piece by piece: the constant tables of the index scheme,
// the worked examples of the format description (an index, a value, a DTZ read
// from the file and one found a ply deeper), en passant, the folder list,
// and files that are damaged in each way a copy can be.
#include "tablebase/syzygy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "tablebase/tb_file.h"
#include "tests/syzygy_support.h"

namespace {

namespace fs = std::filesystem;
using tb::TbPosition;

constexpr Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

// "Kf7 Qb5" for White, "Kd2 Rh4" for Black.
TbPosition position(const char* white, const char* black, int side, const char* ep = nullptr) {
    TbPosition p{};
    const char* lists[2] = {white, black};
    for (int c = 0; c < 2; ++c)
        for (const char* s = lists[c]; *s;) {
            if (*s == ' ') {
                ++s;
                continue;
            }
            const char* letters = "PNBRQK";
            const int type = int(std::strchr(letters, s[0]) - letters) + 1;
            const Square at = sq(s + 1);
            p.colour[c] |= bit(at);
            p.type[type] |= bit(at);
            s += 3;
        }
    p.side = side;
    p.ep = ep ? sq(ep) : 0;
    return p;
}

TEST(SyzygyIndex, ConstantTablesHaveTheirCheckValues) {
    tb::init_index_tables();
    EXPECT_EQ(tb::kk_index(tb::tri_of(B1), D1), 0);
    EXPECT_EQ(tb::kk_index(tb::tri_of(D3), H8), 338);
    EXPECT_EQ(tb::kk_index(tb::tri_of(A1), C1), 339);
    EXPECT_EQ(tb::kk_index(tb::tri_of(A1), H8), 446);
    EXPECT_EQ(tb::kk_index(tb::tri_of(A1), C3), 441);
    EXPECT_EQ(tb::kk_index(tb::tri_of(D4), H8), 461);
    const u64 factors[6][4] = {{6, 6, 6, 6},
                               {252, 180, 108, 36},
                               {5201, 2645, 953, 125},
                               {70315, 25375, 5491, 295},
                               {700336, 178696, 23176, 496},
                               {5479348, 984494, 76104, 610}};
    for (int t = 0; t < 6; ++t)
        for (int f = 0; f < 4; ++f) EXPECT_EQ(tb::pawn_factor(t, f), factors[t][f]) << t << f;
    const u64 file_a[6] = {0, 47, 92, 135, 176, 215};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(tb::pawn_lead_index(1, j), file_a[j]);
}

TEST(SyzygyIndex, NamesReadIntoMaterial) {
    tb::Material m;
    ASSERT_TRUE(tb::parse_table_name("KRPvKR", 6, m));
    EXPECT_EQ(m.men, 5);
    EXPECT_TRUE(m.pawns);
    EXPECT_FALSE(m.symmetric);
    EXPECT_EQ(m.count[tb::Rook], 1);
    EXPECT_EQ(m.count[tb::Rook + tb::SideB], 1);
    ASSERT_TRUE(tb::parse_table_name("KPvKP", 5, m));
    EXPECT_TRUE(m.symmetric);
    for (const char* bad : {"KQK", "QKvK", "KvKQv", "KQvQ", "KQXvK", "KQQQQvKQQ", "vKQ", "KQv"})
        EXPECT_FALSE(tb::parse_table_name(bad, int(std::strlen(bad)), m)) << bad;
}

class SyzygyTables : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_SYZYGY();
        use_syzygy_folder();
    }
};

// The index of the format description's KQvKR example, through the file's own
// piece list and factors.
TEST_F(SyzygyTables, IndexOfTheWorkedExample) {
    tb::Material m;
    ASSERT_TRUE(tb::parse_table_name("KQvKR", 5, m));
    tb::TableFile t;
    char why[128];
    ASSERT_TRUE(tb::open_table_file((syzygy_folder() + "/KQvKR.rtbw").c_str(), false, m, t, why,
                                    sizeof(why)))
        << why;
    ASSERT_EQ(t.sub_count, 2);
    // Sub-table "A to move": A king, B rook, A queen, B king.
    Square pos[4] = {sq("f7"), sq("h4"), sq("b5"), sq("d2")};
    EXPECT_EQ(tb::encode_index(t, t.sub[0], pos), 833858u);
    int v = -1;
    ASSERT_TRUE(tb::read_value(t.sub[0].pairs, 833858, v));
    EXPECT_EQ(v, 4);
    tb::close_table_file(t);
}

TEST_F(SyzygyTables, WorkedExamplesProbe) {
    struct Case {
        const char *white, *black;
        int side, wdl, plies;
    };
    const Case cases[] = {
        // DTZ read from the file (wins by moves: 2x + 1), and found one ply
        // deeper for the side the file does not store.
        {"Kf7 Qb5", "Kd2 Rh4", White, 2, 3},
        {"Kf7 Qb5", "Kd2 Rh4", Black, -2, 48},
        // A symmetric table turned for Black to move.
        {"Kc3 Pe4", "Kg1 Pc7", Black, -2, -1},
        // The two kings leading the index.
        {"Ka1 Bb2 Bc3", "Kf1", White, 0, 0},
        // Checkmated: DTZ 0.
        {"Kb6 Qb7", "Ka8", Black, -2, 0},
        // Only the kings.
        {"Ke1", "Ke8", White, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.white) + " / " + c.black);
        const TbPosition p = position(c.white, c.black, c.side);
        const tb::Wdl w = tb::probe_wdl(p);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.value, c.wdl);
        if (c.plies < 0) continue;
        const tb::Dtz d = tb::probe_dtz(p);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.wdl, c.wdl);
        EXPECT_EQ(d.plies, c.plies);
    }
}

// An en-passant right the tables do not know about: the capture is one more
// capture to try beside the stored value of the position without the right.
// White's d-pawn has just gone to d4 beside Black's e4 pawn: with exd3 the
// pawn runs to d1 before White's king arrives; without it, it is a draw.
TEST_F(SyzygyTables, EnPassantIsResolvedByTheProber) {
    const TbPosition with = position("Kh1 Pd4", "Ka8 Pe4", Black, "d3");
    const TbPosition without = position("Kh1 Pd4", "Ka8 Pe4", Black);
    tb::TbMove moves[tb::MaxTbMoves];
    const int n = tb::legal_moves(with, moves, true);
    ASSERT_EQ(n, 1);
    ASSERT_TRUE(moves[0].flags & tb::MoveEnPassant);
    const tb::Wdl a = tb::probe_wdl(with), b = tb::probe_wdl(without);
    const tb::Wdl taken = tb::probe_wdl(tb::after_move(with, moves[0]));
    ASSERT_TRUE(a.ok && b.ok && taken.ok);
    EXPECT_EQ(a.value, std::max(-taken.value, b.value));
    EXPECT_EQ(a.value, 2);
    EXPECT_EQ(b.value, 0);
    // The capture zeroes the count at once.
    const tb::Dtz d = tb::probe_dtz(with);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.plies, 1);
}

// The folder list: several folders, blanks around them, a missing one noted.
std::vector<std::string> notes;
void keep_note(const char* text) {
    notes.emplace_back(text);
}

struct Folder {
    fs::path path;
    explicit Folder(const char* tag) {
        path = fs::temp_directory_path() /
               ("vard_syzygy_" + std::string(tag) + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    void copy(const char* file) const {
        fs::copy_file(fs::path(syzygy_folder()) / file, path / file);
    }
    std::vector<char> read(const char* file) const {
        std::ifstream in(fs::path(syzygy_folder()) / file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    void write(const char* file, const std::vector<char>& bytes) const {
        std::ofstream out(path / file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

class SyzygyFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_SYZYGY();
        notes.clear();
        tb::note = keep_note;
    }
    void TearDown() override {
        tb::note = nullptr;
        // The next test lists the shared folder again.
        tb::set_folders("");
    }
};

TEST_F(SyzygyFolders, SeveralFoldersAndAMissingOne) {
    Folder a("a"), b("b");
    a.copy("KQvK.rtbw");
    a.copy("KQvK.rtbz");
    b.copy("KRvK.rtbw");
    b.copy("KQvK.rtbw");  // the first folder's copy is used
    const std::string list = " " + a.path.string() + " " + platform::FolderListSeparator +
                             b.path.string() + platform::FolderListSeparator + "/no/such/folder";
    const tb::FoundTables found = tb::set_folders(list.c_str());
    EXPECT_EQ(found.tables, 2);
    EXPECT_EQ(found.wdl_files, 2);
    EXPECT_EQ(found.dtz_files, 1);
    EXPECT_EQ(found.largest, 3);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("/no/such/folder"), std::string::npos) << notes[0];
    EXPECT_TRUE(tb::probe_wdl(position("Ka1 Rb2", "Kh8", White)).ok);
    // No DTZ file for KRvK.
    EXPECT_FALSE(tb::probe_dtz(position("Ka1 Rb2", "Kh8", White)).ok);
    // Nothing for KPvK.
    EXPECT_FALSE(tb::probe_wdl(position("Ka1 Pb2", "Kh8", White)).ok);
    for (const char* off : {"", "<empty>"}) {
        EXPECT_EQ(tb::set_folders(off).tables, 0);
        EXPECT_EQ(tb::largest, 0);
    }
}

// A damaged copy of KRvKB beside good tables: named once, never used, and
// the good tables go on working.
TEST_F(SyzygyFolders, DamagedFilesAreNamedAndSkipped) {
    Folder f("bad");
    const std::vector<char> good = f.read("KRvKB.rtbw");
    ASSERT_GT(good.size(), 400u);
    struct Damage {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<Damage> damages;
    // Truncated, to a length no table has, and to one that looks whole.
    damages.push_back({"truncated", {good.begin(), good.end() - 100}});
    damages.push_back({"truncated to a whole block", {good.begin(), good.end() - 64}});
    // The wrong magic number.
    damages.push_back({"magic", good});
    damages.back().bytes[1] ^= 0x40;
    // Flipped bytes in the piece list, the pairs headers and the index.
    for (std::size_t at : {std::size_t(7), std::size_t(12), std::size_t(20)}) {
        damages.push_back({"flipped", good});
        damages.back().bytes[at] ^= 0x5A;
    }
    const TbPosition krkb = position("Ka1 Rd4", "Kh8 Bb7", White);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        notes.clear();
        f.write("KRvKB.rtbw", d.bytes);
        f.copy("KQvK.rtbw");
        tb::set_folders(f.path.string().c_str());
        // The cheap checks of the listing, or the full ones on first use.
        const tb::Wdl w = tb::probe_wdl(krkb);
        EXPECT_FALSE(w.ok);
        EXPECT_FALSE(tb::probe_wdl(krkb).ok);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("KRvKB.rtbw"), std::string::npos) << notes[0];
        EXPECT_TRUE(tb::probe_wdl(position("Ka1 Qc2", "Kh8", White)).ok);
        fs::remove(f.path / "KQvK.rtbw");
    }
}

// A symmetric table (KPvKP) stores side A to move, and every position is
// turned so that side A is to move. With the flags of its DTZ file saying
// side B, no position is stored: the distances are looked for one ply
// deeper, and not deeper than that. The probe fails instead of recursing
// without end.
TEST_F(SyzygyFolders, ADtzFileThatStoresNoPositionEndsTheSearchOnePlyDown) {
    Folder f("side");
    std::vector<char> dtz = f.read("KPvKP.rtbz");
    // The four pairs headers follow the piece lists (4 x 6 bytes after the
    // first 5): flags, then either one more byte (single-valued) or the
    // code table and the symbols.
    std::size_t at = 30;
    for (int section = 0; section < 4; ++section) {
        ASSERT_EQ(dtz[at] & tb::DtzStoresSideB, 0);
        dtz[at] ^= tb::DtzStoresSideB;
        if (dtz[at] & 0x80) {
            at += 2;
            continue;
        }
        const int max_len = u8(dtz[at + 8]), min_len = u8(dtz[at + 9]);
        const int lengths = max_len - min_len + 1;
        const std::size_t symbols = u8(dtz[at + 10 + 2 * lengths]) | u8(dtz[at + 11 + 2 * lengths])
                                                                         << 8;
        at += 12 + 2 * lengths + 3 * symbols + (symbols & 1);
    }
    f.write("KPvKP.rtbz", dtz);
    for (const char* file : {"KPvKP.rtbw", "KPvK.rtbw", "KPvK.rtbz", "KQvKP.rtbw", "KQvKP.rtbz",
                             "KQvK.rtbw", "KQvK.rtbz"})
        f.copy(file);
    tb::set_folders(f.path.string().c_str());
    // Every placement of the kings beside two pawns: the probes end (no
    // endless recursion), and those that needed a stored distance fail.
    int failed = 0, decisive = 0;
    for (Square wk = 0; wk < 64; ++wk)
        for (Square bk = 0; bk < 64; ++bk) {
            if (wk == bk || wk == B4 || wk == G5 || bk == B4 || bk == G5) continue;
            TbPosition p = position("Pb4", "Pg5", White);
            p.colour[White] |= bit(wk);
            p.colour[Black] |= bit(bk);
            p.type[tb::King] |= bit(wk) | bit(bk);
            for (int side = White; side <= Black; ++side) {
                p.side = side;
                if (tb::opponent_in_check(p)) continue;
                const tb::Wdl w = tb::probe_wdl(p);
                ASSERT_TRUE(w.ok);
                if (!w.value) continue;
                ++decisive;
                failed += !tb::probe_dtz(p).ok;
            }
        }
    EXPECT_GT(decisive, 0);
    EXPECT_GT(failed, 0);
}

// Random damage anywhere in a file never makes a probe read outside it: it
// is refused at opening, refused at a lookup, or (in the compressed bits,
// which carry no check of their own) gives some value. The sanitizer build
// runs this too.
TEST_F(SyzygyFolders, RandomDamageNeverReadsOutOfBounds) {
    Folder f("fuzz");
    for (const char* name : {"KRvKP.rtbw", "KRvKP.rtbz"}) {
        const std::vector<char> good = f.read(name);
        std::mt19937 rng(12345);
        for (int round = 0; round < 40; ++round) {
            std::vector<char> bytes = good;
            for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
            const bool dtz = !std::strcmp(name, "KRvKP.rtbz");
            f.write(name, bytes);
            f.copy(dtz ? "KRvKP.rtbw" : "KRvKP.rtbz");
            f.copy("KRvK.rtbw");
            f.copy("KRvK.rtbz");
            tb::set_folders(f.path.string().c_str());
            for (Square r = A1; r <= H8; r += 3) {
                TbPosition p{};
                if (r == A1 || r == H8 || r == E5) continue;
                p = position("Ka1", "Kh8 Pe5", White);
                p.colour[White] |= bit(r);
                p.type[tb::Rook] |= bit(r);
                (void)tb::probe_dtz(p);
            }
            for (const char* file : {"KRvKP.rtbw", "KRvKP.rtbz", "KRvK.rtbw", "KRvK.rtbz"})
                fs::remove(f.path / file);
        }
    }
}

}  // namespace
