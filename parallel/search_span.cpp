/*
 * Resets the shared counters and node limit before raising the parent's busy bit, and lowers that
 * bit when the search ends.
 */
#include "parallel/search_span.h"

#include "parallel/atomics.h"
#include "parallel/shared_block.h"
#include "search/control.h"

void begin_shared_search(u64 node_limit) {
    exchange(shared->nodes, u64(0));
    exchange(shared->common.tb_hits, u64(0));
    // go nodes takes at most 10^9 (the go parser saturates there).
    shared_write(shared->node_limit, u32(node_limit));
    searching = true;
    atomic_or(shared->busy_mask, process_bit(0));
}

void end_shared_search() {
    searching = false;
    // Until map_shared_block has run, shared is null and only the local flag is cleared.
    if (shared && is_parent) atomic_and(shared->busy_mask, ~process_bit(0));
}
