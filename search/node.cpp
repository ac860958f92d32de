// Node accounting of the searches: the shared node counter is touched only
// every 16 nodes and the clock only every time_check_interval nodes (16384
// at most, fewer when the clock is short), so the cost of the periodic
// checks stays out of the search's inner loop.
#include "parallel/atomics.h"
#include "parallel/shared_block.h"
#include "search/search.h"

u16 ref_table[16][64][4];

void run_tree_time_check() {
    node_checks.last_time_check = node_count;
    if (tree_time_check_hook) tree_time_check_hook();
    if (searching) __atomic_or_fetch(&shared->busy_mask, u64(1) << process_index, __ATOMIC_SEQ_CST);
}

u64 nodes_of_all_processes() {
    return shared_read(shared->nodes) + (node_count - node_checks.last_flush);
}

void node_accounting() {
    if (node_count - node_checks.last_flush > 16) {
        __atomic_add_fetch(&shared->nodes, node_count - node_checks.last_flush, __ATOMIC_RELAXED);
        node_checks.last_flush = node_count;
        if (split_point_poll_hook) split_point_poll_hook();
        // go nodes N counts the nodes of every process, as info nodes reports
        // them; the time check sees the stop request and ends the search.
        if (node_checks.node_limit && is_parent &&
            shared_read(shared->nodes) >= node_checks.node_limit) {
            stop_requested = true;
            if (tree_time_check_hook) tree_time_check_hook();
        }
    }
    poll_time_check();
}
