// Tests on moves that did not come from a generator of the current position
// (hash, killer and reference moves), the check test and the legality filter.
// All read the attack maps and pins that evaluate() stored in cur.
#pragma once

#include "board/types.h"

template <int Me>
bool is_pseudo_legal(int move);
template <int Me>
bool gives_check(int move);
// Rejects moves of pinned pieces off their line and the en passant capture
// that exposes the king along its rank.
template <int Me>
bool move_is_legal(int move);

// Side to move in check: the opponent's attack map covers its king.
template <int Me>
inline bool in_check() {
    return (cur->att[Me ^ 1] & board.bb[WhiteKing + Me]) != 0;
}
