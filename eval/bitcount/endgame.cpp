// The specialised endgame evaluator of the side that leads. It runs when the
// material entry marks the material as one where the general terms misjudge
// the drawing chances: the strong side has at most one piece, or the weak
// side has none, or rook and bishop face a lone rook. It only lowers the
// scale, with three exceptions: an exact bitbase win, a wide pair of pawns
// against a bishop of the other colour, and a rook ending whose defending
// king is cut off.
//
// First the pawns-and-bishop knowledge (a rook pawn with the wrong bishop,
// king and pawn, bishops of opposite colours), then one scale routine chosen
// by the material, and last a stalemate check of the weak king.
#include "eval/bitcount/endgame.h"

#include <algorithm>

#include "eval/kpk.h"

namespace VARD_EVAL_NS {

using namespace endgame;

namespace {

// The corner that decides a rook pawn's fate: the promotion corner that
// Me's bishop does not control; without a bishop, the corner on the side of
// the defending king.
template <int Me>
Square wrong_corner(Square weak_king) {
    const Square a8 = relative_square<Me>(A8), h8 = relative_square<Me>(H8);
    const Bitboard own = bishops(Me);
    if (own) return is_dark(a8) != is_dark(lsb(own)) ? a8 : h8;
    return file_of(weak_king) <= FileD ? a8 : h8;
}

// A rook pawn (or pawns) whose promotion corner the defending king holds,
// and a knight's-file pawn stuck behind a blocker near that corner.
template <int Me>
void wrong_corner_draws(EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    constexpr int Up = Forward<Me>;
    const Bitboard own_pawns = board.bb[piece(WhitePawn, Me)];
    const Bitboard opp_pawns = board.bb[piece(WhitePawn, Opp)];
    const Square wk = info.king_sq[Opp];
    const Square corner = wrong_corner<Me>(wk);
    const int cf = file_of(corner);

    if (!(own_pawns & ~FileMask[cf])) {
        if (wk == corner || (KingAtt[corner] & bit(wk))) {
            info.mul = ScaleDraw;
            return;
        }
        // The defender reaches the corner past its own pawn, which blocks
        // ours on the sixth.
        const Square seventh = corner - Up;
        if ((KingAtt[wk] & KingAtt[corner] & relative_rank_mask<Me>(Rank8)) &&
            (opp_pawns & bit(seventh)) && (own_pawns & bit(seventh - Up)))
            info.mul = ScaleDraw;
        return;
    }
    const Bitboard knight_file = FileMask[cf == FileA ? FileB : FileG];
    if (std::abs(file_of(wk) - cf) <= 3 && !(own_pawns & ~knight_file) &&
        (forward<Me>(own_pawns & relative_rank_mask<Me>(Rank6)) & opp_pawns))
        info.mul = ScaleDraw;
}

// King and pawn: the bitbase knows. With a bishop, a knight's-file pawn on
// the sixth blocked by a pawn, with the defending king in front.
template <int Me>
void single_pawn(EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    constexpr int Up = Forward<Me>;
    const Bitboard* bb = board.bb;
    const Square p = lsb(bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    if (!bishops(Me)) {
        const bool win = kpk_probe<Me>(cur->turn, p, info.king_sq[Me], wk);
        const bool bare = bb[Opp] == bit(wk);
        info.mul = std::min(info.mul, win ? ScaleUnchanged : bare ? ScaleDraw : ScaleNearDraw);
        // An exact win against the bare king is worth more than the usual
        // pawn ending and overrides the material table's caution.
        if (win && bare) {
            info.mul = ScaleUnchanged;
            cur->score = i16(cur->score + (Me == White ? 300 : -300));
        }
        return;
    }
    if ((p == relative_square<Me>(B6) || p == relative_square<Me>(G6)) &&
        (bb[piece(WhitePawn, Opp)] & bit(p + Up))) {
        const Square promo = p + 2 * Up;
        if (wk == promo || (KingAtt[promo] & relative_rank_mask<Me>(Rank8) & bit(wk)))
            info.mul = ScaleDraw;
    }
}

// Is pawn p held by the defender of a bishop of the other colour: the king
// next to its path diagonally, or the bishop guarding a blocker of its own
// colour firmly?
template <int Me>
bool pawn_stopped(Square p, Square wk, Square bsq, Bitboard bishop_att) {
    constexpr int Opp = Me ^ 1;
    const Bitboard path = FileAhead[Me][p];
    if ((PAtt[White][wk] | PAtt[Black][wk]) & path) return true;
    const Bitboard guarded = board.bb[piece(WhitePawn, Opp)] & path & bishop_att;
    if (!guarded) return false;
    if (guarded & Cone[Me][bsq]) return true;
    const Square nearest = rel_lowest<Me>(guarded);
    return count_bits(Line[nearest][bsq] & bishop_att) > 2;
}

// Bishops of opposite colours (or a lone defending bishop against pawns):
// blockades on the bishop's colour, the pawns' spread, fortresses. Returns
// true when the position is a dead draw and the evaluator is done.
template <int Me>
bool opposite_bishops(EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard own_pawns = bb[piece(WhitePawn, Me)];
    const Bitboard opp_pawns = bb[piece(WhitePawn, Opp)];
    const Square wk = info.king_sq[Opp];
    const Square bsq = lsb(bishops(Opp));
    const Bitboard colour = same_colour_squares(bsq);
    const Bitboard bishop_att = bishop_attacks(bsq, info.occ);
    const bool king_on_colour = (colour & bit(wk)) != 0;

    // The first two pawns, least advanced first: a draw when each is held.
    if (king_on_colour) {
        Bitboard pawns = own_pawns;
        bool held = true;
        for (int i = 0; i < 2 && pawns && held; ++i) {
            const Square p = rel_lowest<Me>(pawns);
            pawns ^= bit(p);
            held = pawn_stopped<Me>(p, wk, bsq, bishop_att);
        }
        if (held && count_bits(own_pawns) <= 2) {
            info.mul = ScaleDraw;
            return true;
        }
    }

    // Two pawns far apart overload a lone bishop: five files apart or more
    // it cannot hold them, with fewer files between them less often.
    if (more_than_one(own_pawns) && !opp_pawns && !(own_pawns & RookFiles) &&
        info.mul != ScaleDraw) {
        const int d = file_distance(rel_highest<Me>(own_pawns), rel_lowest<Me>(own_pawns));
        if (d >= 5)
            info.mul = ScaleUnchanged;
        else if (d == 4)
            info.mul = 26;
        else if (d == 3)
            info.mul = 20;
    }

    // Fortresses: a guarded bishop with every square in front of the pawns
    // under control, then the tighter net of king, bishop and pawns on the
    // bishop's colour.
    const Bitboard fronts = forward<Me>(own_pawns);
    const Bitboard king_att = KingAtt[wk];
    if (((cur->patt[Opp] | king_att) & bit(bsq)) && !(fronts & ~(bb[Opp] | cur->att[Opp])) &&
        king_on_colour)
        info.mul = std::min(info.mul, ScaleQuarter);
    const Bitboard guards = opp_pawns & colour & (king_att | bishop_att);
    const Bitboard guards_att = pawn_attacks<Opp>(guards);
    const Bitboard covered = (king_att & bishop_att) | (king_att & guards_att) |
                             (guards_att & bishop_att) | bit(bsq) | bit(wk) | guards;
    if (((king_att | guards_att) & bit(bsq)) && !(fronts & ~covered)) info.mul = ScaleDraw;
    return false;
}

// The stalemate trap: the weak side has only pawns that cannot move and a
// king that cannot move.
template <int Me>
bool weak_side_stalemated(const EvalInfo& info, const PieceCounts& weak) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Square wk = info.king_sq[Opp];
    return weak.pieces == 0 && cur->turn == Opp && !(cur->att[Me] & bit(wk)) &&
           !(KingAtt[wk] & ~(cur->att[Me] | bb[Opp])) && !(bb[Me] & cur->patt[Opp]) &&
           !(forward<Opp>(bb[piece(WhitePawn, Opp)]) & ~info.occ);
}

}  // namespace

template <int Me>
void special_endgame(EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const PieceCounts s = piece_counts(Me), w = piece_counts(Opp);
    constexpr int PawnsBishop = Me == White ? FlagPawnsBishopWhite : FlagPawnsBishopBlack;

    if ((info.material_entry->flags & PawnsBishop) && s.pawns) {
        wrong_corner_draws<Me>(info);
        if (s.pawns == 1) single_pawn<Me>(info);
        const Bitboard opp_bishops = bishops(Opp);
        if (opp_bishops && !more_than_one(opp_bishops) &&
            (board.bb[piece(WhiteLightBishop, Opp)] != 0) !=
                (board.bb[piece(WhiteLightBishop, Me)] != 0) &&
            opposite_bishops<Me>(info))
            return;
    }

    // One scale routine by material, the first row that fits.
    int scale = ScaleUnchanged;
    if (row_bishop_pawn_vs_bishop(s, w)) {
        scale = scale_bishop_pawn_vs_bishop<Me>(info);
    } else if (row_bishop_pawn_vs_knight(s, w)) {
        scale = scale_bishop_pawn_vs_knight<Me>(info);
    } else if (row_bishop_two_pawns_vs_bishop(s, w)) {
        scale = scale_bishop_two_pawns_vs_bishop<Me>(info);
    } else if (row_knight_pawn(s, w)) {
        scale = scale_knight_pawn<Me>(info);
    } else if (row_queen_vs_pawn(s, w)) {
        scale = scale_queen_vs_pawn<Me>(info);
    } else if (row_queen_vs_rook_pawns(s, w)) {
        scale = scale_queen_vs_rook_pawns<Me>(info);
    } else if (row_rook_vs_pawns(s, w)) {
        scale = scale_rook_vs_pawns<Me>(info);
    } else if (row_rook_pawn_vs_rook(s, w)) {
        // The one scale that may raise the value: a won rook ending.
        scale = scale_rook_pawn_vs_rook<Me>(info);
        if (scale > ScaleUnchanged) info.mul = scale;
    } else if (row_rook_two_pawns_vs_rook(s, w)) {
        scale = scale_rook_two_pawns_vs_rook<Me>(info);
        if (w.pawns) scale = std::min(scale, scale_rook_two_pawns_vs_rook_pawns<Me>(info));
    } else if (row_rook_three_pawns_vs_rook_pawns(s, w)) {
        scale = scale_rook_three_pawns_vs_rook_pawns<Me>(info);
    } else if (row_rook_pawn_vs_bishop(s, w)) {
        scale = scale_rook_pawn_vs_bishop<Me>(info);
    } else if (row_rook_bishop_vs_rook(s, w)) {
        scale = scale_rook_bishop_vs_rook<Me>(info);
    }
    if (scale <= ScaleUnchanged) info.mul = std::min(info.mul, scale);

    if (weak_side_stalemated<Me>(info, w)) info.mul = ScaleDraw;
}

template void special_endgame<White>(EvalInfo&);
template void special_endgame<Black>(EvalInfo&);

}  // namespace VARD_EVAL_NS
