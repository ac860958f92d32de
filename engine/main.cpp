// Vard: start-up in its fixed order, then the command loop forever.
// "vard bench [depth]" runs the benchmark and exits, as testing tools expect.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/bench.h"
#include "engine/startup.h"
#include "engine/uci.h"
#include "parallel/children.h"
#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"

int main(int argc, char** argv) {
    read_process_role(argc, argv);
    init_process_count();
    init_tables();
    if (is_child) {
        if (!platform::tie_to_parent(parent_pid)) return ExitParentGone;
        new_game(false);
        child_loop();
    }
    stdin_is_console = platform::stdin_is_terminal();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Vard 3 x64\n");
    std::fflush(stdout);
    shared->hash_entries = i64(hash_entries);
    shared->process_count = threads;
    new_game(false);
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
        bench(argc > 2 ? std::atoi(argv[2]) : DefaultBenchDepth);
        return 0;
    }
    start_children(parent_pid, threads);
    for (;;) command_step();
}
