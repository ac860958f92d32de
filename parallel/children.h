// The child processes of the parallel search, seen from the parent: started
// after start-up and after every restart, watched while they live, replaced
// when one is lost, ended on quit, at the end of input and before a restart.
// A child ends with its parent in every other case too (the
// kill-on-parent-exit arrangement of the start-up).
//
// A child can be lost at any moment: the system's out-of-memory killer, a
// crash, or someone stopping it (a terminal's job control, a debugger). The
// parent must then neither hang nor go on slowly and silently. It never
// waits without bound for a child (its waits for a split point's lock give
// up on a holder that ended, stopped or froze), it reports every loss once
// with an `info string` (a run of children lost during their start-up in
// two lines), and it starts a new child with the same index before the next
// search: at once, or after growing pauses when the new ones keep being
// lost before they run.
#pragma once

#include "board/types.h"

// Starts children 1 .. count - 1 for the parent with process id parent_pid
// and makes the searches share their split points; with count 1, or when
// the shared objects are not named (children could not open them), the
// engine runs as one process. A child that cannot be started is reported
// with "Error <errno>" and stays missing. A slot whose pace asks it to wait
// (see replace_lost_children) is started when due.
void start_children(int parent_pid, int count);
// Ends every child and waits for each, then clears the masks and split
// points they may have left behind (a child killed inside a lock keeps it
// set). Safe when no child runs. The slots keep their pace.
void stop_children();

// Looks at every child without waiting: one that ended is reaped, one that
// was stopped is killed and reaped (it would hold up the others and the
// locks it has), and each is reported once and marked missing. The split
// point locks a lost child held are freed. Returns true when the split
// points can no longer be trusted in the search in hand: a lost child held
// the lock of an active one, which it may have left half-changed.
bool watch_children();
// Between searches: starts a new child in the slot of every lost one that
// is due and, after a search whose split points could not be trusted, waits
// (briefly) for the children to be idle and clears every split point and
// mask, as a restart does. A slot whose children keep being lost before
// they run (stopped or killed the moment they appear, or ending by
// themselves) starts its next one after growing pauses, up to a second, and
// says so once; one whose children keep ending by themselves is given up
// after a few: they would only fail the same way. Returns the milliseconds
// until the next slot is due, -1 when none waits: the command loop looks
// again then.
int replace_lost_children();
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

// The question the parent's wait for a split point's lock asks now and
// then of a long wait (parent_lock in parallel/split_point.h): can process
// `holder`, whose word the lock holds, never release it? True for a word
// that names no child with a process, for a child that ended or stopped
// (reaped and reported here), and for one that has held it longer than
// LockPatienceMs (killed, reaped and reported: it froze, or a debugger
// holds it). The lock is the caller's to take over then.
bool lock_holder_lost(int holder, u32 waited_ms);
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
