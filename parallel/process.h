// Who this engine process is. The parent speaks UCI and creates the shared
// objects; a child is started by the parent with the arguments "child", the
// parent's process id and its own index, and opens the parent's objects.
#pragma once

#include "search/control.h"  // is_parent, process_index

// A child is every process that is not the parent: is_parent, which the
// searches read, is the one flag that says which (a test that plays a child
// sets only it).
inline bool is_child() {
    return !is_parent;
}
extern int parent_pid;  // names the shared objects of this engine

// Exit statuses of a child that cannot take part in its parent's search.
constexpr int ExitParentGone = 2;      // the parent ended before the child was tied to it
constexpr int ExitNoSharedMemory = 3;  // the parent's objects are missing or wrong
constexpr int ExitBadArguments = 4;    // no parent id, or an index outside 1..63

// Reads the role from the command line: a first argument beginning with
// "child" makes this process a child of the parent whose id follows, with
// the index after that; anything else leaves it the parent. A child's other
// arguments must be exactly a positive parent id and an index 1..63, or the
// process ends with ExitBadArguments.
void read_process_role(int argc, char** argv);

// Ends a child that cannot take part, with the reason on standard error: a
// child its parent started has no standard streams, but one started by hand
// tells the person who did why it stopped.
[[noreturn]] void refuse_child(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
