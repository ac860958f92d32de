// Small position tests of the full-width searches (beside the move classes
// and the promotion threat they share with quiescence): the pieces a side
// has left, the passed-pawn push and the table helpers that several node
// types apply in the same way. All of them read the current
// position only and keep no state.
#pragma once

#include <bit>

#include "board/geometry.h"
#include "board/types.h"
#include "search/node_helpers.h"
#include "search/search.h"
#include "search/tt.h"

// floor(log2(c)) for the legal-move counter (c >= 1).
inline int floor_log2(int c) {
    return std::bit_width(unsigned(c)) - 1;
}

// The side has a piece other than pawns and its king: zugzwang is unlikely
// enough to trust a null move or a static null-move cut.
template <int Me>
inline bool has_pieces() {
    return (board.bb[Me] & ~board.bb[WhitePawn + Me] & ~board.bb[WhiteKing + Me]) != 0;
}

// No queens on the board and at most four pieces other than pawns and kings
// in all: late moves may be reduced half as much again.
inline bool is_thin_endgame() {
    if (board.bb[WhiteQueen] | board.bb[BlackQueen]) return false;
    const Bitboard pieces = (board.bb[0] | board.bb[1]) ^ board.bb[WhitePawn] ^
                            board.bb[BlackPawn] ^ board.bb[WhiteKing] ^ board.bb[BlackKing];
    return std::popcount(pieces) <= 4;
}

// The move pushes one of our passed pawns from its sixth or seventh rank.
template <int Me>
inline bool is_passer_push(int m) {
    const Square from = move_from(m);
    return (cur->passed & bit(from)) && is_pawn(board.square[from]) && relative_rank<Me>(from) >= 5;
}

// A PV-table value may be used only when both fifty-move counters lie on the
// same side of 50 (50 itself agrees with either side).
inline bool rule50_agrees(int stored_ply50) {
    const int now = cur->ply50;
    return (now <= 50 && stored_ply50 <= 50) || (now >= 50 && stored_ply50 >= 50);
}

// A PV-table hit teaches the main table the exact score as well.
inline void copy_pv_to_main(const PvHashEntry& e) {
    store_lower(e.move, e.value, e.depth);
    store_upper(e.value, e.depth);
}

// Puts a refutation into two slots of the node's reference entry (first is
// the newest), keeping the two slots distinct.
inline void remember_ref(int m, int first) {
    u16* slot = ref_entry() + first;
    if (slot[0] == m) return;
    slot[1] = slot[0];
    slot[0] = Move(m);
}

inline void remember_killer(int m) {
    if (cur->killer[0] == m) return;
    cur->killer[1] = cur->killer[0];
    cur->killer[0] = Move(m);
}
