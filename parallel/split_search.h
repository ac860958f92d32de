// The polls of the parallel search, called by the zero-window searches every
// 16 or more nodes (through the search's poll hook) in every process.
#pragma once

// The parent: when a child's result has cut off one of the active split
// points, jump back into that split point's search.
void parent_poll();
// A child: honour a stop request for the move it searches; otherwise, when
// it is not searching, sleep while the parent is idle, or wait for a split
// point, join it and search one move there. This is also the whole body of
// the child loop.
void child_poll();
