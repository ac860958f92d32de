// The zero-window and PV searches: the pruning edges that can be set up
// straight from a position (static null-move cut, null move, stalemate,
// fail-soft against clamped results) and the search's sanity on small
// tactical positions (mates, a hanging queen). Every search must leave the
// board and the state stack exactly as it found them.
#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "board/picker.h"
#include "board/position.h"
#include "engine/position.h"
#include "engine/uci.h"
#include "eval/eval.h"
#include "search/tt.h"
#include "tests/support.h"

namespace {

// A fresh game with the position set up and evaluated, as the root does it.
void start(const char* fen) {
    new_game(true);
    std::fill(&history[0][0], &history[0][0] + 16 * 64, u16(257));
    ASSERT_TRUE(setup_position(fen)) << fen;
    evaluate();
}

int scout(int beta, int depth, int flags) {
    return for_side_to_move([&]<int Me>() { return scout_search<Me>(beta, depth, flags); });
}

int pv(int alpha, int beta, int depth) {
    return for_side_to_move([&]<int Me>() { return pv_search<Me>(alpha, beta, depth, 0); });
}

// Knight and pawns against a bare king: White may be pruned statically.
constexpr const char* WithPiece = "4k3/8/8/8/8/8/PPP5/1N2K3 w - - 0 1";
// Only king and pawns: neither the static cut nor the null move is trusted.
constexpr const char* PawnsOnly = "4k3/8/8/8/8/8/PPP5/4K3 w - - 0 1";
// The same material for Black, to exercise the other colour's search.
constexpr const char* WithPieceBlack = "1n2k3/ppp5/8/8/8/8/8/4K3 b - - 0 1";
// White's queen against a black pawn on its seventh rank with the
// promotion square empty: no static cut, but the null move is allowed.
constexpr const char* PawnOnSeventh = "7k/8/8/8/8/8/pK6/6Q1 w - - 0 1";

TEST(ScoutSearch, StaticNullMoveCutEdges) {
    // beta = score - drop; at depth 13 the margin is 90 + 8 * 13 + 32 * 8 = 450.
    struct Case {
        const char* fen;
        int depth;
        int drop;
        bool cut;  // returns score - margin without making a single move
    } cases[] = {
        {WithPiece, 13, 450, true},       // exactly beta
        {WithPiece, 13, 460, true},       // fail-soft: beta + 10
        {WithPieceBlack, 13, 450, true},  // the Black twin
        {WithPiece, 13, 449, false},      // one short of beta
        {WithPiece, 14, 490, false},      // the same margin for depth 14 never cuts
        {PawnsOnly, 13, 450, false},      // king and pawns only
        {PawnOnSeventh, 13, 450, false},  // opposing pawn about to promote
    };
    for (const Case& t : cases) {
        start(t.fen);
        Snapshot snap;
        snap.take();
        const int beta = cur->score - t.drop;
        const u64 nodes = node_count;
        const int v = scout(beta, t.depth, 0);
        snap.expect_restored(t.fen);
        if (t.cut) {
            EXPECT_EQ(v, beta + t.drop - 450) << t.fen << " depth " << t.depth;
            EXPECT_EQ(node_count, nodes) << t.fen;
        } else {
            EXPECT_GT(node_count, nodes) << t.fen << " depth " << t.depth << " drop " << t.drop;
        }
    }
}

TEST(ScoutSearch, NullMoveOnlyWithPiecesAndOutsideMateWindows) {
    // A null-move fail-high below depth 12 stores a lower bound without a
    // move at the node's own depth; a real cutoff always stores its move.
    // The beta below the static score keeps the static cut and razoring out
    // (8: margin 250 > 100; the pawn on the seventh blocks the static cut).
    struct Case {
        const char* fen;
        int depth;
        bool mate_window;  // beta = -30000 instead of score - 100
        bool null_cut;
    } cases[] = {
        {WithPiece, 8, false, true},     {WithPieceBlack, 8, false, true},
        {PawnsOnly, 8, false, false},    {PawnOnSeventh, 8, false, true},
        {PawnOnSeventh, 8, true, false},
    };
    for (const Case& t : cases) {
        start(t.fen);
        Snapshot snap;
        snap.take();
        const int beta = t.mate_window ? -30000 : cur->score - 100;
        const int v = scout(beta, t.depth, 0);
        snap.expect_restored(t.fen);
        EXPECT_GE(v, beta) << t.fen;  // every case is winning for the side to move
        const HashEntry* e = probe_hash(cur->key);
        ASSERT_NE(e, nullptr) << t.fen;
        const bool null_cut = e->move == 0 && e->low_depth == t.depth;
        EXPECT_EQ(null_cut, t.null_cut) << t.fen << " mate window " << t.mate_window;
    }
}

TEST(ScoutSearch, StalemateIsAnExactDrawForever) {
    // Black to move has no legal move and is not in check; a low beta keeps
    // futility mode off, so the node knows it has no move at all.
    struct Case {
        const char* fen;
        int depth;
    } cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 4},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 12},
        {"8/8/8/8/8/6k1/5q2/7K w - - 0 1", 6},
    };
    for (const Case& t : cases) {
        start(t.fen);
        const int beta = cur->score - 200;
        EXPECT_EQ(scout(beta, t.depth, 0), 0) << t.fen;
        const HashEntry* e = probe_hash(cur->key);
        ASSERT_NE(e, nullptr) << t.fen;
        EXPECT_EQ(e->low, 0);
        EXPECT_EQ(e->high, 0);
        EXPECT_EQ(e->low_depth, 127);
        EXPECT_EQ(e->high_depth, 127);
        EXPECT_EQ(cur, state_stack);
    }
}

TEST(ScoutSearch, FailSoftBelowDepthTenClampedFromTen) {
    // White wins a queen for a rook; beta is set just above the static
    // score, far below what the capture gains. Without null moves the
    // result comes from the cutoff rule.
    struct Case {
        const char* fen;
        int depth;
        bool clamped;
    } cases[] = {
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 6, false},
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 8, false},
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 10, true},
        {"3rk3/8/8/8/3Q4/8/8/4K3 b - - 0 1", 8, false},
        {"3rk3/8/8/8/3Q4/8/8/4K3 b - - 0 1", 10, true},
    };
    for (const Case& t : cases) {
        start(t.fen);
        Snapshot snap;
        snap.take();
        const int beta = cur->score + 100;
        const int v = scout(beta, t.depth, FlagNoNull);
        snap.expect_restored(t.fen);
        const HashEntry* e = probe_hash(cur->key);
        ASSERT_NE(e, nullptr) << t.fen;
        EXPECT_EQ(e->low, v) << t.fen << " depth " << t.depth;
        EXPECT_EQ(e->low_depth, t.depth);
        if (t.clamped)
            EXPECT_EQ(v, beta) << t.fen << " depth " << t.depth;
        else
            EXPECT_GT(v, beta) << t.fen << " depth " << t.depth;
        // The capture of the queen refutes beta.
        EXPECT_EQ(cur->best, e->move);
        EXPECT_EQ(board.square[move_to(cur->best)], cur->turn == White ? BlackQueen : WhiteQueen)
            << t.fen;
    }
}

TEST(PvSearch, FindsMatesAndMaterial) {
    struct Case {
        const char* fen;
        int depth;
        int score;         // exact score, or 0 when only a bound is checked
        int min_score;     // lower bound of the score when `score` is 0
        const char* best;  // expected best move at the root, or null
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 4, MATE - 1, 0, "a1a8"},  // back-rank mate
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 4, MATE - 1, 0, "a8a1"},  // the Black twin
        {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 8, MATE - 3, 0, nullptr},     // Kb6 or Kc7, then mate
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 6, 0, 300, "d1d5"},        // hanging queen
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 6, 0, 0, nullptr},           // stalemate: exact 0
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 2, MATE - 1, 0, "a1a8"},  // quiescence finds the mate
    };
    for (const Case& t : cases) {
        start(t.fen);
        Snapshot snap;
        snap.take();
        const int v = pv(-MATE, MATE, t.depth);
        snap.expect_restored(t.fen);
        if (t.score || !t.min_score)
            EXPECT_EQ(v, t.score) << t.fen;
        else
            EXPECT_GE(v, t.min_score) << t.fen;
        if (t.best) {
            char text[8];
            move_to_text(cur->best, text);
            EXPECT_STREQ(text, t.best) << t.fen;
        }
    }
}

TEST(PvSearch, CheckmatedAndStalematedRoots) {
    struct Case {
        const char* fen;
        int score;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", -MATE},  // mated: height 0 - MATE
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},         // stalemated
    };
    for (const Case& t : cases) {
        start(t.fen);
        EXPECT_EQ(pv(-MATE, MATE, 6), t.score) << t.fen;
        EXPECT_EQ(cur, state_stack);
    }
}

}  // namespace

namespace {

TEST(Search, BusyPositionsLeaveBoardAndStackUnchanged) {
    // Castling, en passant, promotions, pins and checks all get made and
    // unmade somewhere in these trees; deep enough for internal iterative
    // deepening, the null move and the singular test.
    struct Case {
        const char* fen;
        int depth;
    } cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 16},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1", 14},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 22},
        {"rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", 12},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 12},
        // A fifty-move counter longer than the key history the FEN brings.
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 60 80", 16},
    };
    for (const Case& t : cases) {
        for (int window = 0; window < 2; ++window) {
            start(t.fen);
            Snapshot snap;
            snap.take();
            const int v =
                window ? pv(-MATE, MATE, t.depth) : scout(cur->score, t.depth, ChildFlags);
            snap.expect_restored(t.fen);
            EXPECT_GT(v, -MATE) << t.fen;
            EXPECT_LT(v, MATE) << t.fen;
            if (window) {
                EXPECT_NE(cur->best, 0) << t.fen;
            }
        }
    }
}

}  // namespace
