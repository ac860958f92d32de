// Starting, watching, replacing and ending the child processes.
#include "parallel/children.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>

#include "parallel/atomics.h"
#include "parallel/hash_mapping.h"
#include "parallel/shared_settings.h"
#include "parallel/split_point.h"
#include "parallel/split_search.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "search/control.h"

namespace {

// The life of a child slot as the parent sees it. Each slot is in exactly
// one state, and enter() below is the only code that changes it: it also
// keeps the slot's bits in the shared masks in step and writes what the
// change has to say. The missing bit tells the children above a slot not
// to wait for it to find work; it is set in every state but Running.
//
//   Empty         no process, none due: an index beyond the process set,
//                 or a spare index that no stand-in uses.
//   Starting      a process was started and has not been seen in its loop.
//                 The child clears its missing bit itself as it enters its
//                 loop; the parent sees that the next time it looks.
//   Running       in its loop, taking part in the searches.
//   HeldStarting  a debugger holds it during its start-up.
//   Held          a debugger holds it after it entered its loop: marked
//                 missing by the parent while the hold lasts, and a child
//                 with a spare index may search in its place (the stand-in
//                 link below).
//   Lost          its process is gone (reaped); a new one is due, at once
//                 or after the pause its slot's pace asks for.
//   GivenUp       not started again before the next restart: its start
//                 failed, or its processes kept ending by themselves during
//                 their start-up.
//
// The legal changes, and where they are made:
//   Empty -> Starting                the process set starts, or a stand-in is
//                                    wanted (start)
//   Empty -> Lost                    the process set starts while the slot's
//                                    pace says wait (start_children)
//   Lost -> Starting                 its new process is due (start)
//   Starting -> Running              seen in its loop (see_in_loop)
//   Empty -> Running                 a test's process adopted (adopt_child)
//   Starting -> HeldStarting         a hold seen (look_for_hold)
//   Running -> Held
//   HeldStarting -> Starting         let go (look_for_hold); its start-up
//                                    time counts from then
//   Held -> Running
//   Starting, Running,               its process ended, stopped, froze or did
//   HeldStarting, Held -> Lost       not start in time (lose)
//   Starting, HeldStarting -> GivenUp   ended by itself during its start-up
//                                    MaxStartFailures times in a row (lose),
//                                    or its process could not be made (start)
//   any -> Empty                     the process set ends (stop_children), a
//                                    stand-in retires (retire_stand_ins)
enum class State : u8 { Empty, Starting, Running, HeldStarting, Held, Lost, GivenUp };

// The table above, for enter() to check in a build with assertions.
constexpr bool legal_change(State was, State next) {
    switch (next) {
        case State::Empty:
            return true;
        case State::Starting:
            return was == State::Empty || was == State::Lost || was == State::HeldStarting;
        case State::Running:
            return was == State::Starting || was == State::Held || was == State::Empty;
        case State::HeldStarting:
            return was == State::Starting;
        case State::Held:
            return was == State::Running;
        case State::Lost:
            return was == State::Empty || was == State::Starting || was == State::Running ||
                   was == State::HeldStarting || was == State::Held;
        case State::GivenUp:
            return was == State::Starting || was == State::HeldStarting;
    }
    return false;
}

struct ChildSlot {
    State state = State::Empty;
    int pid = 0;            // the process, in the states that have one
    u32 since_ms = 0;       // Starting: when its start-up began (or went on after a hold)
    int stands_in_for = 0;  // a stand-in's slot: the index of the held child it stands in for
    // What the slot has been through, over its processes (and, for its
    // pace, over restarts too):
    int start_losses = 0;     // processes in a row lost before they were seen in their loop
    int start_failures = 0;   // of them, the ones that ended by themselves
    u32 due_ms = 0;           // with start losses: the earliest start of the next process
    bool pace_noted = false;  // the slower pace of this run of losses was reported
    bool hold_noted = false;  // the hold of its current process was reported
};

// Why a slot changes: the cause of an end, or the error of a start.
struct Cause {
    const char* text = nullptr;
    bool by_itself = false;  // the process ended of its own (exited or faulted)
    int error = 0;           // a start that failed: the system's error number
    bool again = false;      // that start was of a new process for a lost one
};

// A child that keeps ending by itself during its start-up (it cannot open
// the shared objects, say) is given up after this many tries. One killed or
// stopped from outside is always started again.
constexpr int MaxStartFailures = 3;
// A child that has not entered its loop this long after its start (and is
// not held by a debugger) is taken for lost like any other: its start-up
// takes a fraction of a second.
constexpr u32 StartPatienceMs = 20000;
// The pace of a slot whose processes keep being lost before they run
// (stopped or killed the moment they appear, say, or ending by themselves):
// after the n-th such loss in a row its next process starts no sooner than
// FirstPauseMs << (n - 1) later, and never more than MaxPauseMs later.
// Starting again at once would only feed a loop of starts and losses that
// keeps the parent busy; growing pauses keep a lasting cause down to one
// start a second while a passing one costs a few milliseconds.
constexpr u32 FirstPauseMs = 10;
constexpr u32 MaxPauseMs = 1000;
u32 pause_after(int losses) {
    return losses >= 8 ? MaxPauseMs : std::min(MaxPauseMs, FirstPauseMs << (losses - 1));
}
// How often a search looks for children that a debugger holds.
constexpr u32 LookEveryMs = 100;
u32 last_look_ms;
ChildSlot slots[SplitPointCount];
int engine_pid;     // names the objects the children open
int threads_asked;  // the processes the engine was asked for: children 1 .. threads_asked - 1

// The states with a process (Starting has it once it was made).
bool has_process(const ChildSlot& slot) {
    return slot.pid != 0;
}

// Whether the slot's next process may start at `now`; when not, how long
// until it may (in wait_ms).
bool start_due(const ChildSlot& slot, u32 now, u32& wait_ms) {
    const i32 left = i32(slot.due_ms - now);
    wait_ms = left > 0 ? u32(left) : 0;
    return slot.start_losses == 0 || left <= 0;
}

bool is_held(const ChildSlot& slot) {
    return slot.state == State::HeldStarting || slot.state == State::Held;
}

// Engine processes taking part: the parent and every child with a process.
void count_processes() {
    int n = 1;
    for (int i = 1; i < SplitPointCount; ++i) n += slots[i].pid != 0;
    process_count = n;
    split_point_poll_hook = n > 1 ? parent_poll : nullptr;
}

// The stand-in that searches for held child i; 0 when it has none.
int stand_in_of(int i) {
    for (int j = threads_asked; j < SplitPointCount; ++j)
        if (slots[j].stands_in_for == i) return j;
    return 0;
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void start_stand_in(int i);

bool before_its_loop(State state) {
    return state == State::Starting || state == State::HeldStarting;
}

// What a change says, when it has something to say: every loss once, a
// hold once for the life of the process, a start that failed.
void say_change(int i, State was, State next, const Cause& why) {
    ChildSlot& slot = slots[i];
    if (next == State::Held || next == State::HeldStarting) {
        if (slot.hold_noted) return;
        slot.hold_noted = true;
        if (const int j = stand_in_of(i))
            say("info string child %d is held by a debugger: child %d searches in its place until "
                "it is let go\n",
                i, j);
        else
            say("info string child %d is held by a debugger: the others search without it until "
                "it is let go\n",
                i);
    } else if (why.error) {
        if (why.again)
            say("info string child %d could not be started again (error %d: %s)\n", i, why.error,
                platform::error_text(why.error));
        else
            say("Error %d\n", why.error);
    } else if (why.text && next == State::GivenUp) {
        say("info string child %d lost during its start-up: %s; not started again\n", i, why.text);
    } else if (why.text && before_its_loop(was)) {
        // The first loss of a run is said as it is; the second says that
        // the slot now goes at a slower pace; the rest of the run is quiet.
        if (slot.start_losses == 1) {
            say("info string child %d lost during its start-up: %s\n", i, why.text);
        } else if (!slot.pace_noted) {
            slot.pace_noted = true;
            say("info string child %d lost during its start-up again: %s; started again after "
                "growing pauses, up to a second, until one runs\n",
                i, why.text);
        }
    } else if (why.text) {
        say("info string child %d lost: %s\n", i, why.text);
    }
}

// The one place where a slot changes state (the legal changes are listed
// with State). The masks follow the state: every state but Running has its
// missing bit set, and a slot without a process, or with a new one, has
// its busy and stop bits clear (a dead process consumes no stop request and
// ends no search of its own; a new one must not inherit its predecessor's).
void enter(int i, State next, const Cause& why = {}) {
    ChildSlot& slot = slots[i];
    const State was = slot.state;
    assert(legal_change(was, next));
    slot.state = next;

    const u32 now = platform::tick_ms();
    const bool new_process = next == State::Starting && was != State::HeldStarting;
    const bool no_process = next == State::Empty || next == State::Lost || next == State::GivenUp;
    if (next == State::Starting) slot.since_ms = now;
    if (new_process) slot.hold_noted = false;
    if (new_process || no_process) slot.pid = 0;
    // A lost stand-in's new process stands in for the same child.
    if (next == State::Empty || next == State::GivenUp) slot.stands_in_for = 0;
    // Its processes' record. A run of losses before they ran sets the
    // slot's pace, and its ends by themselves count towards giving the slot
    // up; a process that ran ends the run. A process the restart ends
    // while it starts, in the middle of a run, does not get through either:
    // the next waits its pause. A restart may mend what made them fail.
    if ((next == State::Running && was != State::Held) || (why.text && !before_its_loop(was))) {
        slot.start_losses = slot.start_failures = 0;
        slot.pace_noted = false;
    } else if (why.text && no_process) {
        ++slot.start_losses;
        slot.start_failures += why.by_itself;
        slot.due_ms = now + pause_after(slot.start_losses);
    } else if (next == State::Empty && before_its_loop(was) && slot.start_losses) {
        slot.due_ms = now + pause_after(slot.start_losses);
    }
    if (next == State::Empty) slot.start_failures = 0;

    const u64 bit = process_bit(i);
    // (Running from Starting: the child cleared its bit itself. Held: seen
    // after the hold began, so the child cannot clear it any more.)
    if (next == State::Running)
        atomic_and(shared->missing_mask, ~bit);
    else
        atomic_or(shared->missing_mask, bit);
    if (new_process || no_process) {
        atomic_and(shared->busy_mask, ~bit);
        atomic_and(shared->stop_mask, ~bit);
    }
    count_processes();

    if (next == State::Held || next == State::HeldStarting) start_stand_in(i);
    say_change(i, was, next, why);
}

// Starts a process in slot i (Empty or Lost); false when none could be made.
bool start(int i) {
    const bool again = slots[i].state == State::Lost;
    enter(i, State::Starting);
    const int pid = platform::spawn_child(engine_pid, i);
    if (pid <= 0) {
        enter(i, State::GivenUp, Cause{nullptr, false, -pid, again});
        return false;
    }
    slots[i].pid = pid;
    count_processes();
    return true;
}

// A child that has cleared its missing bit has entered its loop.
void see_in_loop(int i) {
    if (slots[i].state == State::Starting && !(shared_read(shared->missing_mask) & process_bit(i)))
        enter(i, State::Running);
}

// Child i's process is gone (reaped, or about to be). It takes no part
// until a new one has started in its slot.
void lose(int i, const char* cause, bool by_itself) {
    see_in_loop(i);
    const ChildSlot& slot = slots[i];
    const bool give_up =
        before_its_loop(slot.state) && by_itself && slot.start_failures + 1 >= MaxStartFailures;
    enter(i, give_up ? State::GivenUp : State::Lost, Cause{cause, by_itself});
}

// Looks at child i; true when it is lost (and now reaped).
bool check_slot(int i) {
    if (!has_process(slots[i])) return false;
    platform::ChildEnd end{};
    const platform::ChildState state = platform::check_child(slots[i].pid, end);
    if (state == platform::ChildState::Running) return false;
    // A stopped child still lives and may be continued, but not trusted:
    // it may hold a lock, and the children above it wait for it.
    if (state == platform::ChildState::Stopped) platform::kill_and_reap(slots[i].pid);
    lose(i, end.cause, end.by_itself);
    return true;
}

// The children a debugger holds, as a process mask.
u64 held_children() {
    u64 m = 0;
    for (int i = 1; i < SplitPointCount; ++i)
        if (is_held(slots[i])) m |= process_bit(i);
    return m;
}

// After a search whose split points could not be trusted, every split
// point and mask starts again from zero, as after a restart. A child still
// busy with a stale move would post its result into a split point that may
// have been opened anew, so the reset waits until every child is idle (they
// were told to stop when the split points were closed); one that does not
// get there is taken for lost.
void reset_split_points_when_idle() {
    const u32 start = platform::tick_ms();
    for (;;) {
        const u64 busy = shared_read(shared->busy_mask) & ~process_bit(0) & ~held_children();
        if (!busy) break;
        for (u64 m = busy; m; m &= m - 1) check_slot(lsb(m));
        if (platform::tick_ms() - start > u32(LockPatienceMs)) {
            const u64 stuck = shared_read(shared->busy_mask) & ~process_bit(0) & ~held_children();
            for (u64 m = stuck; m; m &= m - 1) {
                const int i = lsb(m);
                if (has_process(slots[i])) {
                    platform::kill_and_reap(slots[i].pid);
                    lose(i, "frozen: it did not stop its search", false);
                }
            }
            break;
        }
        platform::sleep_ms(1);
    }
    // A child that a debugger holds in the middle of a move stays busy
    // with it, and told to stop: when it is let go it drops that move at
    // its next poll instead of posting it into a split point opened anew.
    const u64 held_busy = shared_read(shared->busy_mask) & held_children();
    reset_split_points();
    atomic_or(shared->busy_mask, held_busy);
    atomic_or(shared->stop_mask, held_busy);
}

// While child i is held, a child with a spare index searches in its place,
// so that the engine keeps the number of processes it was asked for (each
// of them makes nodes; the held one makes none). There is no spare index
// with 64 processes.
void start_stand_in(int i) {
    if (i >= threads_asked || stand_in_of(i)) return;
    for (int j = threads_asked; j < SplitPointCount; ++j) {
        if (slots[j].state != State::Empty) continue;
        slots[j].stands_in_for = i;
        start(j);
        return;
    }
}

// Ends the stand-ins whose held child is back (let go, or lost and started
// anew). Between searches only, and only once the stand-in is idle, so
// that it holds no split point's lock and owns no move (a lock it took
// while it looked for work is freed; no split point is active then).
void retire_stand_ins() {
    for (int j = threads_asked; j < SplitPointCount; ++j) {
        ChildSlot& slot = slots[j];
        const int i = slot.stands_in_for;
        if (!i || is_held(slots[i])) continue;
        if (has_process(slot)) {
            if (shared_read(shared->busy_mask) & process_bit(j)) continue;
            platform::kill_and_reap(slot.pid);
            release_locks_of(j);
        }
        enter(j, State::Empty);
    }
}

// Looks at child i for a debugger's hold. A held child keeps its process
// and takes part again once the debugger lets it go.
void look_for_hold(int i) {
    const bool held = platform::child_held(slots[i].pid);
    // Looked at after the hold: a held child cannot clear its bit any more.
    see_in_loop(i);
    const State state = slots[i].state;
    if (held && state == State::Starting)
        enter(i, State::HeldStarting);
    else if (held && state == State::Running)
        enter(i, State::Held);
    else if (!held && state == State::HeldStarting)
        enter(i, State::Starting);
    else if (!held && state == State::Held)
        enter(i, State::Running);  // its stand-in goes between searches (retire_stand_ins)
}

// A child that has not entered its loop in time is lost, unless a debugger
// holds it (then it is looked at again once let go).
void check_start_time(int i, u32 now) {
    see_in_loop(i);
    ChildSlot& slot = slots[i];
    if (slot.state != State::Starting) return;
    // (Signed: the look may have started just before the child did.)
    if (i32(now - slot.since_ms) <= i32(StartPatienceMs) || platform::child_held(slot.pid)) return;
    platform::kill_and_reap(slot.pid);
    lose(i, "it did not finish its start-up in time", true);
}

// The children that can hold the others up: idle ones (the one above an
// idle child waits for it), ones told to stop that have not yet done so,
// and held ones (to see them let go). Busy children are looked at only
// at the start of a search.
void look_at_children(bool all) {
    const u32 now = platform::tick_ms();
    last_look_ms = now;
    const u64 busy = shared_read(shared->busy_mask), stop = shared_read(shared->stop_mask);
    for (int i = 1; i < SplitPointCount; ++i) {
        if (!has_process(slots[i])) continue;
        if (all || is_held(slots[i]) || !(busy & process_bit(i)) || (stop & process_bit(i)))
            look_for_hold(i);
        check_start_time(i, now);
    }
}

}  // namespace

void start_children(int parent_pid, int count) {
    engine_pid = parent_pid;
    // Children open the parent's shared objects by name: without them the
    // engine runs as one process.
    if (!shared_objects_named()) count = 1;
    threads_asked = count;
    if (count > 1) platform::watch_children();
    const u32 now = platform::tick_ms();
    for (int i = 1; i < SplitPointCount; ++i) {
        u32 wait_ms;
        if (i >= count)
            enter(i, State::Empty);
        else if (start_due(slots[i], now, wait_ms))
            start(i);
        else
            enter(i, State::Lost);  // started when due (replace_lost_children)
    }
}

void stop_children() {
    // Ends and stops that came meanwhile count as what they are (a child
    // stopped before it ran sets its slot's pace, which the restart keeps).
    watch_children();
    for (int i = 1; i < SplitPointCount; ++i) {
        if (has_process(slots[i])) {
            see_in_loop(i);
            platform::kill_and_reap(slots[i].pid);
        }
        enter(i, State::Empty);
    }
    platform::child_event_pending();  // the ends just caused are no news
    reset_split_points();
}

bool watch_children() {
    for (int i = 1; i < SplitPointCount; ++i)
        if (check_slot(i)) release_locks_of(i);
    return split_points_untrusted;
}

int replace_lost_children() {
    if (split_points_untrusted) reset_split_points_when_idle();
    retire_stand_ins();
    const u32 now = platform::tick_ms();
    int next_ms = -1;
    for (int i = 1; i < SplitPointCount; ++i) {
        u32 wait_ms;
        if (slots[i].state != State::Lost) continue;
        if (start_due(slots[i], now, wait_ms))
            start(i);
        else if (next_ms < 0 || int(wait_ms) < next_ms)
            next_ms = int(wait_ms);
    }
    return next_ms;
}

void ready_children_for_search() {
    if (platform::child_event_pending()) watch_children();
    look_at_children(true);
    replace_lost_children();
}

bool look_after_children() {
    if (platform::child_event_pending()) watch_children();
    if (platform::tick_ms() - last_look_ms >= LookEveryMs) look_at_children(false);
    return split_points_untrusted;
}

bool lock_holder_lost(int holder, u32 waited_ms) {
    // A word that names no child of ours (written by something else, or
    // left by a child already reaped) has no holder that could ever
    // release it.
    if (holder < 1 || holder >= SplitPointCount || !has_process(slots[holder])) return true;
    if (check_slot(holder)) return true;
    if (waited_ms <= u32(LockPatienceMs)) return false;
    // A child that a debugger holds is not killed, except here: the lock it
    // holds would keep the search from going on, and its half-made change
    // from being trusted.
    const bool held = platform::child_held(slots[holder].pid);
    platform::kill_and_reap(slots[holder].pid);
    lose(holder,
         held ? "held by a debugger while it held a split point's lock"
              : "frozen: it held a split point's lock too long",
         false);
    return true;
}

void wait_for_idle_children() {
    const u32 start = platform::tick_ms();
    for (;;) {
        const u64 busy = shared_read(shared->busy_mask) & ~process_bit(0) &
                         ~shared_read(shared->missing_mask) & ~held_children();
        if (!busy || platform::tick_ms() - start > u32(LockPatienceMs)) return;
        if (platform::child_event_pending()) watch_children();
        spin_pause();
    }
}

u64 children_with_processes() {
    u64 m = 0;
    for (int i = 1; i < SplitPointCount; ++i)
        if (has_process(slots[i])) m |= process_bit(i);
    return m;
}

void adopt_child(int index, int pid) {
    slots[index] = ChildSlot{};
    slots[index].pid = pid;
    enter(index, State::Running);
}

void child_loop() {
    process_count = shared->process_count;
    split_point_poll_hook = child_poll;
    // The settings the parent holds, before this child takes any part.
    take_up_settings();
    // From now on this child takes part: the children above it may wait for
    // it to find work.
    atomic_and(shared->missing_mask, ~process_bit(process_index));
    for (;;) child_poll();
}
