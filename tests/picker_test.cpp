// The staged picker: which stage hands out which moves, in which order, and
// that the end stages stay ends.
#include "board/picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "search/node_util.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

struct Picked {
    std::string move;
    int stage;
};

// Starts the picker of the current node at `start` as the searches do, with
// start_picker, and drains it. The reference moves go where the searches
// keep them, into the node's entry of the reference table: slots 0-1 for a
// node not in check, 2-3 for one in check, the other pair left empty; the
// killers are the record's own. What an earlier node left in the record's
// picker state (flags, reference moves, list and cursor) must not matter,
// so it is spoiled first: h8h8 entries would be handed out. gen_flags are
// added after the start, as the zero-window search adds its own.
std::vector<Picked> drain(int start, u16 hash, std::initializer_list<const char*> killers,
                          std::initializer_list<const char*> refs, int gen_flags = 0) {
    u16* const slots = ref_entry();
    std::fill(slots, slots + 4, u16(0));
    int i = start == StageEvasionStart ? 2 : 0;
    for (const char* r : refs) slots[i++] = parse(r);
    cur->gen_flags = FlagSelectBest | FlagLosingUnsorted;
    cur->ref[0] = cur->ref[1] = 0;
    cur->moves[0] = cur->moves[1] = MoveEntry(make_move_code(63, 63));
    cur->cursor = cur->moves + 1;
    start_picker(Stage(start), hash);
    cur->gen_flags |= u8(gen_flags);
    cur->killer[0] = cur->killer[1] = 0;
    i = 0;
    for (const char* k : killers) cur->killer[i++] = parse(k);
    std::vector<Picked> out;
    for (;;) {
        const Move m = for_side_to_move([]<int Me>() { return next_move<Me>(); });
        if (!m) break;
        out.push_back({text(m), cur->stage});
        if (out.size() > 300) break;
    }
    std::fill(slots, slots + 4, u16(0));
    return out;
}

std::string moves_of_stage(const std::vector<Picked>& picked, int stage) {
    std::vector<std::string> v;
    for (const auto& p : picked)
        if (p.stage == stage) v.push_back(p.move);
    return joined(v);
}

int count_of(const std::vector<Picked>& picked, const std::string& move) {
    int n = 0;
    for (const auto& p : picked) n += p.move == move;
    return n;
}

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
// Three captures, all losing: Rxh5, Qxh5 and Qxd5 into pawn guards.
const char* const Losing = "4k3/8/2p1p1p1/3p3p/8/8/8/3QK2R w - -";

struct StageCase {
    const char* name;
    const char* fen;
    int start;
    const char* hash;
    std::initializer_list<const char*> killers, refs;
    int gen_flags;
    int stage;
    const char* expected;  // the moves handed out by that stage, in order
};

TEST(Picker, StageContents) {
    const StageCase cases[] = {
        {"no hash move, no captures: killers come next",
         Start,
         StageStart,
         nullptr,
         {"g1f3", "b1c3"},
         {"e2e4"},
         0,
         StageKillers,
         "g1f3 b1c3 e2e4"},
        {"hash move first", Start, StageStart, "d2d4", {}, {}, 0, StageHashMove, "d2d4"},
        {"a killer that captures is left to the capture stages",
         "4k3/8/8/3p4/4P3/8/8/4K3 w - -",
         StageStart,
         nullptr,
         {"e4d5", "e1d2"},
         {},
         0,
         StageKillers,
         "e1d2"},
        {"a reference move equal to a killer is not repeated",
         Start,
         StageStart,
         nullptr,
         {"g1f3"},
         {"g1f3", "a2a3"},
         0,
         StageKillers,
         "g1f3 a2a3"},
        {"illegal killer is dropped",
         Start,
         StageStart,
         nullptr,
         {"e2e5", "g1f3"},
         {},
         0,
         StageKillers,
         "g1f3"},
        {"winning captures best first",
         "4k3/8/8/1q1r4/2P5/4N3/8/4K3 w - -",
         StageStart,
         nullptr,
         {},
         {},
         0,
         StageGoodCaptures,
         "c4b5 c4d5 e3d5"},
        {"all captures losing: none among the good captures",
         Losing,
         StageStart,
         nullptr,
         {},
         {},
         0,
         StageGoodCaptures,
         ""},
        {"losing captures sorted",
         Losing,
         StageStart,
         nullptr,
         {},
         {},
         0,
         StageBadCaptures,
         "h1h5 d1h5 d1d5"},
        {"losing captures left as partitioned",
         Losing,
         StageStart,
         nullptr,
         {},
         {},
         FlagLosingUnsorted,
         StageBadCaptures,
         "d1h5 h1h5 d1d5"},
        // Equal scores go to the larger move code: f2 before d2.
        {"evasions: capture, then ref, then killer",
         "4k3/8/8/R3r3/8/8/8/4K3 w - -",
         StageEvasionStart,
         nullptr,
         {"e1f1"},
         {"e1d1"},
         0,
         StageEvasions,
         "a5e5 e1d1 e1f1 e1f2 e1d2"},
    };
    for (const auto& c : cases) {
        load(c.fen);
        auto picked = drain(c.start, c.hash ? parse(c.hash) : 0, c.killers, c.refs, c.gen_flags);
        EXPECT_EQ(moves_of_stage(picked, c.stage), c.expected) << c.name;
    }
}

// Whole sequences, every move tagged with the stage that handed it out. With
// every history value equal the quiet stage goes by the larger move code.
TEST(Picker, StageOrder) {
    struct OrderCase {
        const char* name;
        const char* fen;
        int start;
        const char* hash;
        const char* killer;
        const char* expected;
    };
    const OrderCase cases[] = {
        {"normal: hash, good capture, killer, quiets, losing capture",
         "4k3/8/4p3/3p4/4P3/8/8/3QK3 w - -", StageStart, "d1d3", "e1f2",
         "1:d1d3 2:e4d5 3:e1f2 4:e4e5 4:e1e2 4:e1d2 4:e1f1 4:d1h5 4:d1g4 4:d1d4 4:d1a4 4:d1f3 "
         "4:d1d3 4:d1b3 4:d1e2 4:d1d2 4:d1c2 4:d1c1 4:d1b1 4:d1a1 5:d1d5"},
        // The search's mask holds the queen only: the pawn on e6 is neither
        // taken among the captures nor a target of the checks.
        {"futility: hash, captures of the mask, quiet checks", "4k3/8/4p3/1q6/3NN3/8/8/R3K3 w - -",
         StageFutilityStart, "a1a2", nullptr, "12:a1a2 13:d4b5 14:e4f6 14:e4d6 14:a1a8"},
        {"evasions: hash, then every evasion", "4k3/8/8/R3r3/8/8/8/4K3 w - -", StageEvasionStart,
         "e1f1", nullptr, "8:e1f1 9:a5e5 9:e1f2 9:e1d2 9:e1f1 9:e1d1"},
    };
    for (const auto& c : cases) {
        load(c.fen);
        cur->mask = board.bb[WhiteQueen + (cur->turn ^ 1)];
        std::initializer_list<const char*> none = {}, killer = {c.killer};
        auto picked = drain(c.start, parse(c.hash), c.killer ? killer : none, {});
        std::vector<std::string> tagged;
        for (const auto& p : picked) tagged.push_back(std::to_string(p.stage) + ":" + p.move);
        EXPECT_EQ(joined(tagged), c.expected) << c.name;
    }
}

TEST(Picker, NormalSequenceCoversEveryMoveOnce) {
    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    auto picked = drain(StageStart, parse("e2a6"), {"a2a3", "e5f7"}, {"c3b1"});
    // 48 pseudo-legal moves; the hash move e2a6 is handed out again by the
    // capture stage (the search skips it itself).
    EXPECT_EQ(picked.size(), 49u);
    EXPECT_EQ(count_of(picked, "e2a6"), 2);
    EXPECT_EQ(count_of(picked, "a2a3"), 1);  // killer: killer stage only
    EXPECT_EQ(count_of(picked, "c3b1"), 1);  // reference move: killer stage only
    EXPECT_EQ(count_of(picked, "e5f7"), 1);  // capture killer: capture stage only
    EXPECT_EQ(moves_of_stage(picked, StageKillers), "a2a3 c3b1");
    // Quiet moves come by selection: history values never increase.
    int last = 1 << 30;
    for (const auto& p : picked)
        if (p.stage == StageQuiets) {
            const Move m = parse(p.move.c_str());
            const int h = history_value(board.square[move_from(m)], move_to(m));
            EXPECT_LE(h, last) << p.move;
            last = h;
        }
}

TEST(Picker, EndStagesStayEnds) {
    const std::pair<const char*, int> cases[] = {
        {Start, StageStart},
        {"4k3/8/8/R3r3/8/8/8/4K3 w - -", StageEvasionStart},
        {Start, StageFutilityStart}};
    for (const auto& [fen, start] : cases) {
        load(fen);
        if (start == StageFutilityStart) cur->mask = board.bb[Black];
        drain(start, 0, {}, {});
        const int end = cur->stage;
        EXPECT_EQ(end, start == StageStart          ? StageEnd
                       : start == StageEvasionStart ? StageEvasionEnd
                                                    : StageFutilityEnd);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(for_side_to_move([]<int Me>() { return next_move<Me>(); }), 0);
            EXPECT_EQ(cur->stage, end);
        }
    }
}

TEST(Picker, HistoryOrdersQuietMoves) {
    load(Start);
    for (auto& row : history)
        for (u16& h : row) h = 0x010A;  // one success in ten tries: value 25
    history[WhiteKnight][21] = 0x0A0A;  // Nf3 always succeeded: value 256
    history[WhitePawn][28] = 0x050A;    // e4 half the time: value 128
    auto picked = drain(StageStart, 0, {}, {});
    ASSERT_GE(picked.size(), 2u);
    EXPECT_EQ(picked[0].move, "g1f3");
    EXPECT_EQ(picked[1].move, "e2e4");
}

TEST(Picker, SortRootIsStableOnScores) {
    MoveEntry list[] = {MoveEntry(0x00010005), MoveEntry(0x00030001), MoveEntry(0x00010002),
                        MoveEntry(0x00030009), MoveEntry(0x00020007)};
    sort_root(list, list + 5);
    const MoveEntry expected[] = {0x00030001, 0x00030009, 0x00020007, 0x00010005, 0x00010002};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], expected[i]) << i;
    MoveEntry sorted[] = {MoveEntry(0x00010005), MoveEntry(0x00030001), MoveEntry(0x00010002),
                          MoveEntry(-5), MoveEntry(0x00030009)};
    sort_moves(sorted, sorted + 5);
    const MoveEntry by_value[] = {0x00030009, 0x00030001, 0x00010005, 0x00010002, -5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sorted[i], by_value[i]) << i;
}

}  // namespace
