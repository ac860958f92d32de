// Starting, watching, replacing and ending the child processes.
#include "parallel/children.h"

#include <cstdio>
#include <cstring>

#include "parallel/atomics.h"
#include "parallel/shared_settings.h"
#include "parallel/split_point.h"
#include "parallel/split_search.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "search/control.h"

bool split_points_untrusted;

namespace {

struct ChildSlot {
    int pid;              // 0: no process in the slot
    bool lost;            // its process is gone and a new one is due
    int start_failures;   // ends of its own in a row before it ever joined the searches
    bool no_retry;        // not started again: it would only fail the same way
    u32 started_ms;       // when its process was started
    bool held;            // a debugger holds it
    bool marked_missing;  // held after it entered its loop: marked missing for the hold
    bool held_noted;      // the hold was reported (once for the life of the process)
    int stand_in;         // the slot of the child that searches in its place while it is held
    int stands_in_for;    // in a stand-in's slot: the held child's index (0: an ordinary child)
};
// A child that keeps ending by itself during its start-up (it cannot open
// the shared objects, say) is given up after this many tries. One killed or
// stopped from outside is always started again.
constexpr int MaxStartFailures = 3;
// A child that has not entered its loop this long after its start (and is
// not held by a debugger) is taken for lost like any other: its start-up
// takes a fraction of a second.
constexpr u32 StartPatienceMs = 20000;
// How often a search looks for children that a debugger holds.
constexpr u32 LookEveryMs = 100;
u32 last_look_ms;
ChildSlot slots[SplitPointCount];
int engine_pid;     // names the objects the children open
int threads_asked;  // the processes the engine was asked for: children 1 .. threads_asked - 1

// Engine processes taking part: the parent and every child with a process.
void count_processes() {
    int n = 1;
    for (int i = 1; i < SplitPointCount; ++i) n += slots[i].pid != 0;
    process_count = n;
    split_point_poll_hook = n > 1 ? parent_poll : nullptr;
}

void note(const char* format, int index, const char* text) {
    std::printf(format, index, text);
    std::fflush(stdout);
}

// Starts child i; returns 0, or the system's error number when it cannot be.
int spawn(int i) {
    // Missing until it enters its loop: nobody waits for it meanwhile. Its
    // predecessor in the slot may have died with its busy or stop bit set.
    atomic_or(shared->missing_mask, process_bit(i));
    atomic_and(shared->busy_mask, ~process_bit(i));
    atomic_and(shared->stop_mask, ~process_bit(i));
    const int pid = platform::spawn_child(engine_pid, i);
    slots[i].pid = pid > 0 ? pid : 0;
    slots[i].started_ms = platform::tick_ms();
    slots[i].held = slots[i].marked_missing = slots[i].held_noted = false;
    return pid > 0 ? 0 : -pid;
}

// Child i's process is gone (reaped). It takes no part until a new one has
// started in its slot.
void lose_child(int i, const char* cause, bool by_itself) {
    ChildSlot& slot = slots[i];
    const bool was_starting =
        (shared_read(shared->missing_mask) & process_bit(i)) && !slot.marked_missing;
    slot.pid = 0;
    slot.lost = true;
    // A stand-in of it retires with the next search.
    slot.held = slot.marked_missing = slot.held_noted = false;
    if (!was_starting)
        slot.start_failures = 0;
    else if (by_itself)
        ++slot.start_failures;
    slot.no_retry = slot.start_failures >= MaxStartFailures;
    atomic_or(shared->missing_mask, process_bit(i));
    // A dead process consumes no stop request and ends no search of its own.
    atomic_and(shared->busy_mask, ~process_bit(i));
    atomic_and(shared->stop_mask, ~process_bit(i));
    if (slot.no_retry)
        note("info string child %d lost during its start-up: %s; not started again\n", i, cause);
    else if (was_starting)
        note("info string child %d lost during its start-up: %s\n", i, cause);
    else
        note("info string child %d lost: %s\n", i, cause);
    count_processes();
}

// Looks at child i; true when it is lost (and now reaped).
bool check_slot(int i) {
    if (!slots[i].pid) return false;
    platform::ChildEnd end{};
    const platform::ChildState state = platform::check_child(slots[i].pid, end);
    if (state == platform::ChildState::Running) return false;
    // A stopped child still lives and may be continued, but not trusted:
    // it may hold a lock, and the children above it wait for it.
    if (state == platform::ChildState::Stopped) platform::kill_and_reap(slots[i].pid);
    lose_child(i, end.cause, end.by_itself);
    return true;
}

// Frees the locks a lost child held. A split point that is active may have
// been left half-changed by it; its search cannot be trusted.
void free_locks_of(int i) {
    for (SplitPoint& sp : shared->split_points) {
        if (shared_read(sp.lock) != lock_word(i)) continue;
        if (shared_read(sp.active)) split_points_untrusted = true;
        compare_exchange(sp.lock, lock_word(i), 0);
    }
}

// The children a debugger holds, as a process mask.
u64 held_children() {
    u64 m = 0;
    for (int i = 1; i < SplitPointCount; ++i)
        if (slots[i].held) m |= process_bit(i);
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
                if (slots[i].pid) {
                    platform::kill_and_reap(slots[i].pid);
                    lose_child(i, "frozen: it did not stop its search", false);
                }
            }
            break;
        }
        platform::sleep_ms(1);
    }
    // A child that a debugger holds in the middle of a move stays busy
    // with it, and told to stop: when it is let go it drops that move at
    // its next poll instead of posting it into a split point opened anew.
    const u64 missing = shared_read(shared->missing_mask);
    const u64 held_busy = shared_read(shared->busy_mask) & held_children();
    reset_split_points();
    shared_write(shared->missing_mask, missing);
    atomic_or(shared->busy_mask, held_busy);
    atomic_or(shared->stop_mask, held_busy);
    split_points_untrusted = false;
}

// While child i is held, a child with a spare index searches in its place,
// so that the engine keeps the number of processes it was asked for (each
// of them makes nodes; the held one makes none). There is no spare index
// with 64 processes.
void start_stand_in(int i) {
    if (i >= threads_asked || slots[i].stand_in) return;
    for (int j = threads_asked; j < SplitPointCount; ++j) {
        ChildSlot& spare = slots[j];
        if (spare.pid || spare.lost) continue;
        spare = ChildSlot{};
        if (spawn(j)) return;
        spare.stands_in_for = i;
        slots[i].stand_in = j;
        count_processes();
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
        if (!i || slots[i].held) continue;
        if (slot.pid) {
            if (shared_read(shared->busy_mask) & process_bit(j)) continue;
            platform::kill_and_reap(slot.pid);
            free_locks_of(j);
            atomic_and(shared->stop_mask, ~process_bit(j));
        }
        // An empty slot is missing: a stand-in above this one must not
        // wait for it.
        atomic_or(shared->missing_mask, process_bit(j));
        slot = ChildSlot{};
        slots[i].stand_in = 0;
    }
    count_processes();
}

// Looks at child i for a debugger's hold. A held child that had entered
// its loop is marked missing, so that the children above it no longer wait
// for it to find work (one still starting is missing already), and a
// stand-in searches in its place. It keeps its process and takes part again
// once the debugger lets it go. The first hold is reported once.
void look_for_hold(int i) {
    ChildSlot& slot = slots[i];
    if (!slot.pid) return;
    const bool held = platform::child_held(slot.pid);
    if (held && !slot.held) {
        slot.held = true;
        // Read after the hold was seen: a held child cannot clear its bit.
        slot.marked_missing = !(shared_read(shared->missing_mask) & process_bit(i));
        if (slot.marked_missing) atomic_or(shared->missing_mask, process_bit(i));
        start_stand_in(i);
        if (!slot.held_noted) {
            slot.held_noted = true;
            if (slot.stand_in)
                std::printf(
                    "info string child %d is held by a debugger: child %d searches in its "
                    "place until it is let go\n",
                    i, slot.stand_in);
            else
                std::printf(
                    "info string child %d is held by a debugger: the others search "
                    "without it until it is let go\n",
                    i);
            std::fflush(stdout);
        }
    } else if (!held && slot.held) {
        // Its stand-in goes between searches (retire_stand_ins). One held
        // during its start-up clears its bit itself when it enters its loop.
        slot.held = false;
        if (slot.marked_missing)
            atomic_and(shared->missing_mask, ~process_bit(i));
        else
            slot.started_ms = platform::tick_ms();  // its start-up goes on from here
        slot.marked_missing = false;
    }
}

// A child that has not entered its loop in time is lost, unless a debugger
// holds it (then it is looked at again once let go).
void check_start_time(int i, u32 now) {
    ChildSlot& slot = slots[i];
    if (!slot.pid || slot.held || !(shared_read(shared->missing_mask) & process_bit(i))) return;
    // (Signed: the look may have started just before the child did.)
    if (i32(now - slot.started_ms) <= i32(StartPatienceMs) || platform::child_held(slot.pid))
        return;
    platform::kill_and_reap(slot.pid);
    lose_child(i, "it did not finish its start-up in time", true);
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
        if (!slots[i].pid) continue;
        if (all || slots[i].held || !(busy & process_bit(i)) || (stop & process_bit(i)))
            look_for_hold(i);
        check_start_time(i, now);
    }
}

}  // namespace

void start_children(int parent_pid, int count) {
    engine_pid = parent_pid;
    // Children open the parent's shared objects by name: without them the
    // engine runs as one process.
    if (!shared_block_named()) count = 1;
    threads_asked = count;
    if (count > 1) platform::watch_children();
    for (int i = 1; i < count && i < SplitPointCount; ++i) {
        slots[i] = ChildSlot{};
        if (const int error = spawn(i)) {
            std::printf("Error %d\n", error);
            std::fflush(stdout);
        }
    }
    count_processes();
}

void stop_children() {
    for (ChildSlot& slot : slots) {
        if (slot.pid) platform::kill_and_reap(slot.pid);
        slot = ChildSlot{};
    }
    platform::child_event_pending();  // the ends just caused are no news
    count_processes();
    reset_split_points();
    split_points_untrusted = false;
}

bool watch_children() {
    for (int i = 1; i < SplitPointCount; ++i)
        if (check_slot(i)) free_locks_of(i);
    return split_points_untrusted;
}

void replace_lost_children() {
    if (split_points_untrusted) reset_split_points_when_idle();
    retire_stand_ins();
    for (int i = 1; i < SplitPointCount; ++i) {
        ChildSlot& slot = slots[i];
        if (!slot.lost || slot.no_retry) continue;
        slot.lost = false;
        if (const int error = spawn(i)) {
            slot.no_retry = true;
            std::printf("info string child %d could not be started again (error %d: %s)\n", i,
                        error, platform::error_text(error));
            std::fflush(stdout);
        }
    }
    count_processes();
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

void parent_lock(SplitPoint& sp) {
    const i32 mine = lock_word(process_index);
    if (compare_exchange(sp.lock, 0, mine)) return;
    const u64 start = platform::tick_us();
    u64 next_look = start + 1000;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            spin_pause();
            if (!shared_read(sp.lock) && compare_exchange(sp.lock, 0, mine)) return;
        }
        const u64 now = platform::tick_us();
        if (now < next_look) continue;
        next_look = now + 1000;
        // Who holds it: a word that names no child of ours (written by
        // something else, or left by a child already reaped) has no holder
        // that could ever release it.
        const i32 word = shared_read(sp.lock);
        if (!word) continue;
        const int holder = word - 1;
        bool lost = holder < 1 || holder >= SplitPointCount || !slots[holder].pid;
        if (!lost) lost = check_slot(holder);
        if (!lost && now - start > u64(LockPatienceMs) * 1000) {
            // A child that a debugger holds is not killed, except here: the
            // lock it holds would keep the search from going on, and its
            // half-made change from being trusted.
            const bool held = platform::child_held(slots[holder].pid);
            platform::kill_and_reap(slots[holder].pid);
            lose_child(holder,
                       held ? "held by a debugger while it held a split point's lock"
                            : "frozen: it held a split point's lock too long",
                       false);
            lost = true;
        }
        if (lost) {
            if (!compare_exchange(sp.lock, word, mine)) continue;  // it changed hands meanwhile
            split_points_untrusted = true;
            return;
        }
        // The engine keeps answering while it waits: the time check reads
        // waiting commands and may end the search through its abort point
        // (no lock is held here). Not once the search is being ended.
        if (searching && !stop_requested && tree_time_check_hook) tree_time_check_hook();
    }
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
        if (slots[i].pid) m |= process_bit(i);
    return m;
}

void adopt_child(int index, int pid) {
    slots[index] = ChildSlot{};
    slots[index].pid = pid;
    slots[index].started_ms = platform::tick_ms();
    count_processes();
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
