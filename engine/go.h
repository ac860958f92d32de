// The go command and time management: the UCI parameters become a depth
// limit, a hard time limit and a target time; the time checks in the tree
// and at the root decide when the search ends.
#pragma once

#include <csetjmp>

#include "board/types.h"
#include "engine/search_state.h"

extern std::jmp_buf root_abort;

void go_command(const char* line);
// Computes hard_limit and target_time from the clock of the side to move.
void plan_time(int time, int inc, int movestogo, int ply50);
bool time_to_stop(const IterationStatus& status, int elapsed, bool in_tree);
void tree_time_check();
void root_time_check();
void ponderhit_command();
void stop_command();
// Every go gets exactly one bestmove: a search that ended by itself and still
// owes its bestmove writes it now, before anything replaces it (ucinewgame,
// uci, position, go, a Hash, Threads, Large memory pages or Clear Hash change,
// the end of input). Does nothing while a search runs.
void flush_owed_bestmove();
// The search starts now: its elapsed time, the pacing of its info lines and
// the tree check's microsecond reading of the hard limit all count from here.
// Every search that a time check may judge starts its clock this way.
void start_search_clock();
