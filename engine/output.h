// The protocol lines the engine writes while and after it searches: info
// lines with the principal variation read back from both transposition
// tables, the MultiPV lines, and the closing best-move lines.
#pragma once

#include "board/types.h"
#include "engine/search_state.h"

// Whether the protocol lines are written (the bench and the epd run search
// silently until the next new game).
extern bool output_enabled;
// Standard input is a terminal: a person reads the info lines, so every
// depth is reported.
extern bool stdin_is_console;

// Milliseconds since the go command began (32-bit wrap-around arithmetic).
u32 elapsed_ms();

// The plies of the deepest line below the root that this iteration's search
// of the move in hand has evaluated.
int selective_depth();
// The bound an info line gives a score searched with the window (alpha, beta).
ScoreBound bound_of(int alpha, int beta, int score);
// Records the line behind a new best score, for the closing info line.
void note_best_line(int depth, int seldepth, ScoreBound bound);

// The info line of the line that starts with `first` (a root move), its
// score searched with the window (alpha, beta); depth in plies.
void print_info(int first, int depth, int alpha, int beta, int score);
// The MultiPV lines, best first: each entry a root move with its score in
// the high half. Lines after `done` are shown one ply shallower: they have
// not been searched at this depth yet.
void print_multipv_info(const MoveEntry* lines, int depth, int done);
// The closing "info nodes" line and the bestmove line ("bestmove (none)"
// when the position has no legal move).
void send_bestmove();
// Only the closing "info nodes ... score cp ..." line.
void send_info_nodes();
// Formats the currmove line for the time check to write later.
void set_pending_currmove(int move, int number);
// Score text: "cp <v>" or "mate <n>".
void format_score(int score, char* buffer);
