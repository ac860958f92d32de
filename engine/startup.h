// Start-up and restart: what every engine process does from its entry to its
// main loop, and how a change of Hash, Threads or Large memory pages takes
// effect.
#pragma once

#include <csetjmp>

// What the process set and the tables are made with; setoption changes them
// and then restarts. The Threads option's value, and the number of logical
// processors that bounds it.
extern int threads;
extern int cpu_count;
// A Threads change waiting for the restart that carries it out.
extern int pending_threads;
// The Large memory pages option's value.
extern bool large_pages_option;
// The restart re-creates the main table (Hash, Large memory pages) and not
// only the process set (Threads).
extern bool hash_realloc;

struct ProcessCounts {
    int max_threads;      // the Threads option's maximum
    int default_threads;  // the number of processes the engine starts with
};
// The process set for a machine with `logical_cpus` processors whose cores
// share their units among several of them (hyper-threading) or not: at most
// 64 processes, one per logical processor, and by default one per core.
ProcessCounts process_counts(int logical_cpus, bool cores_shared);
// Sizes the process set from this machine's processors (parent start-up).
void init_process_count();

// Maps the shared block and builds the tables, the shared ones by the parent
// only (before any child exists).
void init_tables();
// The tail of start-up that a restart runs again: the parent publishes the
// table size and the process count in the shared block, a child reads them;
// the main table is (re)mapped when hash_realloc is set; the game is reset.
void finish_start_up();
// The parent's restart point, saved in main; armed once it is.
extern std::jmp_buf restart_point;
void arm_restart_point();
// Stops every child and clears what they may have left in the shared block,
// then takes over the pending Threads value: the head of a restart.
void stop_for_restart();
// Applies a Hash, Threads or Large memory pages change. With the restart
// point armed, the command loop is abandoned and the parent resumes at the
// restart point, which stops the children, re-creates what must be and
// starts the children again; it never returns then. Without one (the tests
// and tools that drive the engine in their own process) the same change is
// made in place without any child processes, and the call returns.
void restart();
