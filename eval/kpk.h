// King and pawn against a lone king: one bit per position tells whether the
// side with the pawn wins. Built at start-up by retrograde analysis for White
// owning the pawn; Black's pawn is looked up on the board turned by 180
// degrees, which swaps the colours and keeps the pawn moving "up".
#pragma once

#include "board/types.h"

// [side to move][pawn square][White king square]: bit b is set when the
// position with the Black king on b is won for White.
extern u64 KpkBitbase[2][64][64];

// Solves every king-and-pawn position and packs the wins into KpkBitbase.
void init_kpk();

// Is the position won for Me, who owns the pawn? The answer looks only at
// the two kings, the pawn and the side to move (turn), whatever else the
// other side has.
template <int Me>
inline bool kpk_probe(int turn, Square pawn, Square own_king, Square opp_king) {
    if constexpr (Me == White)
        return (KpkBitbase[turn][pawn][own_king] >> opp_king) & 1;
    else
        return (KpkBitbase[turn ^ 1][63 - pawn][63 - own_king] >> (63 - opp_king)) & 1;
}
