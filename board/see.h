// Static exchange test: does the move keep at least `margin` centipawns for
// the side to move when both sides recapture on the target square with their
// least valuable pieces?
#pragma once

#include "board/types.h"

extern const int SeeValue[16];

template <int Me>
bool see_ok(int move, int margin);
