// Child processes of the engine: started from the engine's own executable,
// ended and reaped by the parent.
#pragma once

namespace platform {

// Starts a copy of the running executable with the arguments
// "child <parent_pid> <index>" and its standard input, output and error on
// /dev/null; the environment and the working directory are inherited.
// Returns the child's process id, or minus the system's error number.
int spawn_child(int parent_pid, int index);
// Ends the process at once and waits for it, so that no zombie remains.
void kill_and_reap(int pid);

}  // namespace platform
