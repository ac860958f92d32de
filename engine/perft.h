// Move-path enumeration of the current position: the oracle for move
// generation, make and unmake, and the evaluation's attack maps, checked
// against the published counts.
#pragma once

#include "board/types.h"

// Leaf count of the legal move tree of the given depth from the current
// position (cur, normally record 0).
u64 perft(int depth);
// Prints "<move>: <count>" for every root move and then
// "Nodes searched: <total>", and flushes stdout.
void perft_divide(int depth);
