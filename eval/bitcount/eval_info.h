// The working record of one evaluation and the term routines that fill it.
// Every term is written once for the side evaluated (Me) and the driver
// applies it as White's value minus Black's, so Black's evaluation is the
// exact mirror of White's by construction.
#pragma once

#include "board/types.h"
#include "eval/bitcount/count_bits.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/score.h"

namespace VARD_EVAL_NS {

// Lives only during one call of evaluate(); the specialised endgame rules
// read and may change score and mul.
struct EvalInfo {
    Score score;  // running sum of all terms, White's point of view
    int king_sq[2];
    int mul;  // final scale in 32nds
    Bitboard occ;
    Bitboard king_area[2];  // king and neighbours, less squares its own pawns guard
    Bitboard mob_area[2];   // squares that count for mobility, widened per piece kind
    int king_attack[2];     // units in the low 16 bits, weight in the high 16 bits
    const PawnEntry* pawn_entry;
    const MaterialEntry* material_entry;
};

// The first stage of evaluate(): cur->patt, the starting att, passed, xray and
// threat, the king squares and areas, the blocked-pawn term (into
// info.score) and the pawns' share of the king attack.
void init_eval(EvalInfo& info);

// Finishes an evaluation whose material lies outside the material table:
// fixed piece values and a phase of at most 24; returns White's value.
int fallback_evaluate(const EvalInfo& info);

// Queens, rooks, bishops and knights of Me: mobility, pins and x-rays
// against the enemy king, king attack, threats, rook files and seventh rank,
// bishops hemmed in by their pawns, knight outposts. Adds each piece's
// attacks to cur->att[Me]; returns Me's Score.
template <int Me>
Score eval_pieces(EvalInfo& info);

// Me's attack on the enemy king, from the king-attack count, the enemy's
// shelter and the squares around the enemy king; an opening-only value.
template <int Me>
int eval_king_attack(const EvalInfo& info);

// Passed pawns of Me that depend on attacks and on the other pieces; sets
// their squares in cur->passed.
template <int Me>
Score eval_passers(const EvalInfo& info);

// Me's pieces that the enemy attacks and Me does not defend join cur->threat;
// returns the (negative) Score of all Me's pieces in cur->threat, which also
// holds those hit by an enemy pawn or by a cheaper enemy piece.
template <int Me>
Score eval_hanging(const EvalInfo& info);

// The specialised endgame rules of the side that leads (Strong), called when
// the material entry flags the material as special for that side. They may
// lower info.mul (raise it for an exact win), and add the bonus of a won
// king-and-pawn ending to cur->score, which holds the provisional value.
template <int Strong>
void special_endgame(EvalInfo& info);
inline void special_white(EvalInfo& info) {
    special_endgame<White>(info);
}
inline void special_black(EvalInfo& info) {
    special_endgame<Black>(info);
}

}  // namespace VARD_EVAL_NS
