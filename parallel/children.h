// The child processes of the parallel search, seen from the parent: started
// after start-up and after every restart, ended on quit, at the end of input
// and before a restart. A child ends with its parent in every other case too
// (the kill-on-parent-exit arrangement of the start-up).
#pragma once

// Starts children 1 .. count - 1 for the parent with process id parent_pid
// and makes the searches share their split points. A child that cannot be
// started is reported with "Error <errno>" and stays missing.
void start_children(int parent_pid, int count);
// Ends every child and waits for each, then clears the masks and split
// points they may have left behind (a child killed inside a lock keeps it
// set). Safe when no child runs.
void stop_children();

// A child's life after its start-up: the poll, forever.
[[noreturn]] void child_loop();
