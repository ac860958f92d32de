// The bench command.
#include "engine/bench.h"

#include <algorithm>
#include <cstdio>

#include "engine/go.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/search_state.h"
#include "engine/session.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

const char* const BenchPositions[] = {
#include "engine/bench_positions.inc"
};

}  // namespace

void bench(long long requested_depth) {
    const int depth = int(std::clamp(requested_depth, 1LL, 62LL));
    new_game(true);
    output_enabled = false;
    input_polling = false;
    // The tables as a playing engine has them once its first moments have
    // passed: on huge pages wherever the system gives them.
    platform::wait_for_huge_pages();
    // What "go depth <depth>" asks for: a depth search, which ends by itself
    // and owes no best move to a later stop or ponderhit, one line.
    SearchRequest request;
    request.depth_limit = 2 * depth + 2;
    request.bounded = true;
    request.multipv = 1;
    u64 nodes = 0;
    const u32 started = platform::tick_ms();
    for (const char* fen : BenchPositions) {
        if (!setup_position(fen)) continue;
        position_valid = true;
        // The path of a GUI's go.
        start_search(request);
        // Every process's nodes: the shared count and what this process has
        // not flushed into it yet.
        nodes += nodes_of_all_processes();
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
