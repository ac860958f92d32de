// Placeholder for the child processes until the parallel search exists: the
// engine runs as one process. start_children starts nothing, stop_children
// has nothing to stop, and a child process that gets this far ends cleanly.
#include "parallel/children.h"

#include <cstdlib>

void start_children(int, int) {}

void stop_children() {}

void child_loop() {
    std::exit(0);
}
