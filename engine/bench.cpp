// The bench command.
#include "engine/bench.h"

#include <cstdio>

#include "engine/go.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/search_state.h"
#include "engine/uci.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/control.h"

namespace {

const char* const BenchPositions[] = {
#include "engine/bench_positions.inc"
};

}  // namespace

void bench(long long requested_depth) {
    const int depth = int(requested_depth < 1 ? 1 : requested_depth > 62 ? 62 : requested_depth);
    new_game(true);
    output_enabled = false;
    input_polling = false;
    // The tables as a playing engine has them once its first moments have
    // passed: on huge pages wherever the system gives them.
    platform::wait_for_huge_pages();
    u64 nodes = 0;
    const u32 started = platform::tick_ms();
    for (const char* fen : BenchPositions) {
        if (!setup_position(fen)) continue;
        position_valid = true;
        search_request.depth_limit = 2 * depth + 2;
        time_plan.infinite = true;
        // A depth search: it ends by itself and owes no best move to a later
        // stop or ponderhit.
        search_request.bounded = true;
        search_run.wait_for_stop = false;
        time_plan.movetime = false;
        search_request.searchmoves_given = false;
        stop_requested = false;
        search_run.multipv = 1;
        start_search_clock();
        ready_children_for_search();
        searching = true;
        atomic_or(shared->busy_mask, u64(1));
        run_root_driver();
        // Every process's nodes: the shared count and what this process has
        // not flushed into it yet.
        nodes += shared_read(shared->nodes) + (node_count - node_checks.last_flush);
    }
    const u32 elapsed = platform::tick_ms() - started;
    // Back to a fresh game on the start position (new_game also turns the
    // output on again); the tables keep what the bench stored.
    new_game(false);
    input_polling = true;
    std::printf("Total time (ms) : %u\n", elapsed);
    std::printf("Nodes searched  : %llu\n", (unsigned long long)nodes);
    std::printf("Nodes/second    : %llu\n",
                (unsigned long long)(elapsed ? nodes * 1000 / elapsed : nodes * 1000));
    std::fflush(stdout);
}
