// Score: an opening value in the low 16 bits and an endgame value in the high
// 16 bits of one signed 32-bit integer, so a whole term is added with one
// integer addition. Only at the end is the pair blended by the game phase.
#pragma once

#include "board/types.h"

using Score = i32;

constexpr Score make_score(int opening, int endgame) {
    return Score(u32(opening) + (u32(endgame) << 16));
}
constexpr int opening_of(Score s) { return i16(u16(u32(s))); }
// The high half plus the borrow that a negative opening half took from it.
constexpr int endgame_of(Score s) { return (s >> 16) + ((s >> 15) & 1); }
// Phase 128 = all material on the board, 0 = bare endgame.
constexpr int blend(Score s, int phase) {
    return (endgame_of(s) * (128 - phase) + opening_of(s) * phase) / 128;
}

static_assert(make_score(8, 9) == 0x90008);
static_assert(make_score(-1, 5) == 0x4FFFF);
static_assert(make_score(-13, 13) == 0xCFFF3);
static_assert(opening_of(make_score(-13, 13)) == -13 && endgame_of(make_score(-13, 13)) == 13);
