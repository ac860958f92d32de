// The castlings of the game in hand. In standard chess the kings start on
// the e-file and the castling rooks in the corners; in Chess960 they may
// start on any files of the back rank, the king between its rooks. Where
// they start is a property of the game, fixed when the position is set up:
// the moves of the game only take rights away. Everything that depends on
// those squares is derived here once per game: the four castling records the
// generator, the validity test and make-move read, the mask that takes the
// rights away, and the keys of the rights.
#pragma once

#include <array>

#include "board/types.h"

// Where the kings and the castling rooks of a game start. A wing whose right
// the game does not hold keeps its standard rook square; it is never used.
struct CastlingSquares {
    u8 king[2];     // by colour
    u8 rook[2][2];  // [colour][wing]
    friend bool operator==(const CastlingSquares&, const CastlingSquares&) = default;
};
static_assert(sizeof(CastlingSquares) == 6 && std::is_trivially_copyable_v<CastlingSquares>);

constexpr CastlingSquares StandardCastlingSquares = {{E1, E8}, {{H1, A1}, {H8, A8}}};

// The file a wing's rook starts on in standard chess.
constexpr int standard_rook_file(int wing) {
    return wing == ShortWing ? FileH : FileA;
}

// The castling of `colour` on `wing` with its king and rook on the given
// squares of its back rank.
constexpr Castling make_castling(int colour, int wing, Square king_from, Square rook_from) {
    const int back = colour == White ? 0 : 56;
    const Square king_to = back + (wing == ShortWing ? FileG : FileC);
    const Square rook_to = back + (wing == ShortWing ? FileF : FileD);
    // The squares from a to b, both included, on one rank.
    const auto span = [](Square a, Square b) {
        Bitboard s = 0;
        for (Square x = a < b ? a : b; x <= (a < b ? b : a); ++x) s |= bit(x);
        return s;
    };
    const Bitboard movers = bit(king_from) | bit(rook_from);
    Bitboard guard = 0;
    if (wing == LongWing && file_of(rook_from) == FileB) guard = bit(back + FileA);
    return {castle_right(colour, wing),
            king_from,
            king_to,
            rook_from,
            rook_to,
            (span(king_from, king_to) | span(rook_from, rook_to)) & ~movers,
            span(king_from, king_to),
            guard};
}
static_assert(make_castling(White, ShortWing, E1, H1).empty == 0x60 &&
              make_castling(White, ShortWing, E1, H1).safe == 0x70 &&
              make_castling(White, LongWing, E1, A1).empty == 0x0E &&
              make_castling(White, LongWing, E1, A1).safe == 0x1C &&
              make_castling(White, LongWing, E1, A1).guard == 0);
static_assert(make_castling(Black, LongWing, E8, A8).safe == Bitboard(0x1C) << 56 &&
              make_castling(Black, ShortWing, E8, H8).king_to == G8 &&
              make_castling(Black, ShortWing, E8, H8).right == CastleBlackShort);
// King and rook swapping squares need no empty square; a rook on b1 is
// guarded from a1.
static_assert(make_castling(White, ShortWing, F1, G1).empty == 0 &&
              make_castling(White, LongWing, C1, B1).empty == bit(D1) &&
              make_castling(White, LongWing, C1, B1).guard == bit(A1));

// UCI_Chess960: the game's castlings are written as the king taking its own
// rook (e1h1), and its FENs name the castling rooks' files when they are not
// in the corners. Positions and moves of both notations are read whatever
// it says.
extern bool chess960;

// The records of the game in hand, by [colour][wing].
extern Castling castlings[2][2];
// The squares they were made from.
extern CastlingSquares castling_squares;
// ANDed into castle_flags for the from- and to-square of every move: a king
// or castling rook leaving its square, or a rook taken there, loses the
// rights it carries.
extern std::array<i8, 64> castle_mask;
// The key of each combination of rights: ZobristCastle, and for every right
// held a term for its rook's file that is zero on the standard file, so that
// two games that differ only in where their castling rooks started never
// share a key while the rights last, and standard chess keeps its keys.
extern u64 castle_key[16];

// Makes the castling rules of a game; the keys must have been drawn.
void set_castling(const CastlingSquares& squares);

// The castling of Me whose king ends on `king_to`.
template <int Me>
inline const Castling& castling_to(Square king_to) {
    return castlings[Me][file_of(king_to) == FileG ? ShortWing : LongWing];
}

// Whether Me may castle on the wing whose right is held: its squares are
// empty, none the king touches is attacked, and no rook or queen waits
// behind the castling rook.
template <int Me>
inline bool castling_clear(const Castling& c, Bitboard occ, Bitboard attacked) {
    if ((occ & c.empty) || (attacked & c.safe)) return false;
    if (!c.guard) return true;
    constexpr int Opp = Me ^ 1;
    return !(c.guard & (board.bb[WhiteRook + Opp] | board.bb[WhiteQueen + Opp]));
}
