// The polls of the parallel search, called by the zero-window searches every
// 16 or more nodes (through the search's poll hook) in every process.
#pragma once

#include "board/types.h"

// The parent: when a child's result has cut off one of the active split
// points, jump back into that split point's search.
void parent_poll();
// A child: honour a stop request for the move it searches; otherwise, when
// it is not searching, sleep while the parent is idle, or wait for a split
// point, join it and search one move there. This is also the whole body of
// the child loop.
void child_poll();

// A child's rebuilds of split nodes since it started: how many, and how many
// of them were evaluated with a record below that did not hold the score of
// the parent's (the positional gain of the move into the node is learned
// from that score).
struct RebuildCounts {
    u64 rebuilt;
    u64 stale_below;
};
RebuildCounts rebuild_counts();
