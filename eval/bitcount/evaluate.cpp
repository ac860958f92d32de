// The evaluation driver: runs the terms in a fixed order, blends the
// opening/endgame pair by the material phase, applies the rule-50 halving,
// the draw correction of the pawn entry and the material scale, stores the
// side to move's score, and records the positional gain of the quiet move
// that led here. Its by-products (att, patt, passed, xray, threat) are what
// move generation and the exchange test read.
#include <algorithm>

#include "board/geometry.h"
#include "eval/bitcount/eval_info.h"
#include "eval/eval.h"

namespace VARD_EVAL_NS {

namespace {

// The largest recent gain of a quiet move, decaying by one per miss. Captures,
// en passant and promotions are not quiet; castling is.
void update_gain() {
    if (cur == state_stack || cur->capture != 0 || cur->move == 0 ||
        !is_plain_or_castling(cur->move))
        return;
    int d = -(int((cur - 1)->score) + int(cur->score));
    i16& e = gain[cur->piece][from_to(cur->move)];
    e = e <= d ? i16(d) : i16(e - 1);
}

// Blocked pawns of Me: one whose square in front holds anything.
template <int Me>
int blocked_pawns(Bitboard occ) {
    return count_bits(board.bb[piece(WhitePawn, Me)] & forward<Me ^ 1>(occ));
}

}  // namespace

// Material outside the table (a third queen, rook or knight, or a second
// bishop on one square colour): plain piece values and a phase of 0..24.
int fallback_evaluate(const EvalInfo& info) {
    const Bitboard* bb = board.bb;
    int pawns = count_bits(bb[WhitePawn]) - count_bits(bb[BlackPawn]);
    int minors_w = count_bits(bb[WhiteKnight] | bb[WhiteLightBishop] | bb[WhiteDarkBishop]);
    int minors_b = count_bits(bb[BlackKnight] | bb[BlackLightBishop] | bb[BlackDarkBishop]);
    int rooks_w = count_bits(bb[WhiteRook]), rooks_b = count_bits(bb[BlackRook]);
    int queens_w = count_bits(bb[WhiteQueen]), queens_b = count_bits(bb[BlackQueen]);
    int phase =
        std::min(24, minors_w + minors_b + 2 * (rooks_w + rooks_b) + 4 * (queens_w + queens_b));
    Score material = make_score(325, 325) * (3 * (queens_w - queens_b) + (minors_w - minors_b)) +
                     make_score(510, 510) * (rooks_w - rooks_b) + make_score(90, 90) * pawns;
    Score s = info.score + material;
    return (endgame_of(s) * (24 - phase) + opening_of(s) * phase) / 24;
}

// The first stage of an evaluation: pawn attacks, the first threats, king
// squares and areas, blocked pawns and the pawn part of the king attack.
void init_eval(EvalInfo& info) {
    const Bitboard* bb = board.bb;
    // Pawn attacks, and pieces standing where an enemy pawn hits them.
    Bitboard wp = bb[WhitePawn], bp = bb[BlackPawn];
    cur->patt[White] = pawn_attacks<White>(wp);
    cur->patt[Black] = pawn_attacks<Black>(bp);
    cur->att[White] = cur->patt[White];
    cur->att[Black] = cur->patt[Black];
    cur->passed = 0;
    cur->xray[White] = cur->xray[Black] = 0;
    cur->threat = (bb[White] & ~wp & cur->patt[Black]) | (bb[Black] & ~bp & cur->patt[White]);

    // Kings, occupancy, king areas (mobility areas grow inside the
    // piece loops).
    info.king_sq[White] = lsb(bb[WhiteKing]);
    info.king_sq[Black] = lsb(bb[BlackKing]);
    info.occ = bb[White] | bb[Black];
    for (int c = White; c <= Black; ++c) {
        Square k = info.king_sq[c];
        info.king_area[c] = (KingAtt[k] | bit(k)) & (~cur->patt[c] | cur->patt[c ^ 1]);
    }

    // Blocked pawns.
    info.score +=
        make_score(0, -9) * (blocked_pawns<White>(info.occ) - blocked_pawns<Black>(info.occ));

    // A pawn attack on the enemy king area is the first attacking unit.
    info.king_attack[White] = (cur->patt[White] & info.king_area[Black]) ? 1 : 0;
    info.king_attack[Black] = (cur->patt[Black] & info.king_area[White]) ? 1 : 0;
}

void evaluate() {
    // The record still holds this position's evaluation.
    if (cur->eval_key == cur->key) return;

    // A fresh evaluation: claim the record and start from the piece-square sum.
    cur->eval_key = cur->key;
    EvalInfo info{};
    info.score = cur->pst;

    init_eval(info);

    // Pieces, White's then Black's.
    info.score += eval_pieces<White>(info);
    info.score -= eval_pieces<Black>(info);

    // Pawn structure from the pawn hash.
    PawnEntry& entry = pawn_hash[cur->pawn_key & (PawnHashEntries - 1)];
    if (entry.key != cur->pawn_key) compute_pawn_entry(entry);
    info.pawn_entry = &entry;
    info.score += entry.score;

    // King safety of the Black king, then of the White king; only
    // then do the kings' own attacks join the maps.
    info.score += eval_king_attack<White>(info);
    info.score -= eval_king_attack<Black>(info);
    cur->att[White] |= KingAtt[info.king_sq[White]];
    cur->att[Black] |= KingAtt[info.king_sq[Black]];

    // Passed pawns and hanging pieces.
    info.score += eval_passers<White>(info);
    info.score += eval_hanging<White>(info);
    info.score -= eval_passers<Black>(info);
    info.score -= eval_hanging<Black>(info);

    int v;
    if (cur->material & MaterialOverflow) {
        // Material the table cannot express.
        v = fallback_evaluate(info);
    } else {
        // Blend by the phase and add the material value.
        const MaterialEntry& me = material_table[cur->material];
        info.material_entry = &me;
        v = i16(blend(info.score, me.phase) + me.value);

        // The fifty-move rule draws near.
        if (cur->ply50 >= 50) v /= 2;

        // Corrections for the side that leads.
        if (v > 0) {
            info.mul = me.mul[White];
            if (me.flags & FlagSpecialWhite) {
                cur->score = i16(v);
                special_white(info);
                v = cur->score;
            }
            int d = std::min(v, 100);
            v -= d * entry.draw[White] / 64;
        } else if (v < 0) {
            info.mul = me.mul[Black];
            if (me.flags & FlagSpecialBlack) {
                cur->score = i16(v);
                special_black(info);
                v = cur->score;
            }
            int d = std::min(-v, 100);
            v += d * entry.draw[Black] / 64;
        } else {
            info.mul = std::min(me.mul[White], me.mul[Black]);
        }

        // Scale.
        v = v * info.mul / 32;
    }

    // The side to move's point of view.
    if (cur->turn == Black) v = -v;
    cur->score = i16(v);

    // Learn the positional gain of the move that led here.
    update_gain();
}

}  // namespace VARD_EVAL_NS
