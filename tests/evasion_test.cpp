// The zero-window search in check: mate, the narrowing near the leaves when
// the static score is hopeless, and the fail-soft fail-high that stores the
// child's value and the refuting move, also when the table offers a move
// that does not answer the check.
#include <gtest/gtest.h>

#include "board/types.h"
#include "tests/search_support.h"

namespace {

int evasion(int beta, int depth, int flags = 0) {
    return cur->turn == White ? evasion_search<White>(beta, depth, flags)
                              : evasion_search<Black>(beta, depth, flags);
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

}  // namespace
