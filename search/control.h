// Search-wide control state shared by the tree searches and the engine's
// command loop: flags set by go and stop, the option values the searches
// read, the process set, and the node marks of the periodic checks.
#pragma once

#include "board/types.h"

extern bool searching;  // a go search is running
// The search is to end: stop, ponderhit, the end of input, the clock, a node
// limit, or a split point that a lost child left untrusted. (A MultiPV
// change does not end a running analysis; it applies from the next go.)
extern bool stop_requested;
extern bool pv_hash_option;  // exact PV-table scores may end a PV node
extern int process_count;    // engine processes taking part (1 = no children)
extern bool is_parent;       // this process runs the root and reads commands
extern int process_index;    // 0 in the parent, 1..63 in a child
extern Move last_own_move;   // the root side's previous game move (position command)

// The node counts the periodic checks of the tree go by. Every search starts
// them afresh with one assignment.
struct NodeChecks {
    u64 last_flush = 0;               // node_count at the last flush to the shared counter
    u64 last_poll = 0;                // node_count at the last split-point poll
    u64 last_time_check = 0;          // node_count at the last tree time check
    u64 time_check_interval = 16384;  // nodes between two tree time checks (set by the check)
    u64 node_limit = 0;               // go nodes N: the search ends at N nodes (0 = none)
};
extern NodeChecks node_checks;

// Hooks into the layers above the search, each one clearly named place:
// the split-point poll of the parallel search and the tree time check of the
// go command. Both may leave the search through their non-local exits.
// They are pointers, not calls, because each has more than one provider: the
// poll is the parent's or a child's (and a test puts its own in), and the epd
// run passes its own time check to the start every search shares.
extern void (*split_point_poll_hook)();
extern void (*tree_time_check_hook)();
