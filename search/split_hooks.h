// Where the tree searches meet the parallel search: the one seam between
// search/ and parallel/. The searches never read the shared block or a
// split point themselves; they go through the calls below, which the
// parallel layer provides. The split-point poll and the tree time check
// are hooks instead (search/control.h): a test substitutes the poll, and
// the epd run passes its own time check.
//
// A node that may split (the parent process, more than one process, depth
// 10 in a zero-window node or 4 in a PV node) asks for a split point after
// its first move, hands the following moves to it instead of searching
// them, and then runs the split-point search, in which it and the idle
// child processes share those moves. A split point holds a bounded number of
// moves: once it is full the node runs the split-point search at once and,
// unless that ends the node, searches its remaining moves itself.
#pragma once

#include "board/types.h"

// Moves a split point can take from one node.
constexpr int SplitMoveCapacity = 129;

// A free split point initialised with the node's window, depth, kind,
// singular result and height; -1 when none is free.
int open_split_point(int alpha, int beta, int depth, bool pv, int singular, int ply);
// Records one move for the split point (not searched by the caller). False
// when the split point is full after this move.
bool hand_move_to_split_point(int sp, int move, int reduced_depth, int full_depth, int stage,
                              int ext);
// Searches the recorded moves together with the joined children; returns
// beta when the node is cut off, otherwise the raised alpha. The best move
// is in the split point record.
template <int Me>
int run_split_point(int sp);

// The move that last raised the split point's alpha (0 = none).
int split_point_best_move(int sp);
// The quiet moves searched at the split point, by any process, other than
// `best`: their history counts a try when the node is cut off. Writes at
// most 129 moves; returns how many.
int split_point_other_quiets(int sp, int best, Move* out);

// The node count of all processes: each adds its own to the shared counter
// from time to time, and reads the sum (without what the others have not
// added yet).
void add_shared_nodes(u64 nodes);
u64 shared_nodes();
// The table-hit count of all processes in the current search, kept like the
// node count: each process adds its own hits (in batches when they come
// often: the add is a locked one on a word all processes share), and reads
// the sum. Zeroed when a search starts.
void add_shared_tb_hits(u64 hits);
u64 shared_tb_hits();
// Marks this process as searching in the busy mask (again: a time check
// may have run a command that cleared it).
void mark_searching();
