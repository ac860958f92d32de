// The go command: its words as a request, the start every search shares,
// and the stop and ponderhit that end a search or release its answer.
#include "engine/go.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/castling.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/search_state.h"
#include "engine/time_control.h"
#include "engine/words.h"
#include "parallel/children.h"
#include "parallel/search_span.h"
#include "parallel/shared_settings.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/tb_probe.h"

namespace {

// A go value (milliseconds, plies, nodes, moves) within +-10^9, where the
// time plan's sums stay inside 32 bits.
int go_number(Word w) {
    constexpr long long Limit = 1000000000;
    const long long v = parse_number(w);
    return int(v < -Limit ? -Limit : v > Limit ? Limit : v);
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

}  // namespace

GoParse parse_go(const char* line) {
    GoParse out{};
    SearchRequest& r = out.request;
    const char* p = line;
    next_word(p);  // "go"
    for (Word w = next_word(p); w;) {
        if (w.is("searchmoves")) {
            r.searchmoves_given = true;
            // A word that starts with a square continues the list; one that
            // is no move text (say e2e9) is left out with a note: converted
            // anyway, its squares would spill into another move's bits.
            for (w = next_word(p); w.length >= 2 && w.text[0] >= 'a' && w.text[0] <= 'h' &&
                                   w.text[1] >= '1' && w.text[1] <= '8';
                 w = next_word(p)) {
                char text[8] = {0};
                if (is_move_text(w.text, std::size_t(w.length))) {
                    std::memcpy(text, w.text, std::size_t(w.length));
                    if (r.searchmoves_count < MaxSearchMoves)
                        r.searchmoves[r.searchmoves_count++] = text_to_move(text);
                } else if (out.ignored_count < GoParse::MaxIgnored) {
                    out.ignored[out.ignored_count++] = w;
                } else {
                    ++out.more_ignored;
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
            r.infinite = true;
        } else if (w.is("ponder")) {
            r.ponder = true;
        } else if (w.is("wtime") || w.is("btime") || w.is("winc") || w.is("binc") ||
                   w.is("movestogo") || w.is("movetime") || w.is("depth") || w.is("nodes") ||
                   w.is("mate")) {
            const int n = go_number(next_word(p));
            if (w.is("wtime")) {
                r.time[White] = n;
                r.time_given[White] = r.clock_given = true;
            } else if (w.is("btime")) {
                r.time[Black] = n;
                r.time_given[Black] = r.clock_given = true;
            } else if (w.is("winc")) {
                r.inc[White] = n;
                r.clock_given = true;
            } else if (w.is("binc")) {
                r.inc[Black] = n;
                r.clock_given = true;
            } else if (w.is("movestogo")) {
                r.movestogo = n;
                r.clock_given = true;
            } else if (w.is("movetime")) {
                r.movetime = std::max(n, 0);
                r.movetime_given = r.clock_given = true;
            } else if (w.is("depth")) {
                const int limit = n < 1 ? 4 : n > 63 ? 128 : 2 * n + 2;
                if (limit < r.depth_limit) r.depth_limit = limit;
                r.bounded = true;
            } else if (w.is("nodes")) {
                r.node_limit = u64(n < 1 ? 1 : n);
                r.bounded = true;
            } else {
                r.mate_limit = n < 1 ? 1 : n > 32 ? 32 : n;
                const int limit = 2 * (2 * r.mate_limit - 1) + 2;
                if (limit < r.depth_limit) r.depth_limit = limit;
                r.bounded = true;
            }
        }
        w = next_word(p);
    }
    return out;
}

void go_command(const char* line) {
    GoParse go = parse_go(line);
    for (int i = 0; i < go.ignored_count; ++i) {
        const Word w = go.ignored[i];
        std::printf("info string searchmoves: %.*s is no move, ignored\n",
                    w.length < 16 ? w.length : 16, w.text);
    }
    if (go.more_ignored)
        std::printf("info string searchmoves: %d more words that are no moves ignored\n",
                    go.more_ignored);
    // A search with a clock reports one line; analysis uses the option value.
    go.request.multipv = go.request.clock_given ? 1 : search_options.multipv;
    start_search(go.request);
}

void start_search(const SearchRequest& request) {
    start_search(request, run_root_driver, tree_time_check);
}

void start_search(const SearchRequest& request, void (*driver)(), void (*time_check)()) {
    // Moving tables to huge pages would compete with the search for memory
    // and hold pages it touches; it waits until the engine is idle again.
    platform::hold_huge_page_work();
    // The request becomes the search in hand, with its time plan and a run
    // state of its own.
    search_request = request;
    time_plan = plan_for(request, cur->turn, cur->ply50);
    search_run = SearchRun{
        .wait_for_stop =
            request.infinite || request.ponder || !(request.clock_given || request.bounded),
    };
    stop_requested = false;
    start_search_clock();

    if (!position_valid) {
        say_no_position();
        std::printf("bestmove (none)\n");
        std::fflush(stdout);
        return;
    }
    // The tree's counters from zero; the first tree time check comes soon
    // (sooner on a nearly empty clock), and from then on its interval follows
    // the measured speed and the time left. The children take the node limit
    // from the shared block.
    node_count = 0;
    reset_tb_hits();
    node_checks = NodeChecks{
        .time_check_interval = !time_plan.untimed && time_plan.hard_limit < 16 ? 256u : 2048u,
        .node_limit = request.node_limit,
    };
    tree_time_check_hook = time_check;
    // Every process castles as the game does: the castling squares of a
    // new game reach the children before they join anything of this search.
    if (!(shared_settings().castling == castling_squares))
        change_settings([](SharedSettings& s) { s.castling = castling_squares; });
    ready_children_for_search();
    begin_shared_search(request.node_limit);
    driver();
}

void ponderhit_command() {
    bool s = stop_requested;
    if (searching && !root_moves[1]) s = true;
    // From now on the search ends as an ordinary go would: by the clock, or
    // without a clock by its depth, nodes or mate limit (with neither, now).
    time_plan.untimed = !search_request.clock_given && search_request.bounded;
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

void flush_owed_bestmove() {
    if (searching) return;
    search_run.wait_for_stop = false;
    if (!search_run.bestmove_owed) return;
    search_run.bestmove_owed = false;
    send_bestmove();
}
