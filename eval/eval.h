// The static evaluation. evaluate() stores the score of the current position
// in cur->score (side to move's point of view) and fills the attack maps,
// pins, passed pawns and threats of the record, which move generation, the
// exchange test and the search read. A second call for the same key is free.
#pragma once

#include "board/types.h"

extern i16 gain[16][4096];  // positional gain of quiet moves by piece and from-to
extern bool has_popcnt;

void evaluate();
