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
