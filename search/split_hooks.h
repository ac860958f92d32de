// Where the tree searches meet the parallel search. A node that may split
// (the parent process, more than one process, depth 10 in a zero-window node
// or 4 in a PV node) asks for a split point after its first move, hands the
// following moves to it instead of searching them, and then runs the
// split-point search, in which it and the idle child processes share those
// moves. A split point holds a bounded number of moves: once it is full the
// node runs the split-point search at once and, unless that ends the node,
// searches its remaining moves itself.
#pragma once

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
