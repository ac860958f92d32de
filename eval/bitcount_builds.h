// The two builds of the bit-counting evaluation routines. eval_hw is compiled
// with the population-count instruction, eval_sw counts in software; both give
// the same results and has_popcnt chooses one at run time.
#pragma once

#include "eval/pawn.h"

namespace eval_hw {
void evaluate();
void compute_pawn_entry(PawnEntry& entry);
}  // namespace eval_hw

namespace eval_sw {
void evaluate();
void compute_pawn_entry(PawnEntry& entry);
}  // namespace eval_sw
