// Time management: a request and the side to move's clock become a time
// plan (a hard limit and a target time), and the time checks in the tree
// and at the root decide when the search ends.
#pragma once

#include <csetjmp>

#include "engine/search_state.h"

// The root driver's abort point: a stop, the node limit or the clock seen by
// a time check resumes there.
extern std::jmp_buf root_abort;

// The clock plan for the side to move: its time, increment, moves to go and
// the fifty-move counter give the hard limit and the target time.
TimePlan plan_time(int time, int inc, int movestogo, int ply50);
// The time plan of a request for the side to move (`side`): the clock plan,
// or the move time within what the clock allows, and whether any time rule
// applies at all.
TimePlan plan_for(const SearchRequest& request, int side, int ply50);
// Whether the search in hand is to end after `elapsed` ms: in the tree only
// the hard limit counts, after an iteration the stop rules judge `status`.
bool time_to_stop(const IterationStatus& status, int elapsed, bool in_tree);
// The checks. Both first carry out waiting input lines, and both may leave
// the search through root_abort.
void tree_time_check();
void root_time_check();
// The search starts now: its elapsed time, the pacing of its info lines and
// the tree check's microsecond reading of the hard limit all count from here.
void start_search_clock();
