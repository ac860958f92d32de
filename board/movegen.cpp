// The five move generators. Each writes the moves of one kind together with
// their ordering scores, so the picker only has to sort:
//   captures (with en passant and promotions) scored by MvvLva,
//   quiet moves scored by history,
//   quiet checks, check evasions, and quiet moves whose positional gain
//   reaches a margin (quiescence).
// Squares are always taken lowest first: pieces by ascending from-square,
// targets by ascending to-square. That order is part of the contract, since
// equal scores are broken by the move code and the picker's selection keeps
// the first of equal entries.
//
// The king never steps onto a square in att[opp]; pins are left to the
// legality filter. Rook and bishop promotions are never generated and knight
// promotions only when the new knight gives check: the search gains nothing
// from the others.
#include "board/movegen.h"

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/geometry.h"
#include "board/picker.h"
#include "eval/eval.h"

namespace {

// Colour-dependent constants of one side.
template <int Me>
struct Side {
    static constexpr int Opp = Me ^ 1;
    static constexpr int P = WhitePawn + Me, N = WhiteKnight + Me;
    static constexpr int LB = WhiteLightBishop + Me, DB = WhiteDarkBishop + Me;
    static constexpr int R = WhiteRook + Me, Q = WhiteQueen + Me, K = WhiteKing + Me;
    static constexpr Bitboard PromoRank = relative_rank_mask<Me>(Rank8);
    static constexpr Bitboard SeventhRank = relative_rank_mask<Me>(Rank7);
    static constexpr Bitboard ThirdRank = relative_rank_mask<Me>(Rank3);
    // The square offsets of pawn_east and pawn_west captures.
    static constexpr int East = Me == White ? 9 : -7;
    static constexpr int West = Me == White ? 7 : -9;
};

// Scores arrive as the entry's score half (score_bits), ready to OR onto the
// move: MvvLva is stored that way.
inline MoveEntry entry(u32 score, int move) {
    return MoveEntry(score | u32(move));
}
// A capture class v, in the top six bits of the score as in MvvLva.
inline u32 vscore(int v) {
    return score_bits(v << 10);
}

// Queen promotion capture, scored by the victim: minor or pawn 26, rook 28,
// queen 30.
inline u32 promo_capture_score(int victim) {
    return vscore(victim >= WhiteQueen ? 30 : victim >= WhiteRook ? 28 : 26);
}

inline u32 history_score(int piece, Square to) {
    return score_bits(history_value(piece, to));
}

// Quiet moves of the pieces in `pieces` onto `targets`, scored by history or,
// for the quiescence generator, by positional gain.
template <bool Gain>
inline MoveEntry* quiet_piece_move(MoveEntry* list, int piece, Square from, Square to,
                                   int flags = 0) {
    int move = make_move_code(from, to, flags);
    if constexpr (Gain) {
        int g = gain[piece][from_to(move)];
        if (g < cur->gain_margin) return list;
        *list++ = entry(score_bits(g + 16384), move);
    } else {
        *list++ = entry(history_score(piece, to), move);
    }
    return list;
}

template <int Me, bool Gain>
MoveEntry* gen_quiet_moves(MoveEntry* list) {
    using S = Side<Me>;
    constexpr int Opp = Me ^ 1;
    const Bitboard occ = occupancy();
    const Bitboard empty = ~occ;
    const Bitboard attacked = cur->att[Opp];

    // Castling, short before long.
    const int rights = cur->castle_flags;
    if (rights & castle_right(Me, ShortWing)) {
        const Castling& c = castlings[Me][ShortWing];
        if (castling_clear<Me>(c, occ, attacked))
            list = quiet_piece_move<Gain>(list, S::K, c.king_from, c.king_to, FlagCastling);
    }
    if (rights & castle_right(Me, LongWing)) {
        const Castling& c = castlings[Me][LongWing];
        if (castling_clear<Me>(c, occ, attacked))
            list = quiet_piece_move<Gain>(list, S::K, c.king_from, c.king_to, FlagCastling);
    }

    // Pawn pushes below the promotion rank; a double push comes before the
    // single push of the same pawn.
    for (Bitboard t = forward<Me>(board.bb[S::P]) & empty & ~S::PromoRank; t;) {
        Square to = pop_lsb(t);
        if ((bit(to) & S::ThirdRank) && (bit(to + Forward<Me>) & empty))
            list = quiet_piece_move<Gain>(list, S::P, to - Forward<Me>, to + Forward<Me>);
        list = quiet_piece_move<Gain>(list, S::P, to - Forward<Me>, to);
    }

    for (Bitboard b = board.bb[S::N]; b;) {
        Square from = pop_lsb(b);
        for (Bitboard a = KnightAtt[from] & empty; a;)
            list = quiet_piece_move<Gain>(list, S::N, from, pop_lsb(a));
    }
    for (Bitboard b = board.bb[S::LB] | board.bb[S::DB]; b;) {
        Square from = pop_lsb(b);
        int piece = board.square[from];
        for (Bitboard a = bishop_attacks(from, occ) & empty; a;)
            list = quiet_piece_move<Gain>(list, piece, from, pop_lsb(a));
    }
    for (Bitboard b = board.bb[S::R]; b;) {
        Square from = pop_lsb(b);
        for (Bitboard a = rook_attacks(from, occ) & empty; a;)
            list = quiet_piece_move<Gain>(list, S::R, from, pop_lsb(a));
    }
    for (Bitboard b = board.bb[S::Q]; b;) {
        Square from = pop_lsb(b);
        for (Bitboard a = queen_attacks(from, occ) & empty; a;)
            list = quiet_piece_move<Gain>(list, S::Q, from, pop_lsb(a));
    }
    Square k = lsb(board.bb[S::K]);
    for (Bitboard a = KingAtt[k] & empty & ~attacked; a;)
        list = quiet_piece_move<Gain>(list, S::K, k, pop_lsb(a));

    *list = 0;
    return list;
}

// Captures by one piece onto `targets`, scored by MvvLva[piece][victim].
inline MoveEntry* piece_captures(MoveEntry* list, int piece, Square from, Bitboard targets) {
    while (targets) {
        Square to = pop_lsb(targets);
        *list++ = entry(MvvLva[piece][board.square[to]], make_move_code(from, to));
    }
    return list;
}

// Knights, bishops of both codes, rooks, then queens onto `targets`, in
// ascending square order, scored by MvvLva.
template <int Me>
MoveEntry* piece_moves_onto(MoveEntry* list, Bitboard targets, Bitboard occ) {
    using S = Side<Me>;
    for (Bitboard b = board.bb[S::N]; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::N, from, KnightAtt[from] & targets);
    }
    for (Bitboard b = board.bb[S::LB] | board.bb[S::DB]; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, board.square[from], from, bishop_attacks(from, occ) & targets);
    }
    for (Bitboard b = board.bb[S::R]; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::R, from, rook_attacks(from, occ) & targets);
    }
    for (Bitboard b = board.bb[S::Q]; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::Q, from, queen_attacks(from, occ) & targets);
    }
    return list;
}

}  // namespace

template <int Me>
MoveEntry* gen_captures(MoveEntry* list) {
    using S = Side<Me>;
    constexpr int Opp = Me ^ 1;
    const Bitboard mask = cur->mask;
    const Bitboard occ = occupancy();
    const Square opp_king = lsb(board.bb[WhiteKing + Opp]);

    // En passant.
    if (cur->ep_square)
        for (Bitboard b = PAtt[Opp][cur->ep_square] & board.bb[S::P]; b;)
            *list++ = entry(vscore(5), make_move_code(pop_lsb(b), cur->ep_square, FlagEnPassant));

    // Promotions by a push, whatever the mask; the knight only when
    // it lands with check.
    for (Bitboard b = board.bb[S::P] & S::SeventhRank; b;) {
        Square from = pop_lsb(b);
        Square to = from + Forward<Me>;
        if (occ & bit(to)) continue;
        *list++ = entry(vscore(25), make_move_code(from, to, FlagPromoteQueen));
        if (KnightAtt[to] & bit(opp_king))
            *list++ = entry(vscore(13), make_move_code(from, to, FlagPromoteKnight));
    }

    // Promotion captures, east then west.
    const Bitboard sevenths = board.bb[S::P] & S::SeventhRank;
    for (int dir = 0; dir < 2; ++dir) {
        const int delta = dir == 0 ? S::East : S::West;
        Bitboard t = (dir == 0 ? pawn_east<Me>(sevenths) : pawn_west<Me>(sevenths)) & mask;
        while (t) {
            Square to = pop_lsb(t);
            int victim = board.square[to];
            *list++ = entry(promo_capture_score(victim),
                            make_move_code(to - delta, to, FlagPromoteQueen));
            if (KnightAtt[to] & bit(opp_king))
                *list++ =
                    entry(MvvLva[S::K][victim], make_move_code(to - delta, to, FlagPromoteKnight));
        }
    }

    // Nothing else can capture when no target is attacked.
    if (!(mask & cur->att[Me])) {
        *list = 0;
        return list;
    }

    // Ordinary pawn captures, east then west.
    const Bitboard pawns = board.bb[S::P] & ~S::SeventhRank;
    for (Bitboard t = pawn_east<Me>(pawns) & mask; t;) {
        Square to = pop_lsb(t);
        *list++ = entry(MvvLva[S::P][board.square[to]], make_move_code(to - S::East, to));
    }
    for (Bitboard t = pawn_west<Me>(pawns) & mask; t;) {
        Square to = pop_lsb(t);
        *list++ = entry(MvvLva[S::P][board.square[to]], make_move_code(to - S::West, to));
    }

    // The king, onto unattacked squares only.
    Square k = lsb(board.bb[S::K]);
    list = piece_captures(list, S::K, k, KingAtt[k] & mask & ~cur->att[Opp]);

    // Knights, bishops of both codes, rooks, queens.
    list = piece_moves_onto<Me>(list, mask, occ);
    *list = 0;
    return list;
}

template <int Me>
MoveEntry* gen_quiets(MoveEntry* list) {
    return gen_quiet_moves<Me, false>(list);
}

template <int Me>
MoveEntry* gen_gain_quiets(MoveEntry* list) {
    return gen_quiet_moves<Me, true>(list);
}

// Quiet checks (and checks that capture pieces outside mask): first moves
// of pieces that uncover a line onto the enemy king, then direct checks.
template <int Me>
MoveEntry* gen_checks(MoveEntry* list) {
    using S = Side<Me>;
    constexpr int Opp = Me ^ 1;
    const Bitboard occ = occupancy();
    const Bitboard T = ~cur->mask & ~board.bb[Me];
    const Square k = lsb(board.bb[WhiteKing + Opp]);
    const Bitboard D = cur->xray[Me] & board.bb[Me];

    // Discovered checks; the piece must leave the line to the king.
    for (Bitboard d = D; d;) {
        Square s = pop_lsb(d);
        int piece = board.square[s];
        Bitboard targets = T & ~Line[k][s];
        if (is_pawn(piece)) {
            Square to = s + Forward<Me>;
            if (bit(to) & S::PromoRank) continue;
            if ((bit(to) & ~occ) && (bit(to) & targets))
                *list++ = entry(MvvLva[S::Q][S::P], make_move_code(s, to));
            for (Bitboard a = PAtt[Me][s] & board.bb[Opp] & targets; a;) {
                Square t = pop_lsb(a);
                *list++ = entry(MvvLva[S::K][board.square[t]], make_move_code(s, t));
            }
            continue;
        }
        Bitboard a;
        if (piece == S::N)
            a = KnightAtt[s];
        else if (is_bishop(piece))
            a = bishop_attacks(s, occ);
        else if (piece == S::R)
            a = rook_attacks(s, occ);
        else if (piece == S::Q)
            a = queen_attacks(s, occ);
        else
            a = KingAtt[s] & ~cur->att[Opp];
        for (a &= targets; a;) {
            Square t = pop_lsb(a);
            *list++ = entry(MvvLva[S::K][board.square[t]], make_move_code(s, t));
        }
    }

    // Direct checks by pieces that are not discovery candidates.
    for (Bitboard b = KnightNear[k] & board.bb[S::N] & ~D; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::N, from, KnightAtt[from] & KnightAtt[k] & T);
    }
    for (Bitboard b = Box5[k] & board.bb[S::P] & ~D & ~S::SeventhRank; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::P, from, PAtt[Me][from] & PAtt[Opp][k] & board.bb[Opp] & T);
        Square to = from + Forward<Me>;
        if ((bit(to) & ~occ) && (bit(to) & PAtt[Opp][k]))
            *list++ = entry(0, make_move_code(from, to));
    }
    const Bitboard bishop_lines = bishop_attacks(k, occ);
    const Bitboard rook_lines = rook_attacks(k, occ);
    const int bishop = is_dark(k) ? S::DB : S::LB;
    for (Bitboard b = board.bb[bishop] & ~D; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, bishop, from, bishop_attacks(from, occ) & bishop_lines & T);
    }
    for (Bitboard b = board.bb[S::R] & ~D; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::R, from, rook_attacks(from, occ) & rook_lines & T);
    }
    for (Bitboard b = board.bb[S::Q] & ~D; b;) {
        Square from = pop_lsb(b);
        list = piece_captures(list, S::Q, from,
                              queen_attacks(from, occ) & (bishop_lines | rook_lines) & T);
    }
    *list = 0;
    return list;
}

// Replies to check. The king may not step back along a checking slider's
// line: att[opp] does not cover the squares the king itself shields.
template <int Me>
MoveEntry* gen_evasions(MoveEntry* list) {
    using S = Side<Me>;
    constexpr int Opp = Me ^ 1;
    const Bitboard mask = cur->mask;
    const Bitboard occ = occupancy();
    const Square k = lsb(board.bb[S::K]);

    // The checkers.
    const Bitboard diagonal = board.bb[WhiteLightBishop + Opp] | board.bb[WhiteDarkBishop + Opp] |
                              board.bb[WhiteQueen + Opp];
    const Bitboard straight = board.bb[WhiteRook + Opp] | board.bb[WhiteQueen + Opp];
    Bitboard checkers =
        (PAtt[Me][k] & board.bb[WhitePawn + Opp]) | (KnightAtt[k] & board.bb[WhiteKnight + Opp]);
    for (Bitboard s = (diagonal & BMask[k]) | (straight & RMask[k]); s;) {
        Square sq = pop_lsb(s);
        if (!(Between[k][sq] & occ)) checkers |= bit(sq);
    }

    if (!checkers) {  // not in check: nothing to evade
        *list = 0;
        return list;
    }

    // King targets.
    Bitboard king_targets = KingAtt[k] & mask & ~cur->att[Opp] & ~board.bb[Me];
    const Square c = lsb(checkers);
    if (board.square[c] >= 6) king_targets &= ~Line[k][c];
    const bool double_check = more_than_one(checkers);
    if (double_check) {
        Square c2 = lsb(checkers & (checkers - 1));
        if (board.square[c2] >= 6) king_targets &= ~Line[k][c2];
    }

    // Double check, the king must move.
    if (double_check) {
        list = piece_captures(list, S::K, k, king_targets);
        *list = 0;
        return list;
    }

    // En passant removes a checking pawn that has just advanced two squares.
    const Bitboard cbit = bit(c);
    if ((cbit & mask) && cur->ep_square && cur->ep_square == c + Forward<Me>)
        for (Bitboard b = PAtt[Opp][cur->ep_square] & board.bb[S::P]; b;)
            *list++ = entry(vscore(5), make_move_code(pop_lsb(b), cur->ep_square, FlagEnPassant));

    // Pawn captures of the checker.
    const int victim = board.square[c];
    for (Bitboard b = PAtt[Opp][c] & board.bb[S::P]; b;) {
        Square from = pop_lsb(b);
        if (cbit & S::PromoRank)
            *list++ = entry(promo_capture_score(victim), make_move_code(from, c, FlagPromoteQueen));
        else if (cbit & mask)
            *list++ = entry(MvvLva[S::P][victim], make_move_code(from, c));
    }

    // King moves.
    list = piece_captures(list, S::K, k, king_targets);

    // Pawn pushes that block the line.
    const Bitboard block = Between[k][c];
    for (Bitboard t = forward<Me>(board.bb[S::P]) & block; t;) {
        Square to = pop_lsb(t);
        if (bit(to) & S::PromoRank)
            *list++ = entry(vscore(25), make_move_code(to - Forward<Me>, to, FlagPromoteQueen));
        else if (mask == AllSquares)
            *list++ = entry(0, make_move_code(to - Forward<Me>, to));
    }
    if (mask == AllSquares) {
        constexpr Bitboard FourthRank = relative_rank_mask<Me>(Rank4);
        Bitboard passed_over = forward<Me>(board.bb[S::P] & relative_rank_mask<Me>(Rank2)) & ~occ;
        for (Bitboard t = forward<Me>(passed_over) & block & FourthRank; t;) {
            Square to = pop_lsb(t);
            *list++ = entry(0, make_move_code(to - 2 * Forward<Me>, to));
        }
    }

    // Pieces that capture the checker or block its line.
    list = piece_moves_onto<Me>(list, (block | cbit) & mask, occ);
    *list = 0;
    return list;
}

template MoveEntry* gen_captures<White>(MoveEntry*);
template MoveEntry* gen_captures<Black>(MoveEntry*);
template MoveEntry* gen_quiets<White>(MoveEntry*);
template MoveEntry* gen_quiets<Black>(MoveEntry*);
template MoveEntry* gen_checks<White>(MoveEntry*);
template MoveEntry* gen_checks<Black>(MoveEntry*);
template MoveEntry* gen_evasions<White>(MoveEntry*);
template MoveEntry* gen_evasions<Black>(MoveEntry*);
template MoveEntry* gen_gain_quiets<White>(MoveEntry*);
template MoveEntry* gen_gain_quiets<Black>(MoveEntry*);
