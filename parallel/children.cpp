// Starting, watching, replacing and ending the child processes.
#include "parallel/children.h"

#include <cstdio>
#include <cstring>

#include "parallel/atomics.h"
#include "parallel/split_point.h"
#include "parallel/split_search.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "search/control.h"

bool split_points_untrusted;

namespace {

struct ChildSlot {
    int pid;             // 0: no process in the slot
    bool lost;           // its process is gone and a new one is due
    int start_failures;  // ends of its own in a row before it ever joined the searches
    bool no_retry;       // not started again: it would only fail the same way
};
// A child that keeps ending by itself during its start-up (it cannot open
// the shared objects, say) is given up after this many tries. One killed or
// stopped from outside is always started again.
constexpr int MaxStartFailures = 3;
ChildSlot slots[SplitPointCount];
int engine_pid;  // names the objects the children open

u64 bit_of(int p) {
    return u64(1) << p;
}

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
    atomic_or(shared->missing_mask, bit_of(i));
    atomic_and(shared->busy_mask, ~bit_of(i));
    atomic_and(shared->stop_mask, ~bit_of(i));
    const int pid = platform::spawn_child(engine_pid, i);
    slots[i].pid = pid > 0 ? pid : 0;
    return pid > 0 ? 0 : -pid;
}

// Child i's process is gone (reaped). It takes no part until a new one has
// started in its slot.
void lose_child(int i, const char* cause, bool by_itself) {
    ChildSlot& slot = slots[i];
    const bool was_starting = shared_read(shared->missing_mask) & bit_of(i);
    slot.pid = 0;
    slot.lost = true;
    if (!was_starting)
        slot.start_failures = 0;
    else if (by_itself)
        ++slot.start_failures;
    slot.no_retry = slot.start_failures >= MaxStartFailures;
    atomic_or(shared->missing_mask, bit_of(i));
    // A dead process consumes no stop request and ends no search of its own.
    atomic_and(shared->busy_mask, ~bit_of(i));
    atomic_and(shared->stop_mask, ~bit_of(i));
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

// After a search whose split points could not be trusted, every split
// point and mask starts again from zero, as after a restart. A child still
// busy with a stale move would post its result into a split point that may
// have been opened anew, so the reset waits until every child is idle (they
// were told to stop when the split points were closed); one that does not
// get there is taken for lost.
void reset_split_points_when_idle() {
    const u32 start = platform::tick_ms();
    for (;;) {
        const u64 busy = shared_read(shared->busy_mask) & ~u64(1);
        if (!busy) break;
        for (u64 m = busy; m; m &= m - 1) check_slot(lsb(m));
        if (platform::tick_ms() - start > u32(LockPatienceMs)) {
            for (u64 m = shared_read(shared->busy_mask) & ~u64(1); m; m &= m - 1) {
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
    const u64 missing = shared_read(shared->missing_mask);
    reset_split_points();
    shared_write(shared->missing_mask, missing);
    split_points_untrusted = false;
}

}  // namespace

void start_children(int parent_pid, int count) {
    engine_pid = parent_pid;
    // Children open the parent's shared objects by name: without them the
    // engine runs as one process.
    if (!shared_block_named()) count = 1;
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
    replace_lost_children();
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
            platform::kill_and_reap(slots[holder].pid);
            lose_child(holder, "frozen: it held a split point's lock too long", false);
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

void adopt_child(int index, int pid) {
    slots[index] = ChildSlot{pid, false, 0, false};
    count_processes();
}

void child_loop() {
    process_count = shared->process_count;
    split_point_poll_hook = child_poll;
    // From now on this child takes part: the children above it may wait for
    // it to find work.
    atomic_and(shared->missing_mask, ~bit_of(process_index));
    for (;;) child_poll();
}
