// The endgame tables inside the tree: a node just after a capture or a pawn
// move, without castling rights, with few enough men, ends on the table's
// WDL value. The scores are set so that the search prefers them in the right
// way: a win scores above every evaluation and below every mate, less the
// height, so that the shortest way into a won table is taken; a loss the
// mirror; a draw 0. With the fifty-move rule counted, a win that the rule
// spoils (a cursed win) is a draw, scored just above 0, and its mirror (a
// blessed loss) just below.
#pragma once

#include <algorithm>
#include <bit>

#include "search/search.h"
#include "tablebase/syzygy.h"

constexpr int TbWin = MateThreshold - 1000;
static_assert(TbWin - MaxHeight > 20000 && TbWin < MateThreshold);

// This process's table hits (the root's probes included). The parent
// starts every search from zero; a child counts on from search to search,
// and what it adds to the shared counter is what it counted since it last
// did so.
extern u64 tb_hits;
// The parent at a search's start (the shared counter is zeroed there too).
void reset_tb_hits();
// Adds this process's new hits to the shared counter (nothing when there
// are none); called with the node count's flush.
void flush_tb_hits();

// How far a table value binds the node: a win is at least its score (a mate
// may be found), a loss at most, a draw exactly.
enum class TbBound { Lower, Upper, Exact };
struct TbHit {
    int value;
    TbBound bound;
};

// Whether the tables may hold the current node: probing on, the fifty-move
// counter just reset, no castling rights, and few enough men; a node with
// as many men as the largest table (or the limit) probes only from the
// probe depth on. Cheap enough for every node: with probing off it is one
// load and a branch.
inline bool tables_may_hold_node(int depth) {
    if (!tb::largest || cur->ply50 || cur->castle_flags) return false;
    const int most = std::min(tb::largest, tb::settings.probe_limit);
    const int men = std::popcount(board.bb[0] | board.bb[1]);
    return men < most || (men == most && depth >= 2 * tb::settings.probe_depth);
}

// Probes the current position's WDL value. On a hit the value, with its
// bound, is counted and stored in the main table as any other result, and
// true is returned.
bool probe_tables_at_node(int depth, TbHit& hit);

// The table hits of every process in the search in hand.
u64 tb_hits_of_all_processes();
