// Quiescence: stand pat before the table, the capture-class narrowing of the
// target mask, the exchange filter on captures, the depth rule for checks,
// the early end after a quiet hash move, mate and forced replies in check,
// late quiet evasions, the reversal move, and that hanging pieces are won. Scores that depend on
// the whole evaluation are checked relative to the static score s.
#include <gtest/gtest.h>

#include "board/types.h"
#include "tests/search_support.h"

namespace {

constexpr int Children = FlagHashProbe | FlagEntryChecks | FlagEvaluate;

enum Routine { Q, QEvasion, PvQ, PvQEvasion };

int run(Routine r, int alpha, int beta, int depth, int flags = Children) {
    return for_side_to_move([&]<int Me>() {
        switch (r) {
            case Q:
                return qsearch<Me>(alpha, beta, depth, flags);
            case QEvasion:
                return qsearch_evasion<Me>(alpha, beta, depth, flags);
            case PvQ:
                return pv_qsearch<Me>(alpha, beta, depth, flags);
            case PvQEvasion:
                return pv_qsearch_evasion<Me>(alpha, beta, depth, flags);
        }
        return 0;
    });
}

// A zero window whose alpha lies `offset` above the static score s.
int zero_window(int s, int offset, int depth) {
    return run(Q, s + offset, s + offset + 1, depth);
}

using Quiescence = SearchTest;

// The stand-pat score s + 3 at or above beta returns before the table is
// read; below beta the planted lower bound is found and returned.
TEST_F(Quiescence, StandPatComesBeforeTheTable) {
    struct Case {
        const char* fen;
        int alpha;  // relative to s
        int expected;
    };
    const int Planted = 500;
    const Case cases[] = {
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", -1, 3},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", 10, Planted},
        {"4k3/8/8/4p3/3P4/8/8/4K3 b - - 0 1", -1, 3},
        {"4k3/8/8/4p3/3P4/8/8/4K3 b - - 0 1", 10, Planted},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        plant(0, s + Planted, 1, 0, 0);
        const u64 nodes = node_count;
        EXPECT_EQ(zero_window(s, c.alpha, 1), s + c.expected) << c.fen << " alpha " << c.alpha;
        EXPECT_EQ(node_count, nodes) << c.fen;
    }
}

// Pawns, minor pieces, rooks and queens leave the capture mask when even
// their margin cannot lift the static score to alpha, but only a class that
// is attacked; the queens stay at alpha s + 1000 because 1400 would reach it.
TEST_F(Quiescence, ClassMarginsNarrowTheMask) {
    enum { P = 1, M = 2, R = 4, Qn = 8 };
    struct Case {
        const char* fen;
        int alpha;
        int removed;
    };
    const char* attacked = "6k1/8/2n1p3/1q3r2/3N4/8/8/6K1 w - - 0 1";
    const char* mirrored = "6k1/8/8/3n4/1Q3R2/2N1P3/8/6K1 b - - 0 1";
    const char* pawn_free = "6k1/7p/2n5/1q3r2/3N4/8/8/6K1 w - - 0 1";
    const Case cases[] = {
        {attacked, 150, 0},
        {attacked, 250, P},
        {attacked, 600, P | M},
        {attacked, 1000, P | M | R},
        {attacked, 1500, P | M | R | Qn},
        {mirrored, 250, P},
        {mirrored, 1000, P | M | R},
        {pawn_free, 600, M},
        {pawn_free, 1500, M | R | Qn},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        const int opp = cur->turn ^ 1;
        Bitboard expected = board.bb[opp];
        if (c.removed & P) expected &= ~board.bb[WhitePawn + opp];
        if (c.removed & M)
            expected &= ~(board.bb[WhiteKnight + opp] | board.bb[WhiteLightBishop + opp] |
                          board.bb[WhiteDarkBishop + opp]);
        if (c.removed & R) expected &= ~board.bb[WhiteRook + opp];
        if (c.removed & Qn) expected &= ~board.bb[WhiteQueen + opp];
        zero_window(s, c.alpha, 1);
        EXPECT_EQ(cur->mask, expected) << c.fen << " alpha s+" << c.alpha;
    }
}

// With the only capture (of a pawn) dropped by its margin and nothing else
// to try, the node's score is the pawn margin, stored as an upper bound of
// depth 1.
TEST_F(Quiescence, DroppedClassBecomesTheStoredFloor) {
    const char* fens[] = {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "4k3/8/8/4p3/3P4/8/8/4K3 b - - 0 1"};
    for (const char* fen : fens) {
        const int s = setup(fen);
        EXPECT_EQ(zero_window(s, 250, 1), s + 200) << fen;
        const HashEntry* e = probe_hash(cur->key);
        ASSERT_NE(e, nullptr) << fen;
        EXPECT_EQ(e->high, s + 200) << fen;
        EXPECT_EQ(e->high_depth, 1) << fen;
        EXPECT_EQ(e->low_depth, 0) << fen;
    }
}

// Queen takes a pawn: searched when the pawn hangs, never when a pawn
// defends it, even though it is the only capture on the board.
TEST_F(Quiescence, LosingCapturesAreNeverSearched) {
    struct Case {
        const char* fen;
        bool searched;
    };
    const Case cases[] = {
        {"7k/6pp/4p3/3p4/8/8/8/3Q2K1 w - - 0 1", false},
        {"7k/6pp/8/3p4/8/8/8/3Q2K1 w - - 0 1", true},
        {"3q2k1/8/8/8/3P4/4P3/6PP/7K b - - 0 1", false},
        {"3q2k1/8/8/8/3P4/8/6PP/7K b - - 0 1", true},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        const u64 nodes = node_count;
        const int v = zero_window(s, 100, 1);
        EXPECT_EQ(node_count > nodes, c.searched) << c.fen;
        if (!c.searched) {
            EXPECT_EQ(v, s + 3) << c.fen;
        }
    }
}

// The back-rank check is the only move besides king moves: it is searched
// while depth >= 0, at depth -1 and -2 only within 50 of alpha, never at -3.
TEST_F(Quiescence, ChecksFollowTheDepthRule) {
    struct Case {
        int depth;
        int alpha;
        bool searched;
    };
    const Case cases[] = {
        {1, 40, true},   {0, 40, true},   {-1, 40, true},  {-2, 40, true},
        {-3, 40, false}, {-1, 60, false}, {-2, 60, false}, {0, 60, true},
    };
    for (const Case& c : cases) {
        const int s = setup("6k1/5ppp/8/8/8/8/8/3R2K1 w - - 0 1");
        const u64 nodes = node_count;
        zero_window(s, c.alpha, c.depth);
        EXPECT_EQ(node_count > nodes, c.searched) << "depth " << c.depth << " alpha s+" << c.alpha;
    }
}

// A quiet hash move that fails low at depth -3 ends the zero-window node
// with alpha, so the queen capture waiting behind it is not searched; with
// checks still to come, or without the hash move, the capture wins.
TEST_F(Quiescence, QuietHashMoveEndsDeepNodes) {
    struct Case {
        int depth;
        bool hash_move;
        bool fails_high;
    };
    const Case cases[] = {
        {-3, true, false},
        {-3, false, true},
        {0, true, true},
    };
    const Move rook_d1d2 = make_move_code(3, 11);
    for (const Case& c : cases) {
        const int s = setup("6k1/5ppp/8/1q6/8/2N5/8/3R2K1 w - - 0 1");
        gain[WhiteRook][from_to(rook_d1d2)] = 300;
        if (c.hash_move) plant(rook_d1d2, s - 1000, 1, 0, 0);
        const int v = zero_window(s, 100, c.depth);
        if (c.fails_high) {
            EXPECT_GE(v, s + 101) << "depth " << c.depth;
        } else {
            EXPECT_EQ(v, s + 100) << "depth " << c.depth;
        }
    }
}

// Mated at height 1: every routine returns 1 - MATE, except the zero-window
// ones when alpha is at the static score s, which narrow the mask to
// captures and return the floor s - 10.
TEST_F(Quiescence, MateInCheck) {
    struct Case {
        Routine routine;
        bool alpha_at_score;  // window (s, s + 1), else (-20000, 20000)
        bool narrowed;
    };
    const Case cases[] = {
        {QEvasion, false, false},  {Q, false, false},      {PvQEvasion, false, false},
        {PvQ, false, false},       {QEvasion, true, true}, {Q, true, true},
        {PvQEvasion, true, false},
    };
    for (const Case& c : cases) {
        setup("r5k1/8/8/8/8/8/6PP/7K b - - 0 1");
        const int s = play("a8a1");
        const int alpha = c.alpha_at_score ? s : -20000;
        const int beta = c.alpha_at_score ? s + 1 : 20000;
        const int v = run(c.routine, alpha, beta, 1);
        EXPECT_EQ(v, c.narrowed ? s - 10 : 1 - MATE)
            << "routine " << c.routine << " at score " << c.alpha_at_score;
    }
}

// A forced reply is searched at the node's own depth. The child, far below
// its alpha, stores its upper bound at depth 0 but not at depth -1: so the
// child of the only evasion stores when the node is at depth 0, while with
// two evasions (or at depth -1) no child stores.
TEST_F(Quiescence, SingleEvasionKeepsTheDepth) {
    struct Case {
        const char* fen;
        int depth;
        const char* evasions[2];
        bool child_stores;
    };
    const char* single = "8/8/8/8/8/k7/6P1/r6K w - - 0 1";
    const char* two = "8/8/8/8/8/k7/5P2/r6K w - - 0 1";
    const Case cases[] = {
        {single, 0, {"h1h2", nullptr}, true},
        {single, -1, {"h1h2", nullptr}, false},
        {two, 0, {"h1g2", "h1h2"}, false},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        u64 keys[2] = {};
        for (int i = 0; i < 2 && c.evasions[i]; ++i) {
            gain[WhiteKing][from_to(text_to_move(c.evasions[i]))] = 0;
            keys[i] = key_after(c.evasions[i]);
        }
        const u64 nodes = node_count;
        run(QEvasion, s - 200, s - 199, c.depth);
        EXPECT_GT(node_count, nodes) << c.fen;
        for (int i = 0; i < 2 && c.evasions[i]; ++i)
            EXPECT_EQ(probe_hash(keys[i]) != nullptr, c.child_stores)
                << c.fen << " depth " << c.depth << " " << c.evasions[i];
    }
}

// The only evasion takes back our previous king move. With alpha -1 a draw
// could still matter and the move is searched; with alpha 0 it is skipped
// and counted as the draw score.
TEST_F(Quiescence, ReversalMoveNeedsANonNegativeWindow) {
    struct Case {
        Routine routine;
        int alpha;
        int beta;
        bool searched;
    };
    const Case cases[] = {
        {QEvasion, -1, 0, true},
        {QEvasion, 0, 1, false},
        {PvQEvasion, -1, 100, true},
        {PvQEvasion, 0, 100, false},
    };
    for (const Case& c : cases) {
        setup("6Q1/8/8/k7/8/8/6P1/r6K w - - 2 1");
        // Our king came from h2 and Black's rook move gave check since: two
        // reversible plies.
        cur->ply50 = 2;
        last_own_move = text_to_move("h2h1");
        gain[WhiteKing][from_to(text_to_move("h1h2"))] = 0;
        const u64 nodes = node_count;
        const int v = run(c.routine, c.alpha, c.beta, 1);
        EXPECT_EQ(node_count > nodes, c.searched) << "alpha " << c.alpha;
        if (!c.searched) {
            EXPECT_EQ(v, 0) << "alpha " << c.alpha;
        }
    }
}

// Six quiet evasions in an order set by hand: the two in-check reference
// slots, the first killer, the new-game history, the second killer and a
// history without a success. In a zero window only the first three legal
// evasions are searched and, after them, only those that give check (the
// knight's block on f1, last in the list). Every child finds a table entry
// that ends it without a move, so the node count is the number of evasions
// made; the entry of one child refutes the node, which tells whether that
// evasion was searched.
TEST_F(Quiescence, LateQuietEvasionsOnlyWhenTheyCheck) {
    struct Case {
        const char* fen;
        int refuter;  // index into the position's order
        bool searched;
        int made;
    };
    const char* white = "8/8/8/8/8/4k3/2BN4/r5K1 w - - 0 1";
    const char* black = "R5k1/2bn4/4K3/8/8/8/8/8 b - - 0 1";
    // The last one gives check.
    const char* white_order[6] = {"g1g2", "g1h2", "c2d1", "d2b1", "c2b1", "d2f1"};
    const char* black_order[6] = {"g8g7", "g8h7", "c7d8", "d7b8", "c7b8", "d7f8"};
    const Case cases[] = {
        {white, 2, true, 3}, {white, 3, false, 4}, {white, 4, false, 4}, {white, 5, true, 4},
        {black, 2, true, 3}, {black, 3, false, 4}, {black, 5, true, 4},
    };
    for (const Case& c : cases) {
        const char* const* order = c.fen == white ? white_order : black_order;
        const int s = setup(c.fen);
        Move m[6];
        for (int i = 0; i < 6; ++i) {
            m[i] = text_to_move(order[i]);
            gain[board.square[move_from(m[i])]][from_to(m[i])] = 0;
        }
        u16* refs = ref_entry();
        refs[2] = m[0];
        refs[3] = m[1];
        cur->killer[0] = m[2];
        cur->killer[1] = m[4];
        history[board.square[move_from(m[5])]][move_to(m[5])] = 1;  // one try, no success
        // Children: a bound that ends them at once, the refuter's from below.
        const int refuted = s + 800;
        for (int i = 0; i < 6; ++i) {
            play_move(m[i]);
            if (i == c.refuter)
                plant(0, 0, 0, -refuted, 1);
            else
                plant(0, 5000, 1, 0, 0);
            take_back(m[i]);
        }
        const u64 nodes = node_count;
        const int v = run(QEvasion, s - 200, s - 199, 1);
        EXPECT_EQ(int(node_count - nodes), c.made) << c.fen << " refuter " << order[c.refuter];
        if (c.searched)
            EXPECT_EQ(v, refuted) << c.fen << " refuter " << order[c.refuter];
        else
            EXPECT_LT(v, s - 199) << c.fen << " refuter " << order[c.refuter];
    }
}

// A piece left hanging is won: the zero window well above the static score
// fails high and the open window finds a score well above it.
TEST_F(Quiescence, HangingPiecesAreWon) {
    // Pawns stay on the board so that the ending after the capture is not a
    // book draw that the evaluation scales to nothing.
    const char* fens[] = {
        "4k3/6pp/8/8/3r4/5N2/6PP/4K3 w - - 0 1",  // knight takes a loose rook
        "4k3/8/8/2b5/8/8/5Q2/4K3 b - - 0 1",      // bishop takes the queen
        "4k3/6pp/8/3n4/4P3/8/6PP/4K3 w - - 0 1",  // pawn takes a knight
        "r3k3/6pp/8/8/4B3/8/6PP/4K3 w - - 0 1",   // bishop takes the corner rook
        "4k3/pp6/8/8/8/4n3/PP6/3QK3 b - - 0 1",   // knight takes the queen
    };
    for (const char* fen : fens) {
        const int s = setup(fen);
        EXPECT_GE(zero_window(s, 250, 1), s + 251) << fen;
        const int open = run(PvQ, -MATE, MATE, 1);
        EXPECT_GE(open, s + 250) << fen;
        EXPECT_LT(open, 30000) << fen;
    }
}

}  // namespace
