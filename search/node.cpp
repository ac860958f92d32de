// Node accounting of the searches. Every 16 nodes a process polls the
// split points, so that stop requests and cutoffs (and, in a child, the node
// limit) take effect within a few nodes. Its node count goes to the shared
// counter only every 1024 nodes: the counter shares a cache line with the
// masks that every poll reads, and a locked add on it every 16 nodes by
// every process kept that line moving from core to core (node_accounting
// took 2.7 % of all time with 8 processes against 0.4 % alone). A go nodes
// search adds every 16 nodes, so that every process sees the limit within a
// few nodes of it. The clock is read only every time_check_interval nodes
// (16384 at most, fewer when the clock is short).
#include <cstring>

#include "board/picker.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/split_hooks.h"
#include "search/tb_probe.h"

u16 ref_table[16][64][4];

// A history entry of a new game: one success in one try (257).
void reset_learned_tables() {
    for (int i = 1; i < StackSize; ++i) std::memset(&state_stack[i], 0, sizeof(PlyState));
    std::memset(gain, 0, sizeof(gain));
    std::memset(ref_table, 0, sizeof(ref_table));
    std::memset(history, 1, sizeof(history));
}

LearnedEntries count_learned_entries() {
    LearnedEntries n{};
    for (const auto& piece : history)
        for (const u16 h : piece) n.history += h != 0x0101;
    for (const auto& piece : gain)
        for (const i16 g : piece) n.gain += g != 0;
    for (const auto& piece : ref_table)
        for (const auto& square : piece)
            for (const u16 r : square) n.ref += r != 0;
    return n;
}

namespace {

constexpr u64 PollInterval = 16;
constexpr u64 FlushInterval = 1024;

}  // namespace

void flush_node_count() {
    add_shared_nodes(node_count - node_checks.last_flush);
    node_checks.last_flush = node_count;
    flush_tb_hits();
}

void run_tree_time_check() {
    node_checks.last_time_check = node_count;
    if (tree_time_check_hook) tree_time_check_hook();
    if (searching) mark_searching();
}

u64 nodes_of_all_processes() {
    return shared_nodes() + (node_count - node_checks.last_flush);
}

void node_accounting() {
    if (node_count - node_checks.last_poll > PollInterval) {
        node_checks.last_poll = node_count;
        if (node_checks.node_limit || node_count - node_checks.last_flush >= FlushInterval)
            flush_node_count();
        if (split_point_poll_hook) split_point_poll_hook();
        // go nodes N counts the nodes of every process, as info nodes reports
        // them; the time check sees the stop request and ends the search.
        if (node_checks.node_limit && is_parent && shared_nodes() >= node_checks.node_limit) {
            stop_requested = true;
            if (tree_time_check_hook) tree_time_check_hook();
        }
    }
    poll_time_check();
}
