// Vard: start-up in its fixed order, then the command loop forever (the
// parent) or the child loop forever (a child, started by the parent with the
// arguments "child <parent pid> <index>").
// "vard bench [depth]" runs the benchmark and exits, as testing tools expect.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "engine/bench.h"
#include "engine/output.h"
#include "engine/startup.h"
#include "engine/uci.h"
#include "engine/words.h"
#include "parallel/children.h"
#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    platform::open_missing_standard_streams();
    read_process_role(argc, argv);
    // A child dies with its parent, whatever ends the parent; a parent that
    // is already gone (or was never ours) ends the child here.
    if (is_child() && !platform::tie_to_parent(parent_pid))
        refuse_child(ExitParentGone, "process %d is not the running parent of this child process",
                     parent_pid);
    if (is_parent) init_process_count();
    init_tables();
    stdin_is_console = platform::stdin_is_terminal();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s\n", EngineName);
    std::fflush(stdout);
    // The restart point: a Hash, Threads or Large memory pages change comes
    // back here from the depth of the command loop (never from a search).
    if (is_parent) {
        if (setjmp(restart_point)) stop_for_restart();
        arm_restart_point();
    }
    finish_start_up();
    if (is_child()) child_loop();
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
        // The depth reads as the bench command's does (a saturating number).
        const char* depth = argc > 2 ? argv[2] : nullptr;
        bench(depth ? parse_number(next_word(depth)) : DefaultBenchDepth);
        return 0;
    }
    start_children(parent_pid, threads);
    // Start-up is over: the shared tables may move to huge pages now, and
    // again after every command (a go holds the work while it searches).
    // While the engine waits for a command, a child that ends or stops is
    // noticed at once, reaped, reported and started anew when its slot is
    // due; a command never waits for that.
    for (;;) {
        platform::resume_huge_page_work();
        int due_ms;
        do {
            if (platform::child_event_pending()) watch_children();
            due_ms = replace_lost_children();
        } while (!platform::wait_for_input_or_child(due_ms));
        command_step();
    }
}
