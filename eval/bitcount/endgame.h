// Knowledge of drawish endgames for the side that leads (Me, the strong
// side) against the other (Opp, the weak side). Every rule is written from
// Me's side of the board: ranks count from Me's back rank and Me's pawns run
// "up". For Black the board is seen with its ranks reversed (square s becomes
// s ^ 56, files unchanged), so Black's rules are the exact mirror of White's.
// The results are scales in 32nds: 0 a dead draw, 32 unchanged, 128 a won
// rook ending worth four times the evaluation.
#pragma once

#include <cassert>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "eval/bitcount/eval_info.h"

namespace VARD_EVAL_NS {

namespace endgame {

constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard RookFiles = 0x8181818181818181ULL;

constexpr int piece(int white_code, int colour) {
    return white_code + colour;
}

// The square in Me's view of the board (and back: the mapping is its own
// inverse).
template <int Me>
constexpr Square rel(Square s) {
    return Me == White ? s : s ^ 56;
}
// One step towards Me's promotion rank.
template <int Me>
constexpr int Forward = Me == White ? 8 : -8;

// Rank r (0..7) counted from Me's back rank.
template <int Me>
inline Bitboard rel_rank(int r) {
    return RankMask[Me == White ? r : 7 - r];
}
// The squares one step ahead of b for Me.
template <int Me>
constexpr Bitboard forward(Bitboard b) {
    return Me == White ? b << 8 : b >> 8;
}
// Squares attacked by pawns of colour C standing on b.
template <int C>
constexpr Bitboard pawn_attacks(Bitboard b) {
    constexpr Bitboard NotA = ~0x0101010101010101ULL, NotH = ~0x8080808080808080ULL;
    return C == White ? ((b & NotA) << 7) | ((b & NotH) << 9)
                      : ((b & NotA) >> 9) | ((b & NotH) >> 7);
}
// The lowest and highest square of b in Me's numbering (rank first from
// Me's side, then file): the least and most advanced man for Me's pawns.
// b is never empty; the hint lets the compiler drop the empty case too.
template <int Me>
inline Square rel_lowest(Bitboard b) {
    assert(b);
    if (!b) __builtin_unreachable();
    return Me == White ? lsb(b) : lsb(__builtin_bswap64(b)) ^ 56;
}
template <int Me>
inline Square rel_highest(Bitboard b) {
    assert(b);
    if (!b) __builtin_unreachable();
    return Me == White ? msb(b) : msb(__builtin_bswap64(b)) ^ 56;
}

inline int file_distance(Square a, Square b) {
    return std::abs(file_of(a) - file_of(b));
}
inline int distance(Square a, Square b) {
    const int df = file_distance(a, b), dr = std::abs(rank_of(a) - rank_of(b));
    return df > dr ? df : dr;
}
inline Bitboard bishops(int colour) {
    return board.bb[piece(WhiteLightBishop, colour)] | board.bb[piece(WhiteDarkBishop, colour)];
}
// The squares of the colour of square s.
inline Bitboard same_colour(Square s) {
    return is_dark(s) ? DarkSquares : ~DarkSquares;
}

// The scales of single endgames. Each sees the material its dispatch row
// guarantees and returns a scale; only scale_rook_pawn_vs_rook returns more
// than 32 (a won ending).
template <int Me>
int scale_bishop_pawn_vs_bishop(const EvalInfo& info);
template <int Me>
int scale_bishop_pawn_vs_knight(const EvalInfo& info);
template <int Me>
int scale_bishop_two_pawns_vs_bishop(const EvalInfo& info);
template <int Me>
int scale_knight_pawn(const EvalInfo& info);
template <int Me>
int scale_queen_vs_pawn(const EvalInfo& info);
template <int Me>
int scale_queen_vs_rook_pawns(const EvalInfo& info);
template <int Me>
int scale_rook_vs_pawns(const EvalInfo& info);
template <int Me>
int scale_rook_pawn_vs_rook(const EvalInfo& info);
template <int Me>
int scale_rook_two_pawns_vs_rook(const EvalInfo& info);
template <int Me>
int scale_rook_two_pawns_vs_rook_pawns(const EvalInfo& info);
template <int Me>
int scale_rook_three_pawns_vs_rook_pawns(const EvalInfo& info);
template <int Me>
int scale_rook_pawn_vs_bishop(const EvalInfo& info);
template <int Me>
int scale_rook_bishop_vs_rook(const EvalInfo& info);

}  // namespace endgame

}  // namespace VARD_EVAL_NS
