// Bit tricks on bitboards. Squares are always taken lowest first, which fixes
// the order in which generators and evaluation loops visit pieces.
#pragma once

#include <bit>

#include "board/types.h"

constexpr Bitboard FileABits = 0x0101010101010101ULL;
constexpr Bitboard Rank1Bits = 0xFFULL;
constexpr Bitboard AllSquares = ~Bitboard(0);

inline Square lsb(Bitboard b) { return std::countr_zero(b); }
inline Square msb(Bitboard b) { return 63 - std::countl_zero(b); }
inline Square pop_lsb(Bitboard& b) {
    Square s = lsb(b);
    b &= b - 1;
    return s;
}
inline bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
// Portable population count; the evaluation has its own two bit-count builds.
inline int popcount(Bitboard b) { return std::popcount(b); }
