// Child processes of the engine: started from the engine's own executable,
// watched, ended and reaped by the parent.
#pragma once

namespace platform {

// Starts a copy of the running executable with the arguments
// "child <parent_pid> <index>" and its standard input, output and error on
// /dev/null; the environment and the working directory are inherited.
// Returns the child's process id, or minus the system's error number, at
// once: nothing waits for the child's start, so a child stopped before it
// runs the engine cannot hold the parent up. A start that fails later shows
// as the child's end, whose cause names the reason.
int spawn_child(int parent_pid, int index);
// Ends the process at once and waits for it, so that no zombie remains.
void kill_and_reap(int pid);

// What a look at a child found.
enum class ChildState {
    Running,  // alive and not stopped
    Ended,    // it ended and has been reaped; the cause says how
    Stopped,  // stopped by a signal (job control, a debugger): it is alive
              // but runs no more until someone continues it
};
// How a child ended or stopped.
struct ChildEnd {
    char cause[96];  // "killed by signal 9 (Killed)", "exited with status 3"
    bool by_itself;  // it exited or faulted, rather than being killed or stopped from outside
};
// Looks at child `pid` without waiting. An ended child is reaped here, once;
// for Ended and Stopped `end` says how. A child that a debugger holds is
// Running here (see child_held).
ChildState check_child(int pid, ChildEnd& end);
// True while a debugger holds child `pid`: on Linux while it is traced and
// stopped (attached, at a breakpoint, stepped), on Windows while a debugger
// is attached to it. Such a child is alive and goes on where it was when
// the debugger lets it go, so it is not to be taken for lost.
bool child_held(int pid);
// From now on a child that ends or stops is noticed at once: the flag below
// is raised and a wait for input returns. Called by the parent before it
// starts its first child.
void watch_children();
// True when some child ended or stopped since the last call (the flag is
// cleared). Cheap: a search may call it at every time check.
bool child_event_pending();
// Waits until standard input has something to read (true) or, while the
// children are watched, until one of them ended or stopped (false; the flag
// stays raised for child_event_pending), or until timeout_ms have passed
// (false; -1: no limit). Input that is waiting comes first: the call returns
// true then even while child events keep coming. Systems that cannot wait
// on both only wait for input.
bool wait_for_input_or_child(int timeout_ms);

}  // namespace platform
