// The scales of single endgames, one routine per material. Each is written
// from the strong side Me's view of the board (see endgame.h) and knows the
// material of its dispatch row: for example scale_rook_pawn_vs_rook sees
// exactly one rook and one pawn for Me and one rook (and maybe pawns) for Opp.
#include <algorithm>

#include "eval/bitcount/endgame.h"

namespace VARD_EVAL_NS {

namespace endgame {

namespace {

// What most rules look at: Me's single (or least advanced) pawn, its rank
// from Me's side and the squares in front of it.
template <int Me>
struct PawnView {
    Square p;
    int pr;
    Bitboard path;
    explicit PawnView(Bitboard pawns)
        : p(rel_lowest<Me>(pawns)), pr(relative_rank<Me>(p)), path(FileAhead[Me][p]) {}
};

template <int Me>
bool weak_to_move() {
    return cur->turn != Me;
}

// Every pawn of Me stands in front of the weak king on its file or on the
// files beside it: the king blockades them all.
template <int Me>
bool pawns_blockaded(Square weak_king) {
    constexpr int Opp = Me ^ 1;
    const Bitboard zone = FileAhead[Opp][weak_king] | SpanAdj[Opp][weak_king];
    return !(board.bb[piece(WhitePawn, Me)] & ~zone);
}

}  // namespace

// Bishop and pawn against bishop: with bishops of opposite colours only a
// far advanced pawn that the bishop cannot reach wins; with bishops of one
// colour the king in front on a square the strong bishop cannot attack holds.
template <int Me>
int scale_bishop_pawn_vs_bishop(const EvalInfo& info) {
    assert(fits<Me>(row_bishop_pawn_vs_bishop));
    constexpr int Opp = Me ^ 1;
    const PawnView<Me> v(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    const Square own_bishop = lsb(bishops(Me));
    const Square opp_bishop = lsb(bishops(Opp));
    if (is_dark(own_bishop) != is_dark(opp_bishop)) {
        const Bitboard att = bishop_attacks(opp_bishop, info.occ);
        if (v.pr <= Rank5) return ScaleDraw;
        if ((v.path & bit(wk)) && v.pr <= Rank6) return ScaleDraw;
        if (relative_rank<Me>(opp_bishop) <= Rank5 && (att & v.path)) return ScaleDraw;
        if (weak_to_move<Me>() && (att & bit(v.p))) return ScaleDraw;
        return ScaleUnchanged;
    }
    return (v.path & bit(wk) & ~same_colour_squares(own_bishop)) ? ScaleDraw : ScaleUnchanged;
}

// Bishop and pawn against knight: the king in front on the other colour, or
// the knight taking the pawn.
template <int Me>
int scale_bishop_pawn_vs_knight(const EvalInfo& info) {
    assert(fits<Me>(row_bishop_pawn_vs_knight));
    constexpr int Opp = Me ^ 1;
    const PawnView<Me> v(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    if (v.path & bit(wk) & ~same_colour_squares(lsb(bishops(Me)))) return ScaleDraw;
    if (weak_to_move<Me>() && (KnightAtt[v.p] & board.bb[piece(WhiteKnight, Opp)]))
        return ScaleDraw;
    return ScaleUnchanged;
}

// Bishop and two pawns against bishop: doubled pawns behave like one; two
// neighbours are held when king and bishop control the squares in front.
template <int Me>
int scale_bishop_two_pawns_vs_bishop(const EvalInfo& info) {
    assert(fits<Me>(row_bishop_two_pawns_vs_bishop));
    constexpr int Opp = Me ^ 1;
    const Bitboard pawns = board.bb[piece(WhitePawn, Me)];
    const Square f = rel_highest<Me>(pawns), b = rel_lowest<Me>(pawns);
    const Square wk = info.king_sq[Opp];
    const int fr = relative_rank<Me>(f);
    if (file_of(f) == file_of(b)) {
        if (fr <= Rank4) return ScaleDraw;
        if ((FileAhead[Me][f] & bit(wk)) && fr <= Rank6) return ScaleDraw;
        return ScaleUnchanged;
    }
    if (file_distance(f, b) == 1) {
        const Bitboard held = (KingAtt[wk] | bit(wk)) & bishop_attacks(lsb(bishops(Opp)), info.occ);
        const Square front = f + Forward<Me>;
        const Square beside = 8 * rank_of(f) + file_of(b);
        if (!(same_colour_squares(lsb(bishops(Me))) & bit(wk)) && (held & bit(front)) &&
            (held & bit(beside)))
            return ScaleDraw;
    }
    return ScaleUnchanged;
}

// Knight and rook pawn: the defending king in the corner, or the pawn on the
// sixth blocked with the king in front.
template <int Me>
int scale_knight_pawn(const EvalInfo& info) {
    assert(fits<Me>(row_knight_pawn));
    constexpr int Opp = Me ^ 1;
    constexpr int Up = Forward<Me>;
    const Square p = lsb(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    const Bitboard last = relative_rank_mask<Me>(Rank8);
    if (p == relative_square<Me>(A7) || p == relative_square<Me>(H7)) {
        if (KingAtt[p] & (relative_rank_mask<Me>(Rank7) | last) & bit(wk)) return ScaleDraw;
        if (info.king_sq[Me] == p + Up && (KingAtt[wk] & last)) return ScaleDraw;
        return ScaleUnchanged;
    }
    if ((p == relative_square<Me>(A6) || p == relative_square<Me>(H6)) &&
        (board.bb[piece(WhitePawn, Opp)] & bit(p + Up))) {
        const Square blocker = p + Up;
        if (KingAtt[blocker] & last & bit(wk)) return ScaleDraw;
        if (KingAtt[wk] & last & KingAtt[blocker]) {
            const bool knight_hits = KnightAtt[blocker] & board.bb[piece(WhiteKnight, Me)];
            return !knight_hits || weak_to_move<Me>() ? ScaleDraw : ScaleUnchanged;
        }
    }
    return ScaleUnchanged;
}

// Queen against a pawn on its seventh rank beside its king: a rook pawn
// draws by stalemate tricks, a bishop pawn often does.
template <int Me>
int scale_queen_vs_pawn(const EvalInfo& info) {
    assert(fits<Me>(row_queen_vs_pawn));
    constexpr int Opp = Me ^ 1;
    const Square q = lsb(board.bb[piece(WhitePawn, Opp)]);
    const int f = file_of(q);
    // A bishop pawn holds often enough to keep a small part of the value.
    constexpr int BishopPawnScale = 4;
    if (relative_rank<Me>(q) != Rank2 || !(f == FileA || f == FileC || f == FileF || f == FileH) ||
        !(KingAtt[info.king_sq[Opp]] & bit(q)))
        return ScaleUnchanged;
    const Square promo = q - Forward<Me>;
    if ((board.bb[piece(WhiteQueen, Me)] | board.bb[piece(WhiteKing, Me)]) & bit(promo))
        return ScaleUnchanged;
    return f == FileA || f == FileH ? ScaleNearDraw : BishopPawnScale;
}

// Queen against rook and pawns: the rook guarded by a pawn next to its king
// on its second rank is a fortress while the strong king stays away.
template <int Me>
int scale_queen_vs_rook_pawns(const EvalInfo& info) {
    assert(fits<Me>(row_queen_vs_rook_pawns));
    constexpr int Opp = Me ^ 1;
    if (relative_rank<Me>(info.king_sq[Me]) > Rank5) return ScaleUnchanged;
    const Bitboard rooks = board.bb[piece(WhiteRook, Opp)];
    Bitboard guards = board.bb[piece(WhitePawn, Opp)] & relative_rank_mask<Me>(Rank7) & ~RookFiles &
                      KingAtt[info.king_sq[Opp]];
    while (guards)
        if (PAtt[Opp][pop_lsb(guards)] & rooks) return ScaleDraw;
    return ScaleUnchanged;
}

// Rook against pawns: a pawn on its seventh beside its king, and the strong
// king not in front of the most advanced pawn.
template <int Me>
int scale_rook_vs_pawns(const EvalInfo& info) {
    assert(fits<Me>(row_rook_vs_pawns));
    constexpr int Opp = Me ^ 1;
    const Bitboard pawns = board.bb[piece(WhitePawn, Opp)];
    const Square advanced = rel_lowest<Me>(pawns);
    if ((pawns & relative_rank_mask<Me>(Rank2) & KingAtt[info.king_sq[Opp]]) &&
        !(FileAhead[Opp][advanced] & bit(info.king_sq[Me])))
        return ScaleDraw;
    return ScaleUnchanged;
}

// Rook and pawn against rook: the won positions with the defending king cut
// off by rank or by file (128), the drawn defences with the king in front of
// the pawn or beside its promotion square, the back-rank and the
// rook-behind-the-pawn defences. With extra defending material the drawn
// cases only come down to 8.
template <int Me>
int scale_rook_pawn_vs_rook(const EvalInfo& info) {
    assert(fits<Me>(row_rook_pawn_vs_rook));
    constexpr int Opp = Me ^ 1;
    constexpr int CentralPawnScale = 12;
    const Bitboard* bb = board.bb;
    const PawnView<Me> v(bb[piece(WhitePawn, Me)]);
    const Square p = v.p, wk = info.king_sq[Opp], sk = info.king_sq[Me];
    const int pr = v.pr, pf = file_of(p);
    const Bitboard own_rooks = bb[piece(WhiteRook, Me)], opp_rooks = bb[piece(WhiteRook, Opp)];
    const Square sr = lsb(own_rooks), wr = lsb(opp_rooks);
    const Bitboard other = bb[Opp] & ~(opp_rooks | bit(wk));
    const int floor = other ? ScaleQuarter : ScaleDraw;
    const bool weak_moves = weak_to_move<Me>();
    const bool rook_pawn = (bit(p) & RookFiles) != 0;
    auto rr = [](Square s) { return relative_rank<Me>(s); };
    int result = ScaleUnchanged;
    auto cap = [&result, floor] { result = std::min(result, floor); };

    if (other && (other & (FileAhead[Opp][p] | SpanAdj[Opp][p]))) return ScaleUnchanged;

    if (!other && !rook_pawn) {
        const bool king_next = (KingAtt[p] & bit(sk)) != 0;
        // The defending king cut off below the rook's rank.
        if (rr(wk) < rr(sr) && rr(sr) < pr && rr(sk) >= pr - 1 && rr(sk) > rr(sr)) {
            if (king_next ||
                (!weak_moves && std::abs(file_of(sk) - pf) <= 1 && std::abs(rr(sk) - pr) <= 2))
                return ScaleWonRookEnding;
        }
        // The defending king cut off by the rook's file.
        if (king_next && (pr >= Rank5 || (pr >= Rank3 && pf != FileB && pf != FileG &&
                                          file_distance(p, sr) + pr > 4))) {
            const int lo = std::min(pf, file_of(wk)), hi = std::max(pf, file_of(wk));
            if (file_of(sr) > lo && file_of(sr) < hi) return ScaleWonRookEnding;
        }
    }

    const Bitboard low_ranks = relative_rank_mask<Me>(Rank1) | relative_rank_mask<Me>(Rank2);
    if (v.path & bit(wk)) {
        // The defending king in front of the pawn.
        if (rook_pawn) cap();
        if (pr <= Rank4) cap();
        if (pr == Rank5 && rr(sk) <= Rank5 && (opp_rooks & relative_rank_mask<Me>(Rank6)) &&
            rr(wk) >= Rank7) {
            if (weak_moves || !(rook_attacks(sr, info.occ) & PAtt[Me][p] & ~KingAtt[wk])) cap();
        }
        if (pr >= Rank6 && (opp_rooks & low_ranks)) {
            if (weak_moves || (cur->att[Opp] & bit(sk)))
                cap();
            else if (distance(sk, p) >= 2)
                cap();
        }
        const int kf = file_of(wk);
        if ((kf == FileB || kf == FileC || kf == FileG || kf == FileH) &&
            !(own_rooks & relative_rank_mask<Me>(Rank8))) {
            const Bitboard centre = FileMask[FileD] | FileMask[FileE];
            for (Bitboard b = opp_rooks & relative_rank_mask<Me>(Rank8); b;)
                if (Between[pop_lsb(b)][wk] & centre) cap();
        }
        return result;
    }

    // A rook pawn on the seventh with the defending rook behind or beside it.
    if (pr == Rank7 && rook_pawn && (opp_rooks & (FileAhead[Opp][p] | SpanAdj[Opp][p])) &&
        rr(wk) >= Rank7) {
        const int d = std::abs(pf - file_of(wk));
        if (d <= 3)
            cap();
        else if (d == 4 && ((own_rooks & SpanAdj[Opp][wk]) || weak_moves))
            cap();
    }
    // The defending king beside the promotion square.
    const Square promo = p + (7 - pr) * Forward<Me>;
    if (KingAtt[promo] & bit(wk)) {
        if (pr <= Rank5 && rr(sk) <= Rank5 && (opp_rooks & relative_rank_mask<Me>(Rank6))) cap();
        if (pr == Rank6 && (opp_rooks & low_ranks) && weak_moves) {
            cap();
        } else if (!(KingAtt[sk] & PAtt[Me][p] & ~KingAtt[wk])) {
            if (cur->att[Opp] & bit(sk))
                cap();
            else if (distance(sk, p) >= 2)
                cap();
        }
    }
    // Our rook in front of the pawn, theirs behind it.
    if ((own_rooks & v.path) && (opp_rooks & FileAhead[Opp][p])) {
        if (wk == relative_square<Me>(A7) || wk == relative_square<Me>(B7) ||
            wk == relative_square<Me>(G7) || wk == relative_square<Me>(H7))
            cap();
        else if (rook_pawn && (rr(wk) == Rank6 || rr(wk) == Rank7) && file_distance(wk, p) <= 2 &&
                 file_of(wk) != pf)
            cap();
    }
    // King and rook of the defender both ahead of the pawn and near its file:
    // a half draw, a little more against a central pawn.
    if (file_distance(wk, p) <= 1 && file_distance(wr, p) <= 1 && rr(wk) > pr && rr(wr) > pr)
        result = std::min(result, pf == FileD || pf == FileE ? CentralPawnScale : ScaleHalf);
    return result;
}

// Rook and two pawns against rook: doubled pawns with the king in front, or
// a rook pawn and its neighbour blocked by the king.
template <int Me>
int scale_rook_two_pawns_vs_rook(const EvalInfo& info) {
    assert(fits<Me>(row_rook_two_pawns_vs_rook));
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard pawns = bb[piece(WhitePawn, Me)];
    const Square l = rel_lowest<Me>(pawns), h = rel_highest<Me>(pawns);
    const Square wk = info.king_sq[Opp];
    const Bitboard opp_rooks = bb[piece(WhiteRook, Opp)];
    const Bitboard other = bb[Opp] & ~(opp_rooks | bit(wk));
    const Bitboard from_l = ~ranks_behind<Me>(rank_of(l));
    // A rook pawn and its neighbour on the sixth and fifth against a rook
    // on the sixth or seventh: nearly held.
    constexpr int RookInFrontScale = 10;
    if (other & from_l) return ScaleUnchanged;
    if (file_of(l) == file_of(h)) return (FileAhead[Me][h] & bit(wk)) ? ScaleHalf : ScaleUnchanged;
    if (file_distance(l, h) == 1 && (pawns & RookFiles) && (forward<Me>(pawns) & bit(wk))) {
        if (relative_rank<Me>(h) == Rank6 && relative_rank<Me>(l) == Rank5 &&
            (opp_rooks & (relative_rank_mask<Me>(Rank6) | relative_rank_mask<Me>(Rank7))))
            return RookInFrontScale;
        return relative_rank<Me>(h) < Rank6 ? ScaleHalf : ScaleUnchanged;
    }
    return ScaleUnchanged;
}

// Rook and two pawns against rook and pawns: a lone passer on a wing with the
// defending king in front, or every pawn blockaded by the king.
template <int Me>
int scale_rook_two_pawns_vs_rook_pawns(const EvalInfo& info) {
    assert(fits<Me>(row_rook_two_pawns_vs_rook) && piece_counts(Me ^ 1).pawns);
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard pawns = bb[piece(WhitePawn, Me)];
    const Bitboard passers = cur->passed & pawns;
    const Square wk = info.king_sq[Opp];
    if (passers) {
        if (more_than_one(passers)) return ScaleUnchanged;
        const int kf = file_of(wk);
        if ((FileAhead[Me][lsb(passers)] & bit(wk)) && (kf <= FileB || kf >= FileG) &&
            (KingAtt[wk] & bb[piece(WhitePawn, Opp)]) && !(pawns & ~(FileMask[kf] | AdjFiles[kf])))
            return ScaleNearDraw;
        return ScaleUnchanged;
    }
    return pawns_blockaded<Me>(wk) ? ScaleDraw : ScaleUnchanged;
}

// Rook and three pawns against rook and pawns: without a passer, a defender
// with connected pawns and a king that blockades everything holds.
template <int Me>
int scale_rook_three_pawns_vs_rook_pawns(const EvalInfo& info) {
    assert(fits<Me>(row_rook_three_pawns_vs_rook_pawns));
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    if (cur->passed & bb[piece(WhitePawn, Me)]) return ScaleUnchanged;
    const Bitboard theirs = bb[piece(WhitePawn, Opp)];
    if (!(KingAtt[rel_highest<Me>(theirs)] & theirs) && !(KingAtt[rel_lowest<Me>(theirs)] & theirs))
        return ScaleUnchanged;
    return pawns_blockaded<Me>(info.king_sq[Opp]) ? ScaleDraw : ScaleUnchanged;
}

// The whole diagonal through a and the lowest square of a's diagonals in
// Me's numbering, and that square.
template <int Me>
Bitboard long_diagonal(Square a, Square& low) {
    low = rel_lowest<Me>(BMask[a]);
    return Line[a][low] | bit(a) | bit(low);
}

// Rook and pawn against bishop: a pawn on the sixth with the king in front,
// where the bishop holds the diagonal behind the pawn or the one in front.
template <int Me>
int scale_rook_pawn_vs_bishop(const EvalInfo& info) {
    assert(fits<Me>(row_rook_pawn_vs_bishop));
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const PawnView<Me> v(bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    if (v.pr != Rank6 || !(v.path & bit(wk))) return ScaleUnchanged;
    Square low;
    const Bitboard d1 = long_diagonal<Me>(v.p + Forward<Me>, low);
    if (relative_rank<Me>(low) > Rank2) return ScaleUnchanged;
    const Bitboard d2 = long_diagonal<Me>(v.p - Forward<Me>, low);
    const Bitboard opp_bishops = bishops(Opp);
    if (bb[Opp] & ~(opp_bishops | bit(wk)) & (d1 | d2)) return ScaleUnchanged;
    if (opp_bishops & d2) return ScaleDraw;
    if (opp_bishops & d1) {
        const Bitboard beside = KingAtt[v.p] & RankMask[rank_of(v.p)];
        return weak_to_move<Me>() || !(beside & bit(info.king_sq[Me])) ? ScaleDraw : ScaleUnchanged;
    }
    return ScaleUnchanged;
}

// Rook and bishop against rook: drawn with the defending king in the centre,
// harder on the edge.
template <int Me>
int scale_rook_bishop_vs_rook(const EvalInfo& info) {
    assert(fits<Me>(row_rook_bishop_vs_rook));
    const Square wk = info.king_sq[Me ^ 1];
    const int f = file_of(wk), r = rank_of(wk);
    return f >= FileB && f <= FileG && r >= Rank2 && r <= Rank7 ? ScaleNearDraw : ScaleHalf;
}

#define VARD_ENDGAME_SCALES(Me)                                             \
    template int scale_bishop_pawn_vs_bishop<Me>(const EvalInfo&);          \
    template int scale_bishop_pawn_vs_knight<Me>(const EvalInfo&);          \
    template int scale_bishop_two_pawns_vs_bishop<Me>(const EvalInfo&);     \
    template int scale_knight_pawn<Me>(const EvalInfo&);                    \
    template int scale_queen_vs_pawn<Me>(const EvalInfo&);                  \
    template int scale_queen_vs_rook_pawns<Me>(const EvalInfo&);            \
    template int scale_rook_vs_pawns<Me>(const EvalInfo&);                  \
    template int scale_rook_pawn_vs_rook<Me>(const EvalInfo&);              \
    template int scale_rook_two_pawns_vs_rook<Me>(const EvalInfo&);         \
    template int scale_rook_two_pawns_vs_rook_pawns<Me>(const EvalInfo&);   \
    template int scale_rook_three_pawns_vs_rook_pawns<Me>(const EvalInfo&); \
    template int scale_rook_pawn_vs_bishop<Me>(const EvalInfo&);            \
    template int scale_rook_bishop_vs_rook<Me>(const EvalInfo&);
VARD_ENDGAME_SCALES(White)
VARD_ENDGAME_SCALES(Black)
#undef VARD_ENDGAME_SCALES

}  // namespace endgame

}  // namespace VARD_EVAL_NS
