// The epd test run: every position of a file of test positions searched by
// iterative deepening to a fixed depth with no time limit, one line per
// position with its time, the geometric mean of the times so far and the
// average speed of the run. It serves to measure and compare the search's
// speed and behaviour, so the info and bestmove output stays off.
#pragma once

#include <cstddef>

#include "board/types.h"

constexpr int EpdMaxPositions = 4000;
// The time limits of a run's searches: far beyond any position's search, so
// that every position ends at its last depth.
constexpr int EpdTimeLimit = 100000000;

// The totals of a run. The total time starts at 1 ms so that the speed is
// defined from the first position on.
struct EpdTotals {
    int positions = 0;
    u64 total_time = 1;
    u64 total_nodes = 0;
    double log_sum = 0;  // sum of the natural logarithms of the times

    // Counts one position searched in `elapsed` ms with `nodes` nodes. A
    // time below 1 ms counts as 1, so its logarithm is defined. Returns the
    // time counted.
    int add(u32 elapsed, u64 nodes);
    double geometric_mean() const;
    // Average nodes per second of the run so far, as the 32-bit number the
    // line shows.
    int speed() const;
};

// "Position <i>: <ms> [<geometric mean>, <speed>]" and its line end, for
// the position just counted in `totals`.
void format_epd_line(const EpdTotals& totals, int ms, char* buffer, std::size_t size);

// The epd command: the run over "op.epd" in the working directory, each
// position searched to n plies (depth 4 half plies at least, 126 at most).
void epd_command(int n);
// The run over the named file. `time_check` is what the tree searches call
// every time_check_interval nodes, an interval the check adapts to the speed
// (the go command's tree time check in the engine); it may leave the search
// through the root abort point.
void epd_run(const char* path, int n, void (*time_check)());
