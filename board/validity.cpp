// Validity and check tests for moves that did not come from a generator of
// the current position: hash, killer and reference moves, and moves read back
// from the shared tables, which other processes may be rewriting. Every such
// move passes is_pseudo_legal before it is made, so a stale or torn move can
// never corrupt the board. The legality filter then rejects moves that would
// leave the own king attacked through a pin.
//
// All three read att and xray of the current record: the position must have
// been evaluated.
#include "board/validity.h"

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/geometry.h"

namespace {

// Kinds a move may carry: normal, castling, en passant and the five
// promotion codes. Anything else can only come from a damaged table entry,
// and making it would put a wrong piece code on the board.
constexpr u32 ValidKinds = (1u << KindNormal) | (1u << KindCastling) | (1u << KindEnPassant) |
                           (1u << WhiteKnight) | (1u << WhiteLightBishop) |
                           (1u << WhiteDarkBishop) | (1u << WhiteRook) | (1u << WhiteQueen);
static_assert(ValidKinds == 0x1557);

}  // namespace

template <int Me>
bool is_pseudo_legal(int move) {
    constexpr int Opp = Me ^ 1;
    const Square from = move_from(move), to = move_to(move);
    const int kind = move_kind(move);
    const int p = board.square[from], x = board.square[to];
    const Bitboard occ = occupancy();

    if (!((ValidKinds >> kind) & 1)) return false;
    // A bishop promotion carries the code of its square colour.
    if (kind == WhiteLightBishop && is_dark(to)) return false;
    if (kind == WhiteDarkBishop && !is_dark(to)) return false;

    if (p == Empty || colour_of(p) != Me) return false;
    // A castling king may land on its own rook: the castling test decides.
    if (x != Empty && (colour_of(x) == Me || is_king(x)) && !is_castling(move)) return false;
    if (p >= WhiteLightBishop && p <= BlackQueen) {
        if (!(QMask[from] & bit(to)) || (Between[from][to] & occ)) return false;
    }
    if (kind == KindEnPassant)
        return is_pawn(p) && cur->ep_square != 0 && to == cur->ep_square &&
               (PAtt[Me][from] & bit(to));
    if (kind == KindCastling && !is_king(p)) return false;
    if (is_promotion(move) && !is_pawn(p)) return false;

    if (is_pawn(p)) {
        const bool to_last_rank = relative_rank<Me>(to) == 7;
        // A pawn reaching the last rank must promote, and only there.
        if (to_last_rank != is_promotion(move)) return false;
        if (to == from + Forward<Me>) return x == Empty;
        if (to == from + 2 * Forward<Me>)
            return x == Empty && board.square[from + Forward<Me>] == Empty &&
                   relative_rank<Me>(to) == 3;
        if (PAtt[Me][from] & bit(to)) return x != Empty;
        return false;
    }

    if (is_king(p)) {
        const Bitboard attacked = cur->att[Opp];
        if (kind == KindCastling) {
            if (relative_rank<Me>(to) != Rank1) return false;
            const int file = file_of(to);
            if (file != FileG && file != FileC) return false;
            const Castling& c = castling_to<Me>(to);
            return (cur->castle_flags & c.right) && from == c.king_from &&
                   castling_clear<Me>(c, occ, attacked);
        }
        return kind == KindNormal && (KingAtt[from] & bit(to)) && !(attacked & bit(to));
    }

    if (kind != KindNormal) return false;
    if (p == WhiteKnight + Me) return (KnightAtt[from] & bit(to)) != 0;
    if (is_bishop(p)) return (BMask[from] & bit(to)) != 0;
    if (p == WhiteRook + Me) return (RMask[from] & bit(to)) != 0;
    return true;  // queen: the line was tested above
}

// Occupancy is taken before the move; the from-square never lies between the
// to-square and the king when the answer matters. En passant discoveries,
// checks by the castling rook and a promotion's diagonal check are not seen.
template <int Me>
bool gives_check(int move) {
    constexpr int Opp = Me ^ 1;
    const Square from = move_from(move), to = move_to(move);
    const Square k = lsb(board.bb[WhiteKing + Opp]);
    const int p = board.square[from];
    const Bitboard occ = occupancy();

    if ((cur->xray[Me] & bit(from)) && !(Line[k][from] & bit(to))) return true;
    if (is_pawn(p)) {
        if (PAtt[Me][to] & bit(k)) return true;
        // A promotion is taken to give a piece that checks along the rank.
        return relative_rank<Me>(to) == 7 && rank_of(k) == rank_of(to) && !(Between[to][k] & occ);
    }
    if (p == WhiteKnight + Me) return (KnightAtt[to] & bit(k)) != 0;
    if (is_bishop(p)) return (BMask[to] & bit(k)) && !(Between[k][to] & occ);
    if (p == WhiteRook + Me) return (RMask[to] & bit(k)) && !(Between[k][to] & occ);
    if (p == WhiteQueen + Me) return (QMask[to] & bit(k)) && !(Between[k][to] & occ);
    return false;
}

// A lone blocker between an enemy slider and the own king may only move
// along that line. The one other way to expose the king is en passant
// taking two pawns off the king's rank at once.
template <int Me>
bool move_is_legal(int move) {
    constexpr int Opp = Me ^ 1;
    const Square from = move_from(move), to = move_to(move);
    const Square k = lsb(board.bb[WhiteKing + Me]);

    if ((cur->xray[Opp] & bit(from)) && !(Line[k][from] & bit(to))) return false;
    // The test only runs when the king's rank holds a rook or queen, but then
    // any rook or queen the king's rook lines reach condemns the move.
    if (is_en_passant(move) && rank_of(k) == rank_of(from)) {
        const Bitboard heavy = board.bb[WhiteRook + Opp] | board.bb[WhiteQueen + Opp];
        if (heavy & RankMask[rank_of(k)]) {
            Bitboard occ = (occupancy() ^ bit(from) ^ bit(to ^ 8)) | bit(to);
            if (rook_attacks(k, occ) & heavy) return false;
        }
    }
    return true;
}

template bool is_pseudo_legal<White>(int);
template bool is_pseudo_legal<Black>(int);
template bool gives_check<White>(int);
template bool gives_check<Black>(int);
template bool move_is_legal<White>(int);
template bool move_is_legal<Black>(int);
