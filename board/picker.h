// The staged move picker. Its whole state lives in the current PlyState:
// stage, gen_flags, hash_move, killer, ref, mask, bad_end, cursor, moves.
// Normal sequence starts at stage 0, evasions at 7, futility at 11; stages
// 6, 10 and 15 are the ends.
#pragma once

#include "board/types.h"

// history[piece][to]: successes in the high byte, tries in the low byte.
extern u16 history[16][64];

inline int history_value(int piece, Square to) {
    int h = history[piece][to];
    return (h & 0xFF00) / (h & 0xFF);
}

// The largest entry of the zero-terminated list that starts at first (not
// the terminator itself), the first of equals. The running maximum stays in
// a register, so the selection compiles to conditional moves: which entry
// beats the best so far follows no pattern a branch predictor could learn.
inline MoveEntry* best_entry(MoveEntry* first) {
    MoveEntry* best = first;
    MoveEntry top = *first;
    for (MoveEntry* p = first + 1; *p; ++p) {
        const MoveEntry e = *p;
        const bool better = e > top;
        top = better ? e : top;
        best = better ? p : best;
    }
    return best;
}

template <int Me>
Move next_move();
void sort_moves(MoveEntry* first, MoveEntry* end);
void score_evasions(MoveEntry* list);
void sort_root(MoveEntry* first, MoveEntry* end);
// The root list is walked with a cursor of its own, so that nothing the root
// search does with record 0's picker state can move it.
void start_root_moves(MoveEntry* first);
Move next_root_move();
// The entry of the move next_root_move returned last.
MoveEntry* last_root_entry();
