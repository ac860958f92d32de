// The control state of the engine's searches, in a few process-global
// records: what the search in hand was asked for, its time plan, the state
// of its run, what the root keeps from one search to the next, and the
// option values the searches read. A record is set or reset as a whole, by
// one assignment: every search starts from a new request, time plan and
// run state (start_search), and a new game resets the root's memory too.
//
// The two flags the parallel layer shares with the search (searching and
// stop_requested) and the tree's node marks (node_checks) are in
// search/control.h, where the tree searches can see them.
#pragma once

#include "board/types.h"
#include "search/search.h"

// What the last completed iteration showed; the stop rules read it.
struct IterationStatus {
    int score_dropped;    // the iteration's score fell more than 50 below the last
    int best_changed;     // a move other than the first became best
    int singular;         // 0..2: result of the root singular test
    int best_stable;      // no later root move beat the first in its zero-window test
    int root_failed_low;  // the first move or the aspiration window failed low
};

constexpr int MaxSearchMoves = 256;

// What a search was asked for: the words of a go command (parse_go), or
// what the bench and the epd run ask for.
struct SearchRequest {
    // The clock, by colour: time left and increment (wtime, btime, winc,
    // binc), and moves to go and a fixed move time.
    int time[2] = {0, 0};
    int inc[2] = {0, 0};
    bool time_given[2] = {false, false};
    int movestogo = 0;
    int movetime = 0;
    bool movetime_given = false;
    // Any clock word was given (wtime, btime, winc, binc, movestogo or
    // movetime): the time rules apply unless the client analyses or ponders.
    bool clock_given = false;
    // Limits that end the search by itself: the depth in half plies (128 =
    // none), the nodes of every process (0 = none), mate in N moves (0 =
    // none). `bounded` says that one of them was given: the search then ends
    // by itself and reports, also without a clock.
    int depth_limit = 128;
    u64 node_limit = 0;
    int mate_limit = 0;
    bool bounded = false;
    // go infinite and go ponder: the client sends stop or ponderhit.
    bool infinite = false;
    bool ponder = false;
    // Lines to search and report: the MultiPV option's value, 1 under a clock.
    int multipv = 1;
    // go searchmoves: only these root moves are searched.
    bool searchmoves_given = false;
    int searchmoves_count = 0;
    Move searchmoves[MaxSearchMoves] = {};
};

// How the clock ends the search in hand, planned from its request and the
// side to move's clock.
struct TimePlan {
    // No time rule applies: only stop, ponderhit or a limit of the request
    // ends the search.
    bool untimed = true;
    // A move time is searched in full: the rule that stops after half the
    // hard limit is off.
    bool movetime = false;
    int hard_limit = 0;   // ms: the search ends once it is passed, also inside an iteration
    int target_time = 0;  // ms: what the stop rules aim at after an iteration
};

// Whether a reported score is the root's value or a bound of it: a window
// that failed high or low, or a search stopped before the move's window
// closed.
enum class ScoreBound { Exact, Lower, Upper };

// The line behind the reported best score, which the closing info line
// repeats: its depth and selective depth in plies (depth 0: no iteration has
// given a score yet) and its bound.
struct ReportedLine {
    int depth = 0;
    int seldepth = 0;
    ScoreBound bound = ScoreBound::Exact;
};

// The state of the search in hand, from its start to its answer (and, for
// an answer held back, until the stop or ponderhit that releases it).
struct SearchRun {
    // go infinite, go ponder, or a go without any limit: the client expects
    // the bestmove only after its stop (or ponderhit), also when the search
    // ends earlier. Cleared by stop, ponderhit and the end of input.
    bool wait_for_stop = false;
    // Set when such a search ended by itself without writing its best move:
    // the next stop or ponderhit writes it, or whatever replaces the search
    // first (flush_owed_bestmove).
    bool bestmove_owed = false;
    // When the search began (ms, and microseconds for the tree check's reading of the
    // hard limit), and when the last info line was written.
    u32 start_time = 0;
    u64 start_us = 0;
    bool clock_started = false;  // start_time holds the start of a search
    u32 last_info_time = 0;
    // The currmove line the next time check writes, when one is due.
    char pending_info[64] = {};
    IterationStatus status = {};        // of the iteration in hand
    IterationStatus saved_status = {};  // of the last completed iteration
    // The last iteration's score, the aspiration centre; unknown at first.
    int prev_score = -MATE;
    ReportedLine reported = {};
};

// What the root keeps from one search to the next: its answer (reported by a
// late stop, and until the next search), and what the instant reply and the
// time plan learn from the last search. A new game starts it afresh.
struct RootMemory {
    Move best_move = 0;
    int best_score = 0;
    int last_depth = 128;      // depth of the last completed iteration (128: none yet)
    int last_exact_score = 0;  // the last root score inside its window
    int last_root_score = 0;   // the last root score, bound or exact
    int last_iter_time = 0;    // ms at the end of the last completed iteration
    int easy_count = 0;        // instant replies in a row
    u64 nodes_per_ms = 0;      // the speed of the last search
};

// The option values the search reads, as setoption leaves them.
struct SearchOptions {
    int multipv = 1;         // MultiPV: lines of an analysis, from the next go on
    bool ponder = false;     // Ponder: the time plan allows for the time pondered
    bool aspiration = true;  // Aspiration window
    // Move Overhead, ms: what the clock loses on every move outside the
    // engine (the GUI, a network). A clock plan keeps it back.
    int move_overhead = 0;
};

extern SearchRequest search_request;
extern TimePlan time_plan;
extern SearchRun search_run;
extern RootMemory root_memory;
extern SearchOptions search_options;
