// Making and unmaking moves: the only way the position changes during the
// search. Each operation is a template on the side to move; the caller picks
// the version of the side to move. Moves must be at least pseudo-legal.
#pragma once

#include "board/types.h"

template <int Me>
void make_move(int move);
template <int Me>
void undo_move(int move);
template <int Me>
void make_null();
template <int Me>
void undo_null();

// Recounts the material digits from the board; true when some piece count
// no longer fits its digit.
bool material_overflows();
