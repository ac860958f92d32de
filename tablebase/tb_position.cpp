// Move generation for the prober's positions. Speed matters little here:
// the search probes only just after captures and pawn moves, and a probe
// generates the captures of a handful of men. So the generator is the plain
// one: pseudo-legal moves, each kept when the mover's king is not attacked
// after it.
#include "tablebase/tb_position.h"

#include <bit>

#include "board/bitboard.h"
#include "board/geometry.h"

namespace tb {

int TbPosition::type_on(Square s) const {
    const Bitboard b = bit(s);
    for (int t = Pawn; t <= King; ++t)
        if (type[t] & b) return t;
    return NoType;
}

int TbPosition::men() const {
    return std::popcount(occupied());
}

TbPosition position_from_board() {
    TbPosition p{};
    for (Square s = 0; s < 64; ++s) {
        const int code = board.square[s];
        if (!code) continue;
        // Engine codes: 2 * kind + colour, kinds pawn 1, knight 2, two
        // bishop kinds 3 and 4, rook 5, queen 6, king 7.
        static constexpr int TypeOfKind[8] = {NoType, Pawn, Knight, Bishop,
                                              Bishop, Rook, Queen,  King};
        p.colour[code & 1] |= bit(s);
        p.type[TypeOfKind[code >> 1]] |= bit(s);
    }
    p.side = cur->turn;
    p.ep = cur->ep_square;
    return p;
}

bool attacks_square(const TbPosition& p, int c, Square s, Bitboard occ) {
    const Bitboard them = p.colour[c] & occ;
    if (PAtt[c ^ 1][s] & them & p.type[Pawn]) return true;
    if (KnightAtt[s] & them & p.type[Knight]) return true;
    if (KingAtt[s] & them & p.type[King]) return true;
    if (bishop_attacks(s, occ) & them & (p.type[Bishop] | p.type[Queen])) return true;
    return (rook_attacks(s, occ) & them & (p.type[Rook] | p.type[Queen])) != 0;
}

bool in_check(const TbPosition& p) {
    const Bitboard king = p.pieces(p.side, King);
    return king && attacks_square(p, p.side ^ 1, lsb(king), p.occupied());
}

bool opponent_in_check(const TbPosition& p) {
    const Bitboard king = p.pieces(p.side ^ 1, King);
    return king && attacks_square(p, p.side, lsb(king), p.occupied());
}

TbPosition after_move(const TbPosition& p, const TbMove& m) {
    TbPosition n = p;
    const int us = p.side, them = us ^ 1;
    const Bitboard from = bit(m.from), to = bit(m.to);
    const int moving = p.type_on(m.from);
    if (m.flags & MoveEnPassant) {
        const Square victim = us == White ? m.to - 8 : m.to + 8;
        n.colour[them] &= ~bit(victim);
        n.type[Pawn] &= ~bit(victim);
    } else if (m.flags & MoveCapture) {
        n.colour[them] &= ~to;
        for (int t = Pawn; t <= King; ++t) n.type[t] &= ~to;
    }
    n.colour[us] ^= from | to;
    n.type[moving] &= ~from;
    n.type[m.promotion ? m.promotion : moving] |= to;
    n.side = them;
    n.ep = 0;
    if (m.flags & MoveDoublePush) {
        // The square passed over, kept only when an enemy pawn could take
        // on it (legality of that capture is the generator's business).
        const Square passed = (m.from + m.to) / 2;
        if (PAtt[us][passed] & n.pieces(them, Pawn)) n.ep = passed;
    }
    return n;
}

namespace {

struct MoveSink {
    const TbPosition& p;
    TbMove* out;
    int n;
    // Keeps the move when it does not leave the mover's king attacked.
    void add(Square from, Square to, int promotion, u8 flags) {
        const TbMove m{u8(from), u8(to), u8(promotion), flags};
        const TbPosition next = after_move(p, m);
        const Bitboard king = next.pieces(p.side, King);
        if (king && attacks_square(next, p.side ^ 1, lsb(king), next.occupied())) return;
        out[n++] = m;
    }
    void add_pawn(Square from, Square to, u8 flags) {
        const int r = rank_of(to);
        if (r == Rank1 || r == Rank8) {
            for (int t = Queen; t >= Knight; --t) add(from, to, t, flags);
        } else {
            add(from, to, 0, flags);
        }
    }
};

}  // namespace

int legal_moves(const TbPosition& p, TbMove* out, bool captures_only) {
    MoveSink sink{p, out, 0};
    const int us = p.side, them = us ^ 1;
    // A king is never taken: in a position that could arise no move can.
    const Bitboard occ = p.occupied(), own = p.colour[us];
    const Bitboard enemy = p.colour[them] & ~p.type[King];
    const Bitboard targets = captures_only ? enemy : ~(own | p.pieces(them, King));
    // Pawns: captures, en passant, pushes.
    for (Bitboard b = p.pieces(us, Pawn); b;) {
        const Square s = pop_lsb(b);
        for (Bitboard c = PAtt[us][s] & enemy; c;) sink.add_pawn(s, pop_lsb(c), MoveCapture);
        if (p.ep && (PAtt[us][s] & bit(p.ep))) sink.add(s, p.ep, 0, MoveCapture | MoveEnPassant);
        if (captures_only) continue;
        const Square one = us == White ? s + 8 : s - 8;
        if (occ & bit(one)) continue;
        sink.add_pawn(s, one, 0);
        const int start = us == White ? Rank2 : Rank7;
        const Square two = us == White ? s + 16 : s - 16;
        if (rank_of(s) == start && !(occ & bit(two))) sink.add(s, two, 0, MoveDoublePush);
    }
    // The pieces.
    for (int t = Knight; t <= King; ++t)
        for (Bitboard b = p.pieces(us, t); b;) {
            const Square s = pop_lsb(b);
            Bitboard a = t == Knight   ? KnightAtt[s]
                         : t == Bishop ? bishop_attacks(s, occ)
                         : t == Rook   ? rook_attacks(s, occ)
                         : t == Queen  ? queen_attacks(s, occ)
                                       : KingAtt[s];
            for (a &= targets; a;) {
                const Square to = pop_lsb(a);
                sink.add(s, to, 0, (enemy & bit(to)) ? MoveCapture : 0);
            }
        }
    return sink.n;
}

}  // namespace tb
