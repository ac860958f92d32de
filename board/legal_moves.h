// The complete list of legal moves of the current position, under-promotions
// included: what perft counts, what the position command accepts from a GUI
// and what the root may offer as its first move. The search's generators
// leave out the rook and bishop promotions it never needs; this list adds
// them next to each generated queen promotion (and a knight promotion the
// generator did not produce itself).
//
// Like the other tests on moves, these read the attack maps and pins that
// evaluate() stored in cur: the position must be evaluated first.
#pragma once

#include <cassert>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/types.h"
#include "board/validity.h"

// Calls visit(move) for every legal move of the evaluated current position.
// The list is generated into cur->moves.
template <int Me, class Visit>
void for_each_legal_move(Visit&& visit) {
    assert(cur->eval_key == cur->key);
    MoveEntry* list = cur->moves;
    if (in_check<Me>()) {
        cur->mask = AllSquares;
        gen_evasions<Me>(list);
    } else {
        cur->mask = board.bb[Me ^ 1];
        gen_quiets<Me>(gen_captures<Me>(list));
    }
    for (MoveEntry* p = list; *p; ++p) {
        const Move m = entry_move(*p);
        if (!move_is_legal<Me>(m)) continue;
        visit(m);
        if (move_kind(m) != WhiteQueen) continue;  // not a queen promotion
        const int base = from_to(m);
        bool has_knight = false;
        for (MoveEntry* q = list; *q; ++q)
            if (entry_move(*q) == (base | FlagPromoteKnight)) has_knight = true;
        visit(Move(base | FlagPromoteRook));
        visit(Move(base | bishop_promotion_flag(move_to(m))));
        if (!has_knight) visit(Move(base | FlagPromoteKnight));
    }
}

// True when the move is one of the legal moves of the evaluated current
// position. Uses cur->moves for the list.
bool is_legal_move(int move);

// True when the evaluated current position has a legal move: false in
// checkmate and stalemate. Uses cur->moves for the list.
bool has_legal_move();
