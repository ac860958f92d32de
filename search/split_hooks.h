// Where the tree searches meet the parallel search. A node that may split
// (the parent process, more than one process, depth 10 in a zero-window node
// or 4 in a PV node) asks for a split point after its first move, hands every
// further move to it instead of searching it, and finally runs the split-point
// search, in which it and the idle child processes share those moves.
//
// Until the parallel search exists these are placeholders: no split point is
// ever free, so a node that asks simply keeps searching its moves itself.
// Only the parallel search replaces the bodies in split_hooks.cpp; the
// searches need no change.
#pragma once

// A free split point initialised with the node's window, depth, kind,
// singular result and height; -1 when none is free.
int open_split_point(int alpha, int beta, int depth, bool pv, int singular, int ply);
// Records one move for the split point (not searched by the caller).
void hand_move_to_split_point(int sp, int move, int reduced_depth, int full_depth, int stage,
                              int ext);
// Searches the recorded moves together with the joined children; returns the
// node's score. The best move is in the split point record.
int run_split_point(int sp);
