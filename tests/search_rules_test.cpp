// Rules of the full-width searches, seen through the real searches rather
// than through their helpers: the move that takes back our own previous move
// is not searched once a draw score cannot help the window (and its draw
// score is counted instead), an exact PV-table score is only trusted when the
// fifty-move counters at store time and now lie on the same side of 50, and
// every kind of node settles on entry by the same checks.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/types.h"
#include "board/validity.h"
#include "search/control.h"
#include "tests/search_support.h"

namespace {

enum Routine { Scout, Pv };

int run(Routine r, int alpha, int beta, int depth) {
    return for_side_to_move([&]<int Me>() {
        return r == Scout ? scout_search<Me>(beta, depth, 0) : pv_search<Me>(alpha, beta, depth, 0);
    });
}

using SearchRules = SearchTest;

// A position set up from text starts with no history and a fifty-move count
// of 0. Gives it n reversible plies of other positions before it, as a game
// would have, keeping the key history as long as the count.
void set_fifty_move_count(int n) {
    for (int i = 0; i < n; ++i) key_history[i] = ~cur->key - u64(i);
    key_history[n] = cur->key;
    key_count = n;
    cur->ply50 = u8(n);
}

// The side to move has one legal move, the king's return to the square it
// came from two plies ago (pawns blocked, the other king guarding the rest;
// in the last two the king is in check and the zero-window search hands the
// node to its in-check search). With the window above 0 the move is skipped:
// nothing is made and the node scores the draw it could have had, which a
// zero window stores as its upper bound (not counted, the node would look
// mated). With the window at or below 0 the move is searched.
TEST_F(SearchRules, ReversalMoveSkippedOnlyAboveZero) {
    struct Case {
        const char* fen;
        const char* came;  // the side's previous move
        Routine routine;
        int alpha;  // PV window (alpha, alpha + 100); zero windows use beta
        int beta;
        bool skipped;
    };
    const char* white = "8/8/8/p7/P7/8/5k2/7K w - - 2 1";
    const char* black = "7k/5K2/8/p7/P7/8/8/8 b - - 2 1";
    const char* white_checked = "8/8/8/p7/P7/8/5kb1/7K w - - 2 1";
    const char* black_checked = "7k/5KB1/8/p7/P7/8/8/8 b - - 2 1";
    const Case cases[] = {
        {white, "h2h1", Scout, 0, 1, true},          {white, "h2h1", Scout, 0, 0, false},
        {white, "h2h1", Scout, 0, -30, false},       {black, "h7h8", Scout, 0, 1, true},
        {black, "h7h8", Scout, 0, 0, false},         {white, "h2h1", Pv, 0, 100, true},
        {white, "h2h1", Pv, -1, 99, false},          {black, "h7h8", Pv, 0, 100, true},
        {black, "h7h8", Pv, -1, 99, false},          {white_checked, "h2h1", Scout, 0, 1, true},
        {white_checked, "h2h1", Scout, 0, 0, false}, {black_checked, "h7h8", Scout, 0, 1, true},
        {black_checked, "h7h8", Scout, 0, 0, false},
    };
    const int depth = 4;  // no razoring, no narrowing in check, no internal deepening
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        set_fifty_move_count(2);
        last_own_move = text_to_move(c.came);
        // Futility mode would hide the quiet king move from the picker.
        const bool checked = for_side_to_move([]<int Me>() { return in_check<Me>(); });
        if (c.routine == Scout && !checked) {
            ASSERT_GE(s + 8 * depth + 70, c.beta) << c.fen;
        }
        const u64 nodes = node_count;
        const int v = run(c.routine, c.alpha, c.beta, depth);
        EXPECT_EQ(node_count == nodes, c.skipped) << c.fen << " beta " << c.beta;
        if (!c.skipped) continue;
        EXPECT_EQ(v, 0) << c.fen;
        if (c.routine == Scout) {
            const HashEntry* e = probe_hash(cur->key);
            ASSERT_NE(e, nullptr) << c.fen;
            EXPECT_EQ(e->high, 0) << c.fen;
            EXPECT_EQ(e->high_depth, depth) << c.fen;
            EXPECT_EQ(e->low_depth, 0) << c.fen;
        }
    }
}

// An exact PV-table score of enough depth, planted for the root position.
// The PV search looks at the table at every depth, the zero-window search
// from depth 20. The score is returned (before any move is made) only when
// the counters agree: both at most 50 or both at least 50.
TEST_F(SearchRules, PvTableScoreNeedsFiftyMoveAgreement) {
    struct Case {
        Routine routine;
        const char* fen;
        int ply50;  // the node's counter
        int stored_ply50;
        bool returned;
    };
    // King and pawn against king; the node's counter is set after setup.
    const char* white = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
    const char* black = "4k3/4p3/8/8/8/8/8/4K3 b - - 0 1";
    const Case cases[] = {
        {Pv, white, 49, 51, false},    {Pv, white, 51, 49, false},    {Pv, white, 50, 51, true},
        {Pv, white, 50, 49, true},     {Pv, white, 49, 50, true},     {Pv, white, 51, 50, true},
        {Pv, black, 51, 51, true},     {Pv, black, 49, 51, false},    {Pv, black, 51, 49, false},
        {Scout, white, 49, 51, false}, {Scout, white, 51, 49, false}, {Scout, white, 50, 51, true},
        {Scout, white, 50, 49, true},  {Scout, black, 49, 51, false}, {Scout, black, 51, 49, false},
        {Scout, black, 50, 49, true},  {Scout, black, 50, 51, true},
    };
    const int Value = 123;
    pv_hash_option = true;
    for (const Case& c : cases) {
        setup(c.fen);
        set_fifty_move_count(c.ply50);
        const int depth = c.routine == Pv ? 6 : 20;
        PvHashEntry* p = pv_bucket(cur->key);
        tables_written = true;  // as a store marks it
        *p = PvHashEntry{};
        p->key = u32(cur->key);
        p->date = hash_date;
        p->value = i16(Value);
        p->depth = u8(depth + 4);
        p->ply50 = c.stored_ply50;
        const u64 nodes = node_count;
        const int v = run(c.routine, Value - 50, Value + 50, depth);
        const char* name = c.routine == Pv ? "pv" : "scout";
        EXPECT_EQ(node_count == nodes, c.returned)
            << name << " " << c.fen << " at " << c.ply50 << " stored at " << c.stored_ply50;
        if (c.returned) {
            EXPECT_EQ(v, Value) << name << " " << c.fen << " stored at " << c.stored_ply50;
        }
    }
}

// The kinds of node that check their entry, with and without the flag that
// asks for the mate-distance and draw tests (the null-move child comes
// without it; the exclusion searches never get it from the singular test).
enum Kind { ScoutNode, BareScout, EvasionNode, BareEvasion, PvNode, Exclusion, ExclusionInCheck };

struct NodeKind {
    Kind kind;
    const char* name;
    bool in_check;  // searched in a position with the side to move in check
    bool rules;     // mate distance and draws are tested on entry
};

int enter(Kind kind, int alpha, int beta, int depth) {
    return for_side_to_move([&]<int Me>() {
        switch (kind) {
            case ScoutNode:
                return scout_search<Me>(beta, depth, ChildFlags);
            case BareScout:
                return scout_search<Me>(beta, depth, FlagHashProbe);
            case EvasionNode:
                return evasion_search<Me>(beta, depth, FlagEntryChecks);
            case BareEvasion:
                return evasion_search<Me>(beta, depth, 0);
            case PvNode:
                return pv_search<Me>(alpha, beta, depth, 0);
            case Exclusion:
                return exclusion_search<Me>(beta, depth, 0);
            case ExclusionInCheck:
                return exclusion_evasion_search<Me>(beta, depth, 0);
        }
        return 0;
    });
}

// At the height limit every kind scores the position statically and makes
// no move, with or without the entry checks: a bare node that searched on
// would run off the end of the state stack. The mate-distance bounds and
// the draws end only the nodes that ask for them; a bare node searches on
// (and makes a move or a null move) in the same repeated position.
TEST_F(SearchRules, EveryNodeKindSettlesOnEntryByTheSameChecks) {
    const NodeKind kinds[] = {
        {ScoutNode, "scout", false, true},
        {BareScout, "bare scout", false, false},
        {EvasionNode, "evasion", true, true},
        {BareEvasion, "bare evasion", true, false},
        {PvNode, "pv", false, true},
        {Exclusion, "exclusion", false, false},
        {ExclusionInCheck, "exclusion in check", true, false},
    };
    // White a rook up; in the second a black rook checks the white king. The
    // four plies after each come back to the same position, a repetition.
    struct Line {
        const char* fen;
        const char* plies[4];
    };
    const Line quiet = {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", {"h1h2", "e8d8", "h2h1", "d8e8"}};
    const Line checked = {"7k/8/8/8/8/8/8/r3K3 w - - 0 1", {"e1e2", "a1a2", "e2e1", "a2a1"}};
    const int depth = 4;
    for (const NodeKind& k : kinds) {
        const Line& line = k.in_check ? checked : quiet;

        // The height limit.
        const int score = setup(line.fen);
        state_stack[MaxHeight] = state_stack[0];
        cur = state_stack + MaxHeight;
        cur->mask = AllSquares;
        u64 nodes = node_count;
        int v = enter(k.kind, score - 1, score + 1, depth);
        EXPECT_EQ(v, score) << k.name;
        EXPECT_EQ(node_count, nodes) << k.name;
        EXPECT_EQ(cur, state_stack + MaxHeight) << k.name;
        cur = state_stack;

        // The repetition: the draw, or a search.
        setup(line.fen);
        for (const char* ply : line.plies) play(ply);
        const int h = height();
        cur->mask = AllSquares;
        nodes = node_count;
        v = enter(k.kind, cur->score, cur->score + 1, depth);
        EXPECT_EQ(node_count == nodes, k.rules) << k.name;
        if (k.rules) {
            EXPECT_EQ(v, 0) << k.name;
        }
        if (!k.rules) continue;

        // Mate distance, in the same position: a window at or below being
        // mated right here, and one at or above mating from here.
        const struct {
            int alpha, beta, result;
        } windows[] = {{h - MATE - 1, h - MATE, h - MATE}, {MATE - h, MATE - h + 1, MATE - h}};
        for (const auto& w : windows) {
            nodes = node_count;
            EXPECT_EQ(enter(k.kind, w.alpha, w.beta, depth), w.result) << k.name << " " << w.beta;
            EXPECT_EQ(node_count, nodes) << k.name << " " << w.beta;
        }
    }
}

}  // namespace
