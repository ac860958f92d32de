// The go command, the time plan and the stop rules.
//
// The tree check only enforces the hard limit and reads waiting input; the
// root check, after each completed iteration, judges from the iteration's
// stability whether another one is worth starting. A stop leaves the search
// through the root driver's abort point.
#include "engine/go.h"

#include <cstdio>
#include <cstring>

#include "engine/output.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/search_state.h"
#include "engine/uci.h"
#include "engine/words.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "search/control.h"
#include "search/search.h"

std::jmp_buf root_abort;

namespace {

int min(int a, int b) {
    return a < b ? a : b;
}
int max(int a, int b) {
    return a > b ? a : b;
}

// A go value (milliseconds, plies, nodes, moves) within +-10^9, where the
// time plan's sums stay inside 32 bits.
int go_number(Word w) {
    constexpr long long Limit = 1000000000;
    const long long v = parse_number(w);
    return int(v < -Limit ? -Limit : v > Limit ? Limit : v);
}

void abandon_search() {
    stop_requested = true;
    std::longjmp(root_abort, 1);
}

// The first duty of both checks: carry out every waiting line (stop, ponderhit,
// isready, options that need no restart) until the search is told to stop.
void read_waiting_input() {
    while (!stop_requested && input_waiting()) command_step();
}

// A stop or ponderhit while no search runs: the closing info line, and the
// bestmove only when an infinite or ponder search that ended by itself still
// owes it (a GUI would take a second one as the answer to its next go).
void answer_idle_stop() {
    if (search_run.bestmove_owed)
        flush_owed_bestmove();
    else
        send_info_nodes();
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
    if (!time_plan.infinite) {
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

void plan_time(int time, int inc, int movestogo, int ply50) {
    // A negative increment counts as none: the budget it leaves can fall
    // below what 32 bits hold, and the hard limit would wrap to a huge one.
    if (inc < 0) inc = 0;
    int mtg = movestogo ? max(movestogo - 1, 1) : 0;
    time -= min(time / 2, 1000);
    if (time < 0) time = 0;
    int cap = 29;
    if (!movestogo) {
        mtg = 29;
        // Near the fifty-move horizon more moves are planned; from 100 on the
        // plan stays at 29 moves.
        const int p = min(ply50, 100);
        if (p > 40) mtg = cap = 29 + min(p - 40, (100 - p) / 2);
    }
    const int moves = max(min(mtg, cap), 1);
    // The increment sum is taken in 64 bits: a huge increment must not wrap.
    const long long budget = (long long)time + (long long)inc * moves;
    time_plan.hard_limit = int(budget / min(moves, 3) < time ? budget / min(moves, 3) : time);
    const int per_move = int(budget / moves < time ? budget / moves : time);
    time_plan.target_time = min(time, int((long long)per_move * 120 / 100));
    if (search_options.ponder)
        time_plan.target_time = int((long long)time_plan.target_time * 120 / 100);
}

bool time_to_stop(const IterationStatus& s, int elapsed, bool in_tree) {
    // The percentages are taken in 64 bits: with a long move time the target
    // is a hundred times that time, and 70 times it no longer fits in 32 bits.
    const long long t = elapsed, target = time_plan.target_time;
    if (time_plan.infinite) return false;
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
    // held the lock of an active split point, the search in hand ends.
    if (platform::child_event_pending() && watch_children()) stop_requested = true;
    abandon_if_stopped();
    const u32 now = platform::tick_ms();
    const int elapsed = int(now - search_run.start_time);
    write_pending_info(now);
    // Whole milliseconds rounded up: the search stops as soon as it is past
    // the hard limit, not up to two ticks later, which counts when the clock
    // holds only a few milliseconds.
    const int judged = time_plan.infinite
                           ? elapsed
                           : int((platform::tick_us() - search_run.start_us + 999) / 1000);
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

void go_command(const char* line) {
    // Moving tables to huge pages would compete with the search for memory
    // and hold pages it touches; it waits until the engine is idle again.
    platform::hold_huge_page_work();
    search_request.depth_limit = 128;
    time_plan.infinite = true;
    time_plan.movetime = false;
    search_request.searchmoves_given = false;
    search_request.searchmoves_count = 0;
    time_plan.hard_limit = time_plan.target_time = 0;
    stop_requested = false;
    search_run.bestmove_owed = false;
    search_request.bounded = false;
    node_checks.node_limit = 0;
    search_request.mate_limit = 0;
    search_request.clock_given = false;
    int wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = 0, movetime = 0;
    bool ponder = false, infinite_word = false, wtime_given = false, btime_given = false;

    const char* p = line;
    next_word(p);  // "go"
    for (Word w = next_word(p); w;) {
        if (w.is("searchmoves")) {
            if (!search_request.searchmoves_given)
                std::memset(search_request.searchmoves, 0, sizeof(search_request.searchmoves));
            search_request.searchmoves_given = true;
            // A word that starts with a square continues the list; one that
            // is no move text (say e2e9) is left out with a note: converted
            // anyway, its squares would spill into another move's bits.
            for (w = next_word(p); w.length >= 2 && w.text[0] >= 'a' && w.text[0] <= 'h' &&
                                   w.text[1] >= '1' && w.text[1] <= '8';
                 w = next_word(p)) {
                char text[8] = {0};
                if (is_move_text(w.text, std::size_t(w.length))) {
                    std::memcpy(text, w.text, std::size_t(w.length));
                    if (search_request.searchmoves_count < 256)
                        search_request.searchmoves[search_request.searchmoves_count++] =
                            text_to_move(text);
                } else {
                    std::printf("info string searchmoves: %.*s is no move, ignored\n",
                                w.length < 16 ? w.length : 16, w.text);
                }
            }
            continue;  // the word that ended the list is read as a go word
        }
        // Every limit given applies together, in any order: the clock plan,
        // the move time, depth, nodes and mate; the first reached ends the
        // search. A negative move time counts as 0: a hundred times it
        // would not fit in 32 bits. A word that takes a value takes the next
        // word, whatever it is.
        if (w.is("infinite")) {
            infinite_word = true;
        } else if (w.is("ponder")) {
            ponder = true;
        } else if (w.is("wtime") || w.is("btime") || w.is("winc") || w.is("binc") ||
                   w.is("movestogo") || w.is("movetime") || w.is("depth") || w.is("nodes") ||
                   w.is("mate")) {
            const int n = go_number(next_word(p));
            if (w.is("wtime"))
                wtime = n, wtime_given = search_request.clock_given = true;
            else if (w.is("btime"))
                btime = n, btime_given = search_request.clock_given = true;
            else if (w.is("winc"))
                winc = n, search_request.clock_given = true;
            else if (w.is("binc"))
                binc = n, search_request.clock_given = true;
            else if (w.is("movestogo"))
                movestogo = n, search_request.clock_given = true;
            else if (w.is("movetime"))
                movetime = max(n, 0), time_plan.movetime = true, search_request.clock_given = true;
            else if (w.is("depth")) {
                const int limit = n < 1 ? 4 : n > 63 ? 128 : 2 * n + 2;
                if (limit < search_request.depth_limit) search_request.depth_limit = limit;
                search_request.bounded = true;
            } else if (w.is("nodes")) {
                node_checks.node_limit = u64(n < 1 ? 1 : n);
                search_request.bounded = true;
            } else {
                search_request.mate_limit = n < 1 ? 1 : n > 32 ? 32 : n;
                const int limit = 2 * (2 * search_request.mate_limit - 1) + 2;
                if (limit < search_request.depth_limit) search_request.depth_limit = limit;
                search_request.bounded = true;
            }
        }
        w = next_word(p);
    }
    // The time rules apply when a clock was given, unless the client asked
    // for analysis or pondering; then they wait for stop or ponderhit.
    time_plan.infinite = !search_request.clock_given || infinite_word || ponder;
    search_run.wait_for_stop =
        infinite_word || ponder || !(search_request.clock_given || search_request.bounded);

    const bool black = cur->turn == Black;
    plan_time(black ? btime : wtime, black ? binc : winc, movestogo, cur->ply50);
    const bool own_clock = black ? btime_given : wtime_given;
    // A move time within the clock is searched in full; one beyond what the
    // clock allows gives way to the clock plan.
    if (time_plan.movetime && (!own_clock || movetime <= time_plan.hard_limit)) {
        time_plan.hard_limit = movetime;
        time_plan.target_time = movetime > 20000000 ? 2000000000 : movetime * 100;
    } else {
        time_plan.movetime = false;
    }
    start_search_clock();
    search_run.pending_info[0] = 0;
    // A search with a clock reports one line; analysis uses the option value.
    search_run.multipv = search_request.clock_given ? 1 : search_options.multipv;

    if (!position_valid) {
        std::printf("info string no position is set: the last position command was refused\n");
        std::printf("bestmove (none)\n");
        std::fflush(stdout);
        return;
    }
    ready_children_for_search();
    searching = true;
    atomic_or(shared->busy_mask, u64(1));
    run_root_driver();
}

void ponderhit_command() {
    bool s = stop_requested;
    if (searching && !root_moves[1]) s = true;
    // From now on the search ends as an ordinary go would: by the clock, or
    // without a clock by its depth, nodes or mate limit (with neither, now).
    time_plan.infinite = !search_request.clock_given && search_request.bounded;
    search_run.wait_for_stop = false;
    stop_requested = s;
    if (searching && !search_run.status.score_dropped && !search_run.status.root_failed_low &&
        time_to_stop(search_run.saved_status, root_memory.last_iter_time, false))
        stop_requested = true;
    if (!searching) answer_idle_stop();
}

void stop_command() {
    search_run.wait_for_stop = false;
    stop_requested = true;
    if (!searching) answer_idle_stop();
}

void start_search_clock() {
    search_run.start_time = search_run.last_info_time = platform::tick_ms();
    search_run.start_us = platform::tick_us();
}

void flush_owed_bestmove() {
    if (searching) return;
    search_run.wait_for_stop = false;
    if (!search_run.bestmove_owed) return;
    search_run.bestmove_owed = false;
    send_bestmove();
}
