// The zero-window search in check: mate, the narrowing near the leaves when
// the static score is hopeless, and the fail-soft fail-high that stores the
// child's value and the refuting move, also when the table offers a move
// that does not answer the check; the full-ply extension of a forced reply
// at every depth, and the node searched without one evasion.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/bitboard.h"
#include "board/types.h"
#include "tests/search_support.h"

namespace {

int evasion(int beta, int depth, int flags = 0) {
    return for_side_to_move([&]<int Me>() { return evasion_search<Me>(beta, depth, flags); });
}

int exclusion(int beta, int depth, Move excluded) {
    return for_side_to_move(
        [&]<int Me>() { return exclusion_evasion_search<Me>(beta, depth, excluded); });
}

using EvasionSearch = SearchTest;

// Mated at height 1 with every evasion generated (deep enough, or a static
// score that is not hopeless): the mate score, and nothing stored.
TEST_F(EvasionSearch, MateReturnsTheMateScoreWithoutStoring) {
    struct Case {
        int depth;
        int beta;  // relative to the static score s
    };
    const Case cases[] = {{2, -100}, {3, -100}, {4, 0}, {8, 0}, {12, 200}};
    for (const Case& c : cases) {
        setup("r5k1/8/8/8/8/8/6PP/7K b - - 0 1");
        const int s = play("a8a1");
        EXPECT_EQ(evasion(s + c.beta, c.depth), 1 - MATE) << "depth " << c.depth;
        EXPECT_EQ(probe_hash(cur->key), nullptr) << "depth " << c.depth;
    }
}

// Down a rook with only a king move to escape: at depth 3 and below the
// quiet evasion is not even generated and the node returns s - 10 without a
// store; from depth 4 on it is searched and the node stores its result.
TEST_F(EvasionSearch, HopelessNarrowingNearTheLeaves) {
    struct Case {
        const char* fen;
        int depth;
        bool narrowed;
    };
    const char* white = "k7/8/8/8/8/8/6P1/r6K w - - 0 1";
    const char* black = "R6k/6p1/8/8/8/8/8/K7 b - - 0 1";
    const Case cases[] = {
        {white, 2, true}, {white, 3, true}, {white, 4, false}, {black, 3, true}, {black, 4, false},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        const u64 nodes = node_count;
        const int v = evasion(s + 100, c.depth);
        if (c.narrowed) {
            EXPECT_EQ(v, s - 10) << c.fen << " depth " << c.depth;
            EXPECT_EQ(node_count, nodes) << c.fen << " depth " << c.depth;
            EXPECT_EQ(probe_hash(cur->key), nullptr) << c.fen << " depth " << c.depth;
        } else {
            EXPECT_GT(node_count, nodes) << c.fen << " depth " << c.depth;
            EXPECT_NE(probe_hash(cur->key), nullptr) << c.fen << " depth " << c.depth;
        }
    }
}

// The king takes the loose checking queen and ends a rook up. The node
// fails high with the child's own value, above beta and not clamped to it
// (a clamped result would equal beta), stores it with the
// king's capture as the move and reports that move as the node's best. A
// table move that is pseudo-legal but leaves the king in check (the rook
// stepping aside) is tried, rejected and does not change the result.
TEST_F(EvasionSearch, FailHighStoresTheChildValue) {
    struct Case {
        const char* fen;
        const char* refutation;
        const char* bad_hash_move;
        int depth;
    };
    const char* white = "6k1/pp6/8/8/8/8/PP5q/3R2K1 w - - 0 1";
    const char* black = "3r2k1/pp5Q/8/8/8/8/PP6/6K1 b - - 0 1";
    const Case cases[] = {
        {white, "g1h2", nullptr, 2}, {white, "g1h2", nullptr, 4}, {white, "g1h2", nullptr, 8},
        {white, "g1h2", "d1d2", 4},  {black, "g8h7", nullptr, 4}, {black, "g8h7", "d8d7", 8},
    };
    const int beta = 100;
    for (const Case& c : cases) {
        setup(c.fen);
        const Move refutation = text_to_move(c.refutation);
        if (c.bad_hash_move) plant(text_to_move(c.bad_hash_move), -500, 1, 0, 0);
        const int v = evasion(beta, c.depth);
        EXPECT_GT(v, beta) << c.fen << " depth " << c.depth;
        EXPECT_EQ(cur->best, refutation) << c.fen << " depth " << c.depth;
        const HashEntry* e = probe_hash(cur->key);
        ASSERT_NE(e, nullptr) << c.fen << " depth " << c.depth;
        EXPECT_EQ(e->low, v) << c.fen << " depth " << c.depth;
        EXPECT_EQ(e->low_depth, c.depth) << c.fen << " depth " << c.depth;
        EXPECT_EQ(e->move, refutation) << c.fen << " depth " << c.depth;
    }
}

// A pawn gives check and the king has one square (or two) to go to. The
// only reply is searched a full ply deeper than an ordinary move at every
// depth, 16 and above included, so its child stores its result at the
// node's own depth; with two replies each child gets two half plies less.
// The side left to move has only king and pawns, so no null move ends the
// children without a store.
TEST_F(EvasionSearch, SingleReplyExtendsAFullPlyAtEveryDepth) {
    struct Case {
        const char* fen;
        int depth;
        const char* replies[2];
        int child_depth;
    };
    const char* white_single = "8/8/8/8/8/5kp1/6p1/7K w - - 0 1";
    const char* white_two = "8/8/8/8/8/5k2/6p1/7K w - - 0 1";
    const char* black_single = "7k/6P1/5KP1/8/8/8/8/8 b - - 0 1";
    const char* black_two = "7k/6P1/5K2/8/8/8/8/8 b - - 0 1";
    const Case cases[] = {
        {white_single, 8, {"h1g1", nullptr}, 8},   {white_single, 16, {"h1g1", nullptr}, 16},
        {white_single, 18, {"h1g1", nullptr}, 18}, {black_single, 16, {"h8g8", nullptr}, 16},
        {white_two, 16, {"h1g1", "h1h2"}, 14},     {black_two, 16, {"h8g8", "h8h7"}, 14},
    };
    for (const Case& c : cases) {
        setup(c.fen);
        u64 keys[2] = {};
        for (int i = 0; i < 2 && c.replies[i]; ++i) keys[i] = key_after(c.replies[i]);
        evasion(0, c.depth);
        int stored = 0;
        for (int i = 0; i < 2 && c.replies[i]; ++i) {
            const HashEntry* e = probe_hash(keys[i]);
            if (!e) continue;
            ++stored;
            EXPECT_EQ(std::max(e->low_depth, e->high_depth), c.child_depth)
                << c.fen << " depth " << c.depth << " " << c.replies[i];
        }
        EXPECT_GE(stored, 1) << c.fen << " depth " << c.depth;
    }
}

// The in-check node without one evasion, as the singular test asks for it:
// the mask of the node stands (all squares, or only the pieces that a
// narrowed node may still capture), nothing is stored for the node and its
// in-check reference moves stay as they were. The king either takes the
// loose queen or steps aside a queen down.
TEST_F(EvasionSearch, ExclusionSearchLeavesOutOneEvasion) {
    struct Case {
        const char* fen;
        const char* excluded;
        bool captures_only;
        bool fails_high;
        bool searches;
    };
    const char* white = "6k1/pp6/8/8/8/8/PP5q/3R2K1 w - - 0 1";
    const char* black = "3r2k1/pp5Q/8/8/8/8/PP6/6K1 b - - 0 1";
    const Case cases[] = {
        {white, "g1f1", false, true, true},  {white, "g1h2", false, false, true},
        {white, "g1h2", true, false, false}, {white, "g1f1", true, true, true},
        {black, "g8f8", false, true, true},  {black, "g8h7", false, false, true},
        {black, "g8h7", true, false, false},
    };
    const int beta = 100;
    for (const Case& c : cases) {
        setup(c.fen);
        cur->mask = c.captures_only ? board.bb[cur->turn ^ 1] : AllSquares;
        u16* refs = ref_entry();
        refs[2] = 0x0123;
        refs[3] = 0x0456;
        const u64 nodes = node_count;
        const int v = exclusion(beta, 4, text_to_move(c.excluded));
        EXPECT_EQ(node_count > nodes, c.searches) << c.fen << " without " << c.excluded;
        if (c.fails_high)
            EXPECT_GE(v, beta) << c.fen << " without " << c.excluded;
        else if (c.searches)
            EXPECT_LT(v, beta) << c.fen << " without " << c.excluded;
        else
            EXPECT_EQ(v, beta - 1) << c.fen << " without " << c.excluded;
        EXPECT_EQ(probe_hash(cur->key), nullptr) << c.fen << " without " << c.excluded;
        EXPECT_EQ(refs[2], 0x0123) << c.fen;
        EXPECT_EQ(refs[3], 0x0456) << c.fen;
    }
}

}  // namespace
