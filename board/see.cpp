// Static exchange test. It answers a threshold question rather than
// computing the exchange value: a handful of shortcuts settle most calls
// from the piece values and the attack maps alone, and only the rest play
// out the exchange on the target square, least valuable attacker first, with
// each side free to stop when going on would not help it. X-ray attackers
// are added behind the piece that has just captured, for its own side only,
// so batteries count.
#include "board/see.h"

#include "board/bitboard.h"
#include "board/geometry.h"

const int SeeValue[16] = {0,   0,   90,  90,  325, 325, 325,   325,
                          325, 325, 510, 510, 975, 975, 30000, 30000};

namespace {

// Least valuable attacker of one side among `attackers`: pawn, knight,
// bishop of either code, rook, queen, king; lowest square within a kind.
// Returns the square, or -1 when there is none, and the piece's value.
template <int C>
inline Square least_valuable(Bitboard attackers, int& value, int& kind) {
    static constexpr int Codes[6][2] = {
        {WhitePawn + C, WhitePawn + C},
        {WhiteKnight + C, WhiteKnight + C},
        {WhiteLightBishop + C, WhiteDarkBishop + C},
        {WhiteRook + C, WhiteRook + C},
        {WhiteQueen + C, WhiteQueen + C},
        {WhiteKing + C, WhiteKing + C},
    };
    static constexpr int Values[6] = {90, 325, 325, 510, 975, 30000};
    for (int i = 0; i < 6; ++i) {
        Bitboard b = attackers & (board.bb[Codes[i][0]] | board.bb[Codes[i][1]]);
        if (b) {
            value = Values[i];
            kind = i;
            return lsb(b);
        }
    }
    return -1;
}

// Sliders of the candidate sets that stand behind the square just left, on
// its line through the target, with nothing left in between.
inline Bitboard xrays_behind(Square to, Square left, int kind, Bitboard diagonal, Bitboard straight,
                             Bitboard occ, Bitboard present) {
    Bitboard candidates = 0;
    if (kind == 0 || kind == 2) candidates = diagonal;
    if (kind == 3) candidates = straight;
    if (kind == 4) candidates = diagonal | straight;
    Bitboard found = 0;
    for (Bitboard b = candidates & Line[to][left] & occ & ~present; b;) {
        Square s = pop_lsb(b);
        if (!(Between[to][s] & occ)) found |= bit(s);
    }
    return found;
}

}  // namespace

template <int Me>
bool see_ok(int move, int margin) {
    constexpr int Opp = Me ^ 1;
    const Square from = move_from(move), to = move_to(move);
    const int a = SeeValue[board.square[from]];
    const int c = SeeValue[board.square[to]];
    const int d = a - c;

    // Cheap verdicts first: nothing to fear.
    if (d <= -margin) return true;
    if (is_king(board.square[from])) return true;
    if (cur->xray[Me] & bit(from)) return true;
    if (is_en_passant(move)) return true;
    if (!(cur->att[Opp] & bit(to))) return true;

    // A cheap defender settles it.
    const Bitboard opp_pawns = PAtt[Me][to] & board.bb[WhitePawn + Opp];
    if (opp_pawns && d + margin > 90) return false;
    if ((PAtt[Opp][to] & board.bb[WhitePawn + Me] & ~bit(from)) && d + margin + 90 <= 0)
        return true;
    if ((opp_pawns || (KnightAtt[to] & board.bb[WhiteKnight + Opp])) && d > 325 - margin)
        return false;
    Bitboard occ = occupancy() ^ bit(from);
    const Bitboard bishop_rays = bishop_attacks(to, occ);
    if ((bishop_rays & (board.bb[WhiteLightBishop + Opp] | board.bb[WhiteDarkBishop + Opp])) &&
        d > 325 - margin)
        return false;

    // Attackers of both sides through the occupancy without the mover.
    const Bitboard rook_rays = rook_attacks(to, occ);
    auto attackers_of = [&](int side) {
        const Bitboard diagonal = board.bb[WhiteLightBishop + side] |
                                  board.bb[WhiteDarkBishop + side] | board.bb[WhiteQueen + side];
        const Bitboard straight = board.bb[WhiteRook + side] | board.bb[WhiteQueen + side];
        return (PAtt[side ^ 1][to] & board.bb[WhitePawn + side]) |
               (KnightAtt[to] & board.bb[WhiteKnight + side]) |
               (KingAtt[to] & board.bb[WhiteKing + side]) | (rook_rays & straight) |
               (bishop_rays & diagonal);
    };
    Bitboard opp_att = attackers_of(Opp);
    Bitboard my_att = attackers_of(Me) & ~bit(from);
    const Bitboard opp_diag = (board.bb[WhiteLightBishop + Opp] | board.bb[WhiteDarkBishop + Opp] |
                               board.bb[WhiteQueen + Opp]) &
                              BMask[to];
    const Bitboard opp_straight =
        (board.bb[WhiteRook + Opp] | board.bb[WhiteQueen + Opp]) & RMask[to];
    const Bitboard my_diag = (board.bb[WhiteLightBishop + Me] | board.bb[WhiteDarkBishop + Me] |
                              board.bb[WhiteQueen + Me]) &
                             BMask[to] & ~bit(from);
    const Bitboard my_straight =
        (board.bb[WhiteRook + Me] | board.bb[WhiteQueen + Me]) & RMask[to] & ~bit(from);

    // The exchange. b is the balance for the side to move, v the
    // value of the piece now standing on the target square.
    int b = c, v = a;
    for (;;) {
        int value, kind;
        Square s = least_valuable<Opp>(opp_att, value, kind);
        if (s < 0) return true;
        b -= v;
        v = value;
        opp_att ^= bit(s);
        if (kind != 1 && kind != 5) occ ^= bit(s);
        opp_att |= xrays_behind(to, s, kind, opp_diag, opp_straight, occ, opp_att);
        if (b < -15000) return false;  // that capture took our king: it was illegal
        if (b + v < margin) return false;
        b += v;

        s = least_valuable<Me>(my_att, value, kind);
        if (s < 0) return false;
        my_att ^= bit(s);
        if (kind != 1 && kind != 5) occ ^= bit(s);
        v = value;
        my_att |= xrays_behind(to, s, kind, my_diag, my_straight, occ, my_att);
        if (b > 15000) return true;  // the opponent's king took into an attacked square
        if (b - v >= margin) return true;
    }
}

template bool see_ok<White>(int, int);
template bool see_ok<Black>(int, int);
