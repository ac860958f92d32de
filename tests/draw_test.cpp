// Draw detection: the fifty-move rule, repetitions since the last
// irreversible move, the height limit and the walk along the PV hash.
#include "board/draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/position.h"
#include "search/pv_draw.h"
#include "search/tt.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

bool draw_here() {
    return for_side_to_move([]<int Me>() { return is_pv_draw<Me>(); });
}

void play(const char* text_move) {
    play_move(parse(text_move));
    testing_maps::fill_current_maps();
    cur->eval_key = cur->key;
}

void clear_pv_hash() {
    std::memset(pv_hash, 0, PvHashEntries * sizeof(PvHashEntry));
}

struct LineCase {
    const char* name;
    std::vector<const char*> moves;
    bool expected;
};

TEST(Draw, RepetitionsAndFiftyMoves) {
    const LineCase cases[] = {
        {"start position", {}, false},
        {"knights out and back: four plies", {"g1f3", "g8f6", "f3g1", "f6g8"}, true},
        {"two plies back cannot repeat", {"g1f3", "g8f6"}, false},
        {"three plies: other side to move", {"g1f3", "g8f6", "f3g1"}, false},
        {"a pawn move in between resets the count",
         {"g1f3", "g8f6", "e2e4", "f6g8", "f3g1"},
         false},
        {"repeat after a pawn move", {"e2e4", "g8f6", "g1f3", "f6g8", "f3g1"}, true},
    };
    for (const auto& c : cases) {
        load(Start);
        clear_pv_hash();
        for (const char* m : c.moves) play(m);
        EXPECT_EQ(draw_here(), c.expected) << c.name;
        // The searches' inline test agrees: these lines draw by repetition only.
        EXPECT_EQ(is_repetition(), c.expected) << c.name;
    }
}

TEST(Draw, CountersAndLimits) {
    // ply50 at 100 is a draw even when the side to move is mated.
    load("R5k1/5ppp/8/8/8/8/8/6K1 b - -");
    clear_pv_hash();
    for (int i = 0; i < 100; ++i) key_history[i] = u64(i + 1);  // 99 earlier positions
    key_history[99] = cur->key;
    key_count = 99;
    cur->ply50 = 100;
    EXPECT_TRUE(draw_here());
    cur->ply50 = 99;
    EXPECT_FALSE(draw_here());

    // ply50 = 3 with the same key two and three plies back: not compared.
    load(Start);
    key_history[1] = key_history[2] = key_history[3] = cur->key;
    key_count = 3;
    cur->ply50 = 3;
    EXPECT_FALSE(draw_here());
    cur->ply50 = 4;
    key_history[4] = cur->key;
    key_count = 4;
    EXPECT_TRUE(draw_here());

    // After a null move ply50 is 0: nothing before it is compared.
    load(Start);
    play("g1f3");
    play("g8f6");
    play("f3g1");
    make_null<Black>();
    EXPECT_EQ(cur->ply50, 0);
    EXPECT_FALSE(draw_here());
    undo_null<Black>();

    // The height limit.
    load(Start);
    state_stack[MaxHeight] = state_stack[0];
    cur = state_stack + MaxHeight;
    EXPECT_TRUE(draw_here());
    cur = state_stack + MaxHeight - 1;
    *cur = state_stack[0];
    EXPECT_FALSE(draw_here());
    cur = state_stack;
}

TEST(Draw, PvHashWalk) {
    // A stored zero value is a draw without any repetition.
    load(Start);
    clear_pv_hash();
    store_pv(parse("e2e4"), 0, 10, 0, 0, 0);
    EXPECT_TRUE(draw_here());

    // A non-zero value with no move, or with a move that is not playable
    // here, ends the walk without a draw.
    clear_pv_hash();
    store_pv(0, 25, 10, 0, 0, 0);
    EXPECT_FALSE(draw_here());
    clear_pv_hash();
    store_pv(parse("e3e4"), 25, 10, 0, 0, 0);
    EXPECT_FALSE(draw_here());

    // A stored line that comes back to the start position is a repetition.
    clear_pv_hash();
    const char* const line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (const char* m : line) {
        store_pv(parse(m), 15, 10, 0, 0, 0);
        play(m);
    }
    cur = state_stack;
    key_count = 0;
    EXPECT_TRUE(draw_here());
    EXPECT_EQ(cur, state_stack);
    EXPECT_EQ(key_count, 0);

    // The same line cut short: the walk stops at the missing entry.
    PvHashEntry* e = pv_bucket(cur->key);
    for (int i = 0; i < 4; ++i)
        if (e[i].key == u32(cur->key)) e[i].move = u16(parse("g1h3"));
    EXPECT_FALSE(draw_here());
}

}  // namespace
