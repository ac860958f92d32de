// The time plan and the stop rules.
//
// The tree check only enforces the hard limit and reads waiting input; the
// root check, after each completed iteration, judges from the iteration's
// stability whether another one is worth starting. A stop leaves the search
// through the root driver's abort point.
#include "engine/time_control.h"

#include <algorithm>
#include <cstdio>

#include "engine/output.h"
#include "engine/search_state.h"
#include "engine/session.h"
#include "engine/uci.h"
#include "parallel/children.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"

std::jmp_buf root_abort;

namespace {

void abandon_search() {
    stop_requested = true;
    std::longjmp(root_abort, 1);
}

// The first duty of both checks: carry out every waiting line (stop, ponderhit,
// isready, options that need no restart) until the search is told to stop.
void read_waiting_input() {
    while (!stop_requested && input_waiting()) command_step();
}

// Nodes until the next tree time check. Never more than 16384, and about
// every 4 ms of search at the speed measured so far, so that input is read
// promptly whatever the position. When the hard limit is near, a quarter of
// the time left: the check that sees the limit passed comes soon after it,
// well within the part of the clock the plan keeps back. The checks only
// read the clock and the input, so a search that no limit stops visits the
// same nodes whatever their frequency.
void plan_next_time_check(int elapsed) {
    const u64 per_ms = node_count / u64(elapsed > 0 ? elapsed : 1) + 1;
    u64 interval = per_ms * 4;
    if (!time_plan.untimed) {
        const int left = time_plan.hard_limit - elapsed;
        if (left < 16) interval = per_ms * u64(left > 1 ? left : 1) / 4;
    }
    if (node_checks.node_limit) {
        const u64 all = nodes_of_all_processes();
        const u64 left = node_checks.node_limit > all ? node_checks.node_limit - all : 0;
        if (interval > left) interval = left;
    }
    node_checks.time_check_interval = interval < 64 ? 64 : interval > 16384 ? 16384 : interval;
}

void write_pending_info(u32 now) {
    if (output_enabled && now - search_run.start_time > 5000 &&
        now - search_run.last_info_time > 1000) {
        search_run.last_info_time = now;
        if (search_run.pending_info[0]) {
            std::fputs(search_run.pending_info, stdout);
            search_run.pending_info[0] = 0;
            std::fflush(stdout);
        }
    }
}

}  // namespace

TimePlan plan_time(int time, int inc, int movestogo, int ply50) {
    TimePlan plan;
    plan.untimed = false;
    // A negative increment counts as none: the budget it leaves can fall
    // below what 32 bits hold, and the hard limit would wrap to a huge one.
    if (inc < 0) inc = 0;
    int mtg = movestogo ? std::max(movestogo - 1, 1) : 0;
    time -= std::min(time / 2, 1000);
    if (time < 0) time = 0;
    int cap = 29;
    if (!movestogo) {
        mtg = 29;
        // Near the fifty-move horizon more moves are planned; from 100 on the
        // plan stays at 29 moves.
        const int p = std::min(ply50, 100);
        if (p > 40) mtg = cap = 29 + std::min(p - 40, (100 - p) / 2);
    }
    const int moves = std::max(std::min(mtg, cap), 1);
    // The increment sum is taken in 64 bits: a huge increment must not wrap.
    const long long budget = (long long)time + (long long)inc * moves;
    plan.hard_limit = int(budget / std::min(moves, 3) < time ? budget / std::min(moves, 3) : time);
    const int per_move = int(budget / moves < time ? budget / moves : time);
    plan.target_time = std::min(time, int((long long)per_move * 120 / 100));
    if (search_options.ponder) plan.target_time = int((long long)plan.target_time * 120 / 100);
    return plan;
}

TimePlan plan_for(const SearchRequest& r, int side, int ply50) {
    TimePlan plan = plan_time(r.time[side], r.inc[side], r.movestogo, ply50);
    // Move Overhead: the clock loses that much on every move beyond the
    // engine's own time. The plan is made for the time left without it, and
    // the search ends that much before the plan of the whole clock would
    // end it, so that its answer arrives when that plan's would have. It
    // never makes a search longer.
    if (const int overhead = search_options.move_overhead; overhead > 0 && r.time_given[side]) {
        const int latest = plan.hard_limit - overhead;
        plan = plan_time(std::max(r.time[side] - overhead, 0), r.inc[side], r.movestogo, ply50);
        plan.hard_limit = std::max(std::min(plan.hard_limit, latest), 0);
        plan.target_time = std::min(plan.target_time, plan.hard_limit);
    }
    // The time rules apply when a clock was given, unless the client asked
    // for analysis or pondering; then they wait for stop or ponderhit.
    plan.untimed = !r.clock_given || r.infinite || r.ponder;
    // A move time within the clock is searched in full; one beyond what the
    // clock allows gives way to the clock plan.
    if (r.movetime_given && (!r.time_given[side] || r.movetime <= plan.hard_limit)) {
        plan.movetime = true;
        plan.hard_limit = r.movetime;
        plan.target_time = r.movetime > 20000000 ? 2000000000 : r.movetime * 100;
    }
    return plan;
}

bool time_to_stop(const IterationStatus& s, int elapsed, bool in_tree) {
    // The percentages are taken in 64 bits: with a long move time the target
    // is a hundred times that time, and 70 times it no longer fits in 32 bits.
    const long long t = elapsed, target = time_plan.target_time;
    if (time_plan.untimed) return false;
    if (t > time_plan.hard_limit) return true;
    if (in_tree) return false;
    if (2 * t > time_plan.hard_limit && !time_plan.movetime) return true;
    if (s.score_dropped) return false;
    if (t > target) return true;
    if (s.best_changed || s.root_failed_low) return false;
    if (100 * t > 70 * target) return true;
    if (!s.best_stable) return false;
    if (100 * t > 60 * target) return true;
    if (s.singular < 1) return false;
    if (100 * t > 30 * target) return true;
    if (s.singular < 2) return false;
    return 100 * t > 20 * target;
}

namespace {

// A stop that arrived, or the node limit reached, ends the search at once.
void abandon_if_stopped() {
    if (stop_requested ||
        (node_checks.node_limit && nodes_of_all_processes() >= node_checks.node_limit))
        abandon_search();
}

}  // namespace

void tree_time_check() {
    read_waiting_input();
    // A child that ended or stopped is reaped and reported at once; when it
    // held the lock of an active split point, the search in hand ends. One
    // that a debugger holds is noticed here too.
    if (look_after_children()) stop_requested = true;
    abandon_if_stopped();
    const u32 now = platform::tick_ms();
    const int elapsed = int(now - search_run.start_time);
    write_pending_info(now);
    // Whole milliseconds rounded up: the search stops as soon as it is past
    // the hard limit, not up to two ticks later, which counts when the clock
    // holds only a few milliseconds.
    const int judged =
        time_plan.untimed ? elapsed : int((platform::tick_us() - search_run.start_us + 999) / 1000);
    if (time_to_stop(search_run.status, judged, true)) abandon_search();
    plan_next_time_check(elapsed);
}

void root_time_check() {
    const int elapsed = root_memory.last_iter_time;
    read_waiting_input();
    abandon_if_stopped();
    write_pending_info(platform::tick_ms());
    if (time_to_stop(search_run.status, elapsed, false)) abandon_search();
}

void start_search_clock() {
    search_run.start_time = search_run.last_info_time = platform::tick_ms();
    search_run.start_us = platform::tick_us();
    search_run.clock_started = true;
}
