// Knowledge of drawish endgames for the side that leads (Me, the strong
// side) against the other (Opp, the weak side). Every rule is written from
// Me's side of the board: ranks count from Me's back rank and Me's pawns run
// "up". For Black the board is seen with its ranks reversed (square s becomes
// s ^ 56, files unchanged), so Black's rules are the exact mirror of White's.
// The results are scales in 32nds (ScaleDraw .. ScaleWonRookEnding below).
#pragma once

#include <cassert>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "eval/bitcount/eval_info.h"

namespace VARD_EVAL_NS {

namespace endgame {

// Scales in 32nds of the evaluation.
constexpr int ScaleDraw = 0;      // a dead draw
constexpr int ScaleNearDraw = 1;  // drawn in practice: only a trace of the edge is kept
constexpr int ScaleQuarter = 8;   // a draw more often than not
constexpr int ScaleHalf = 16;     // holdable, but the defence is hard
constexpr int ScaleUnchanged = 32;
constexpr int ScaleWonRookEnding = 128;  // four times the value: the defending king is cut off

constexpr Bitboard RookFiles = 0x8181818181818181ULL;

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

// The pieces of one side, counted from its bitboards.
struct PieceCounts {
    int pawns, knights, bishops, rooks, queens;
    int pieces;  // knights, bishops, rooks and queens
};
inline PieceCounts piece_counts(int colour) {
    const Bitboard* bb = board.bb;
    PieceCounts c;
    c.pawns = count_bits(bb[piece(WhitePawn, colour)]);
    c.knights = count_bits(bb[piece(WhiteKnight, colour)]);
    c.bishops = count_bits(bishops(colour));
    c.rooks = count_bits(bb[piece(WhiteRook, colour)]);
    c.queens = count_bits(bb[piece(WhiteQueen, colour)]);
    c.pieces = c.knights + c.bishops + c.rooks + c.queens;
    return c;
}

// The dispatch rows: the material each scale rule below is written for, of
// the strong side s and the weak side w. The dispatch takes the first row
// that fits (no two rows fit the same material), and each rule asserts its
// row in debug builds. What a row asks of the weak side is what it must
// have, not all it has: "a bishop" also fits a bishop and a knight, and
// each rule weighs the weak side's other material itself. Only the queen
// against a single pawn asks for that pawn alone.
inline bool lone_bishop(const PieceCounts& s) {
    return !s.queens && !s.rooks && !s.knights && s.bishops == 1;
}
inline bool lone_knight(const PieceCounts& s) {
    return s.pieces == 1 && s.knights == 1;
}
inline bool lone_rook(const PieceCounts& s) {
    return s.pieces == 1 && s.rooks == 1;
}
inline bool lone_queen(const PieceCounts& s) {
    return s.pieces == 1 && s.queens == 1;
}
inline bool row_bishop_pawn_vs_bishop(const PieceCounts& s, const PieceCounts& w) {
    return lone_bishop(s) && s.pawns == 1 && w.bishops;
}
inline bool row_bishop_pawn_vs_knight(const PieceCounts& s, const PieceCounts& w) {
    return lone_bishop(s) && s.pawns == 1 && !w.bishops && w.knights;
}
inline bool row_bishop_two_pawns_vs_bishop(const PieceCounts& s, const PieceCounts& w) {
    return lone_bishop(s) && s.pawns == 2 && w.bishops;
}
inline bool row_knight_pawn(const PieceCounts& s, const PieceCounts&) {
    return lone_knight(s) && s.pawns == 1;
}
inline bool row_queen_vs_pawn(const PieceCounts& s, const PieceCounts& w) {
    return lone_queen(s) && !s.pawns && !w.pieces && w.pawns == 1;
}
inline bool row_queen_vs_rook_pawns(const PieceCounts& s, const PieceCounts& w) {
    return lone_queen(s) && !s.pawns && w.rooks && w.pawns;
}
inline bool row_rook_vs_pawns(const PieceCounts& s, const PieceCounts& w) {
    return lone_rook(s) && !s.pawns && w.pawns;
}
inline bool row_rook_pawn_vs_rook(const PieceCounts& s, const PieceCounts& w) {
    return lone_rook(s) && s.pawns == 1 && w.rooks;
}
inline bool row_rook_two_pawns_vs_rook(const PieceCounts& s, const PieceCounts& w) {
    return lone_rook(s) && s.pawns == 2 && w.rooks;
}
inline bool row_rook_three_pawns_vs_rook_pawns(const PieceCounts& s, const PieceCounts& w) {
    return lone_rook(s) && s.pawns == 3 && w.rooks && w.pawns >= 2;
}
inline bool row_rook_pawn_vs_bishop(const PieceCounts& s, const PieceCounts& w) {
    return lone_rook(s) && s.pawns == 1 && !w.rooks && w.bishops;
}
inline bool row_rook_bishop_vs_rook(const PieceCounts& s, const PieceCounts& w) {
    return s.pieces == 2 && s.rooks == 1 && s.bishops == 1 && !s.pawns && w.rooks;
}

// The material of the position fits the row (for the asserts of the rules).
template <int Me>
bool fits(bool (*row)(const PieceCounts&, const PieceCounts&)) {
    return row(piece_counts(Me), piece_counts(Me ^ 1));
}

// The scales of single endgames. Each sees the material of its dispatch row
// and returns a scale; only scale_rook_pawn_vs_rook returns more than
// ScaleUnchanged (a won ending).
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
