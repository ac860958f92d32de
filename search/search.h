// The tree searches below the root. Depth is counted in half plies (a move
// costs 2; an extension adds 1 or 2; depth <= 1 is quiescence). Scores are
// from the side to move's point of view; being mated at height h scores
// h - MATE. Every routine is a template on the side to move and a child
// position is always searched by the opponent's version.
#pragma once

#include "board/types.h"
#include "search/control.h"

constexpr int MATE = 32760;

// SearchFlags: a move in bits 0-15, the extension of the move that led here
// in bits 16-19, and behaviour flags.
constexpr int FlagHashProbe = 0x100000;    // quiescence may probe the main table
constexpr int FlagEntryChecks = 0x200000;  // mate distance, height, fifty moves, repetition
constexpr int FlagEvaluate = 0x400000;     // evaluate on entry
constexpr int FlagNoNull = 0x800000;       // no static null cut, null move or IID
constexpr int FlagNoKiller = 0x1000000;    // leave the killers alone
constexpr int FlagNeedMove = 0x2000000;    // no table return without a move

// Reference (counter) moves by the piece and square of the previous move:
// slots 0-1 for nodes not in check (0 newest), 2-3 for nodes in check.
extern u16 ref_table[16][64][4];

inline u16* ref_entry() {
    const int to = cur->move & 63;
    return ref_table[board.square[to]][to];
}

// The move that takes back the side to move's own previous move; 0 when it
// does not count (fewer than two reversible plies, a special move, or the
// square it would return to is occupied). At the root the previous move of
// the game stands in for the record that does not exist.
inline Move reversal_move() {
    if (cur->ply50 < 2) return 0;
    const int m = cur == state_stack ? last_own_move : cur[-1].move;
    if (!m || (m & 0xF000) || board.square[move_from(m)]) return 0;
    return Move((move_to(m) << 6) | move_from(m));
}

template <int Me>
int qsearch(int alpha, int beta, int depth, int flags);
template <int Me>
int qsearch_evasion(int alpha, int beta, int depth, int flags);
template <int Me>
int pv_qsearch(int alpha, int beta, int depth, int flags);
template <int Me>
int pv_qsearch_evasion(int alpha, int beta, int depth, int flags);

template <int Me>
int scout_search(int beta, int depth, int flags);
template <int Me>
int evasion_search(int beta, int depth, int flags);
template <int Me>
int pv_search(int alpha, int beta, int depth, int flags);

template <int Me>
int singular_test(int ext, int ext_field, int beta1, int beta2, int depth, int move);
template <int Me>
int exclusion_search(int beta, int depth, int excluded);
template <int Me>
int exclusion_evasion_search(int beta, int depth, int excluded);

// The bookkeeping every node of the tree starts with: flush the node count
// to the shared counter every 16 nodes (and poll the split points, and end
// this process's part when go nodes N is reached), run the time check every
// time_check_interval nodes in the parent. Every kind of node does it: a PV
// line or a capture sequence in a crowded position can run for thousands of
// nodes without meeting a zero-window node, and the count the node limit
// judges must not lag behind.
void node_accounting();
// Nodes of every process so far: the shared counter and what this process
// has not added to it yet. go nodes N limits this count, the one the info
// lines report; with one process it is the node count itself.
u64 nodes_of_all_processes();
// The parent's tree time check, run now (it may leave the search through the
// root's abort point).
void run_tree_time_check();

// The time check alone: every time_check_interval nodes in the parent.
inline void poll_time_check() {
    if (node_count - last_time_check_nodes > time_check_interval && is_parent)
        run_tree_time_check();
}
