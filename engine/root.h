// The root of the search: the legal root moves, iterative deepening with an
// aspiration window, the single-move and PV-table instant replies, and the
// root search that orders the next iteration by this one's results.
#pragma once

#include "board/types.h"

// Sized like a ply's move list: a set-up position may hold more legal moves
// than any game position.
extern MoveEntry root_moves[MaxMoves];
extern MoveEntry multipv_lines[MaxMoves];

template <int Me>
void generate_root_moves();
template <int Me>
int root_search(int alpha, int beta, int depth);
template <int Me>
int multipv_root_search(int depth);
template <int Me>
void root_driver();

// Runs the root driver of the side to move (the go command's last step).
void run_root_driver();
// The root position as a search starts from it, and put back after a time
// check abandoned the search: the jump leaves the board, the ply pointer and
// the key history of whatever node it came from, and children may still be
// searching split points of that tree (they are closed).
void save_root();
void restore_root();
// Zeroes the ply records above the root.
void clear_ply_records();
