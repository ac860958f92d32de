// Move generators. Each writes MoveEntry values (a move and its score) from
// `list` on, ends them with a zero entry and returns the position of that
// zero. They read the attack maps that evaluate() stored in cur, so the
// position must have been evaluated first. Moves are pseudo-legal: the king
// never steps onto an attacked square, but pins are not considered.
#pragma once

#include "board/types.h"

template <int Me>
MoveEntry* gen_captures(MoveEntry* list);  // targets cur->mask
template <int Me>
MoveEntry* gen_quiets(MoveEntry* list);
template <int Me>
MoveEntry* gen_checks(MoveEntry* list);  // quiet checks to squares outside cur->mask
template <int Me>
MoveEntry* gen_evasions(MoveEntry* list);  // only when in check; honours cur->mask
template <int Me>
MoveEntry* gen_gain_quiets(MoveEntry* list);  // gain >= cur->gain_margin
