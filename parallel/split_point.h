// Split points: one node's remaining moves, shared by the parent and the
// child processes that join it. Only the parent creates split points; a
// child takes one unclaimed move record at a time, rebuilds the node from the
// saved position in its own address space and posts its result back.
//
// Who may touch what: the parent fills a split point (init_split_point,
// add_split_move) while it is not yet active, so no other process looks at
// it; from activation on every field changes under the split point's lock.
// The masks in the shared block change only through the locked helpers.
#pragma once

#include "parallel/shared_block.h"
#include "search/split_hooks.h"

constexpr int SplitPointCount = 64;
static_assert(SplitMoveCapacity == sizeof(SplitPoint::moves) / sizeof(SplitMove));

// Record status bits.
constexpr u8 StatusClaimed = 2;
constexpr u8 StatusDone = 4;

inline SplitPoint& split_point(int index) {
    return shared->split_points[index];
}

// Takes the split point's lock: a child spins until it has it, the parent
// waits with a bound (parent_lock in parallel/children.h).
void lock_split_point(SplitPoint& sp);
void unlock_split_point(SplitPoint& sp);

// The lowest split point whose active bit is clear; -1 when all 64 are taken.
int find_free_split_point();
void init_split_point(SplitPoint& sp, int alpha, int beta, int depth, bool pv, int singular,
                      int ply);
// Appends one unclaimed move record. The caller keeps move_count below
// SplitMoveCapacity.
void add_split_move(SplitPoint& sp, int move, int reduced_depth, int full_depth, int stage,
                    int ext);

// Ends the split point (its lock held): every child still working on one of
// its records is told to stop, and the point becomes free.
void close_split_point(SplitPoint& sp);
// Closes every active split point at height `ply` or above (each under its
// lock): after a cutoff jump the inner split points are left behind, after
// an abort all of them.
void close_split_points_from(int ply);

// The node at the current record, with the board, its key history, the
// killers of the records above it and the score of the record below it, in
// the split point's position.
void save_position(SavedPosition& dest);
// A child rebuilds the split node at the same height in its own state stack,
// so mate scores and the height limit count from the root as in the parent;
// the record below gets the parent's score, which the node's evaluation reads.
void load_position(const SavedPosition& src, int ply);
void restore_board(const SavedPosition& src);

// Clears every mask and split point, as a restart does. Only while no child
// runs, or while every child is idle and the parent does not search.
void reset_split_points();
