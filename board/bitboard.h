// Bit tricks on bitboards. Squares are always taken lowest first, which fixes
// the order in which generators and evaluation loops visit pieces.
#pragma once

#include <bit>

#include "board/types.h"

constexpr Bitboard FileABits = 0x0101010101010101ULL;
constexpr Bitboard Rank1Bits = 0xFFULL;
constexpr Bitboard AllSquares = ~Bitboard(0);
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;  // a1 is dark
static_assert((DarkSquares & bit(A1)) && !(DarkSquares & bit(H1)) && (DarkSquares & bit(H8)));

// The squares of the colour of square s.
constexpr Bitboard same_colour_squares(Square s) {
    return is_dark(s) ? DarkSquares : ~DarkSquares;
}

// Side-relative sets. Me's pawns move "forward"; east is towards the h-file.
// Rank r (Rank1 .. Rank8) counted from Me's back rank.
template <int Me>
constexpr Bitboard relative_rank_mask(int r) {
    return Rank1Bits << (8 * (Me == White ? r : 7 - r));
}
// The squares one step ahead of b for Me.
template <int Me>
constexpr Bitboard forward(Bitboard b) {
    return Me == White ? b << 8 : b >> 8;
}
// The squares that Me's pawns on b attack towards the h-file, towards the
// a-file, and both.
template <int Me>
constexpr Bitboard pawn_east(Bitboard b) {
    b &= ~(FileABits << 7);
    return Me == White ? b << 9 : b >> 7;
}
template <int Me>
constexpr Bitboard pawn_west(Bitboard b) {
    b &= ~FileABits;
    return Me == White ? b << 7 : b >> 9;
}
template <int Me>
constexpr Bitboard pawn_attacks(Bitboard b) {
    return pawn_west<Me>(b) | pawn_east<Me>(b);
}
static_assert(pawn_attacks<White>(bit(A2) | bit(H2)) == (bit(B3) | bit(G3)) &&
              pawn_attacks<Black>(bit(A7) | bit(H7)) == (bit(B6) | bit(G6)));
static_assert(relative_rank_mask<Black>(Rank2) == (Rank1Bits << 48) &&
              forward<Black>(bit(E7)) == bit(E6));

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
