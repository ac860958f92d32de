// Starting and ending the child processes.
#include "parallel/children.h"

#include <cstdio>

#include "parallel/split_point.h"
#include "parallel/split_search.h"
#include "platform/process.h"
#include "search/control.h"

namespace {

int child_pids[SplitPointCount];  // slot i: process id of child i, 0 when missing

}  // namespace

void start_children(int parent_pid, int count) {
    // Children open the parent's shared objects by name: without them the
    // engine runs as one process.
    if (!shared_block_named()) count = 1;
    for (int i = 1; i < count && i < 64; ++i) {
        const int pid = platform::spawn_child(parent_pid, i);
        if (pid < 0) {
            std::printf("Error %d\n", -pid);
            std::fflush(stdout);
            child_pids[i] = 0;
        } else {
            child_pids[i] = pid;
        }
    }
    process_count = count;
    split_point_poll_hook = count > 1 ? parent_poll : nullptr;
}

void stop_children() {
    for (int& pid : child_pids) {
        if (pid) platform::kill_and_reap(pid);
        pid = 0;
    }
    process_count = 1;
    split_point_poll_hook = nullptr;
    reset_split_points();
}

void child_loop() {
    process_count = shared->process_count;
    split_point_poll_hook = child_poll;
    for (;;) child_poll();
}
