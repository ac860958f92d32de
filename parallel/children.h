// The child processes of the parallel search, seen from the parent: started
// after start-up and after every restart, watched while they live, replaced
// when one is lost, ended on quit, at the end of input and before a restart.
// A child ends with its parent in every other case too (the
// kill-on-parent-exit arrangement of the start-up).
//
// A child can be lost at any moment: the system's out-of-memory killer, a
// crash, or someone stopping it (a terminal's job control, a debugger). The
// parent must then neither hang nor go on slowly and silently. It never
// waits without bound for a child (the lock waits below give up on a holder
// that ended, stopped or froze), it reports every loss once with an
// `info string`, and it starts a new child with the same index before the
// next search.
#pragma once

#include "parallel/split_types.h"

// Starts children 1 .. count - 1 for the parent with process id parent_pid
// and makes the searches share their split points. A child that cannot be
// started is reported with "Error <errno>" and stays missing.
void start_children(int parent_pid, int count);
// Ends every child and waits for each, then clears the masks and split
// points they may have left behind (a child killed inside a lock keeps it
// set). Safe when no child runs.
void stop_children();

// Looks at every child without waiting: one that ended is reaped, one that
// was stopped is killed and reaped (it would hold up the others and the
// locks it has), and each is reported once and marked missing. The split
// point locks a lost child held are freed. Returns true when the split
// points can no longer be trusted in the search in hand: a lost child held
// the lock of an active one, which it may have left half-changed.
bool watch_children();
// Between searches: starts a new child in the slot of every lost one and,
// after a search whose split points could not be trusted, waits (briefly)
// for the children to be idle and clears every split point and mask, as a
// restart does. A child that ended before it ever joined the searches is
// not started again: it would only fail the same way.
void replace_lost_children();
// Both of the above, before every search starts, and a look at every child
// for a debugger's hold: a held child keeps its process (it goes on when let
// go), but the children above it no longer wait for it; it is reported
// once. A child that has not finished its start-up in time is lost.
void ready_children_for_search();
// During a search, at every time check: a child that ended or stopped is
// dealt with at once (watch_children), and now and then the children that
// could hold the others up are looked at for a debugger's hold. Returns
// true when the search in hand must end (its split points are untrusted).
bool look_after_children();

// Between searches, before the shared tables are emptied: waits until no
// child that takes part is still busy with a move of the search that ended
// (told to stop, each drops it within a few nodes, but one that the system
// has descheduled may still store a result into the tables). Gives up after
// LockPatienceMs; children that are missing or held are not waited for.
void wait_for_idle_children();

// True from the moment a lost child's split point lock had to be taken over
// until the next search starts: the search in hand is then abandoned.
extern bool split_points_untrusted;

// The parent's wait for a split point's lock. The lock is held for a few
// microseconds at a time, so a long wait means the holder was descheduled,
// ended, stopped or froze. Meanwhile the parent goes on reading input
// through the search's time check (so stop, isready and quit are answered)
// and looks at the holder every millisecond. A holder that ended or stopped,
// or one that holds the lock longer than LockPatienceMs, is taken for lost
// (killed if need be, reaped and reported) and its lock taken over;
// split_points_untrusted is then set. Returns with the lock held.
void parent_lock(SplitPoint& sp);
constexpr int LockPatienceMs = 200;

// The children that have a process (started, running, held or still
// starting up), as a process mask.
u64 children_with_processes();

// Takes process `pid`, a child of this process, into slot `index` as if it
// had been started there: tests stand in processes of their own for
// children. stop_children ends it.
void adopt_child(int index, int pid);

// A child's life after its start-up: the poll, forever.
[[noreturn]] void child_loop();
