// The span of a search as every process sees it. "A search runs" is the
// parent's `searching` flag together with bit 0 of the shared busy mask, which
// wakes the children and lets them join split points; the pair changes only
// through these two calls, made by the start every search shares and by the
// ends (the root driver's answer, the epd run's position, a new game).
#pragma once

#include "board/types.h"

// A search starts: the shared node and table-hit counters from zero, go nodes' limit (0 =
// none) published for the children, and the pair set.
void begin_shared_search(u64 node_limit);
// The search is over: the pair cleared, and the children go back to sleep.
// A child's own reset (at its start-up) leaves the parent's bit alone: the
// parent may be searching then.
void end_shared_search();
