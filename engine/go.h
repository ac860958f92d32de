// The go command and time management: the UCI parameters become a depth
// limit, a hard time limit and a target time; the time checks in the tree
// and at the root decide when the search ends.
#pragma once

#include <csetjmp>

#include "board/types.h"

struct IterationStatus {
    int score_dropped;    // the iteration's score fell more than 50 below the last
    int best_changed;     // a move other than the first became best
    int singular;         // 0..2: result of the root singular test
    int best_stable;      // no later root move beat the first in its zero-window test
    int root_failed_low;  // the first move or the aspiration window failed low
};

extern IterationStatus iteration_status;
extern IterationStatus saved_status;
extern int depth_limit;
extern bool movetime_mode;
extern int hard_limit;
extern int target_time;
extern int last_iter_time;
extern Move searchmoves[256];
extern int searchmoves_count;
extern bool searchmoves_active;
// Set when a go infinite or go ponder search ended by itself without
// writing its best move: the next stop or ponderhit writes it, or whatever
// replaces the search first (flush_owed_bestmove).
extern bool bestmove_owed;
// go depth, nodes or mate: the search ends by itself and reports, also when
// it runs without a clock.
extern bool depth_bounded;
// go infinite, go ponder, or a go without any limit: the client expects the
// bestmove only after its stop (or ponderhit), also when the search ends
// earlier. Cleared by stop, ponderhit and the end of input.
extern bool wait_for_stop;
// The go gave a clock (wtime, btime, winc, binc, movestogo or movetime).
extern bool clock_given;
extern int mate_limit;  // go mate N: N moves, 0 = none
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
