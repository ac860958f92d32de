// The epd test run.
//
// Each position is searched by a deepening of its own, with the full window
// at every depth, from the same starting state (no searchmoves, no node
// limit), so a position's time does not depend on what ran before it. Input
// is not polled during the run: the command step does not return until the
// file is done. Polling comes back when the run ends, so a later go infinite
// can still be stopped; the info and bestmove output stays off until the
// next new game.
#include "engine/epd.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "board/side_to_move.h"
#include "engine/go.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/search_state.h"
#include "engine/session.h"
#include "engine/time_control.h"
#include "engine/words.h"
#include "eval/eval.h"
#include "parallel/search_span.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"
#include "search/split_hooks.h"

namespace {

// A line of the file, read whole however long it is; what does not fit is
// consumed and the line reported as too long. A FEN is far shorter.
char line_buffer[LineCapacity];

enum class LineRead { Ok, TooLong, HasNul, End };

LineRead read_line(std::FILE* file) {
    std::size_t n = 0;
    bool any = false, too_long = false, nul = false;
    for (int c; (c = std::getc(file)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (c == 0) nul = true;
        if (n + 1 < sizeof(line_buffer))
            line_buffer[n++] = char(c);
        else
            too_long = true;
    }
    line_buffer[n] = 0;
    if (!any) return LineRead::End;
    if (too_long) return LineRead::TooLong;
    if (nul) return LineRead::HasNul;
    // A Windows line end and trailing blanks are no part of the position.
    trim_line_end(line_buffer);
    return LineRead::Ok;
}

void skip_line(int line_number, const char* why) {
    std::printf("info string epd line %d skipped: %s\n", line_number, why);
    std::fflush(stdout);
}

// The run's number of plies, for the driver.
int run_plies;

// Searches the position of record 0 at depths 4, 6, ... half plies up to
// 2 * run_plies, each with the full window, from a fresh aspiration centre.
// The root abort point is set here, so a time check that abandons the search
// resumes in this frame, which is still live; nothing that the jump could
// leave stale is read after it.
template <int Me>
void search_position() {
    cur = state_stack;
    evaluate();
    generate_root_moves<Me>();
    save_root();
    if (setjmp(root_abort)) {
        restore_root();
        return;
    }
    for (int d = 4; d < 128; d += 2) {
        root_memory.last_depth = d;
        search_run.prev_score = root_search<Me>(-MATE, MATE, d);
        if (d >= 2 * run_plies) break;
    }
}

// The driver start_search runs for a position of the run.
void fixed_depth_search() {
    for_side_to_move([]<int Me>() { search_position<Me>(); });
}

// One position of the run, already set up in record 0: the search and the
// nodes it took (of every process). It is asked for like a go with a move
// time far beyond any position's search, which no other time rule cuts
// short, and a depth, so that it ends by itself.
u64 run_position(int n, void (*time_check)()) {
    SearchRequest request;
    request.movetime = EpdTimeLimit;
    request.movetime_given = request.clock_given = true;
    request.bounded = true;
    run_plies = n;
    start_search(request, fixed_depth_search, time_check);

    end_shared_search();
    cur = state_stack;
    // The last few nodes of this process may not have reached the shared
    // counter yet.
    flush_node_count();
    return shared_nodes();
}

}  // namespace

int EpdTotals::add(u32 elapsed, u64 nodes) {
    const int t = elapsed < 1 ? 1 : int(elapsed);
    ++positions;
    total_time += u64(t);
    total_nodes += nodes;
    log_sum += std::log(double(t));
    return t;
}

double EpdTotals::geometric_mean() const {
    return positions ? std::exp(log_sum / positions) : 0.0;
}

int EpdTotals::speed() const {
    return int(u32(total_nodes * 1000 / total_time));
}

void format_epd_line(const EpdTotals& totals, int ms, char* buffer, std::size_t size) {
    std::snprintf(buffer, size, "Position %d: %d [%.0lf, %d]\n", totals.positions, ms,
                  totals.geometric_mean(), totals.speed());
}

void epd_command(int n) {
    epd_run("op.epd", n, tree_time_check);
}

void epd_run(const char* path, int n, void (*time_check)()) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        std::printf("File not found\n");
        std::fflush(stdout);
        return;
    }
    n = std::clamp(n, 0, 64);  // depth 126 half plies is the deepest a search goes
    output_enabled = false;
    input_polling = false;

    EpdTotals totals;
    int line_number = 0;
    while (totals.positions < EpdMaxPositions) {
        const LineRead read = read_line(file);
        if (read == LineRead::End) break;
        ++line_number;
        if (read == LineRead::TooLong) {
            char why[64];
            std::snprintf(why, sizeof(why), "longer than %d characters", LineCapacity - 1);
            skip_line(line_number, why);
            continue;
        }
        if (read == LineRead::HasNul) {
            skip_line(line_number, "it holds a NUL byte");
            continue;
        }
        if (is_blank_line(line_buffer)) continue;
        // The line's first four fields are the position; the EPD operations
        // after them are not read.
        char why[96];
        if (!setup_position(line_buffer, why, sizeof(why))) {
            skip_line(line_number, why);
            continue;
        }
        position_valid = true;
        last_own_move = 0;

        const u64 nodes = run_position(n, time_check);
        const int t = totals.add(platform::tick_ms() - search_run.start_time, nodes);
        char text[96];
        format_epd_line(totals, t, text, sizeof(text));
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    std::fclose(file);
    input_polling = true;
    if (!totals.positions) {
        std::printf("Empty file\n");
        std::fflush(stdout);
    }
}
