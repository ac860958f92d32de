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
    constexpr int Opp = Me ^ 1;
    const PawnView<Me> v(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    const Square own_bishop = lsb(bishops(Me));
    const Square opp_bishop = lsb(bishops(Opp));
    if (is_dark(own_bishop) != is_dark(opp_bishop)) {
        const Bitboard att = bishop_attacks(opp_bishop, info.occ);
        if (v.pr <= 4) return 0;
        if ((v.path & bit(wk)) && v.pr <= 5) return 0;
        if (relative_rank<Me>(opp_bishop) <= 4 && (att & v.path)) return 0;
        if (weak_to_move<Me>() && (att & bit(v.p))) return 0;
        return 32;
    }
    return (v.path & bit(wk) & ~same_colour(own_bishop)) ? 0 : 32;
}

// Bishop and pawn against knight: the king in front on the other colour, or
// the knight taking the pawn.
template <int Me>
int scale_bishop_pawn_vs_knight(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const PawnView<Me> v(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    if (v.path & bit(wk) & ~same_colour(lsb(bishops(Me)))) return 0;
    if (weak_to_move<Me>() && (KnightAtt[v.p] & board.bb[piece(WhiteKnight, Opp)])) return 0;
    return 32;
}

// Bishop and two pawns against bishop: doubled pawns behave like one; two
// neighbours are held when king and bishop control the squares in front.
template <int Me>
int scale_bishop_two_pawns_vs_bishop(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard pawns = board.bb[piece(WhitePawn, Me)];
    const Square f = rel_highest<Me>(pawns), b = rel_lowest<Me>(pawns);
    const Square wk = info.king_sq[Opp];
    const int fr = relative_rank<Me>(f);
    if (file_of(f) == file_of(b)) {
        if (fr <= 3) return 0;
        if ((FileAhead[Me][f] & bit(wk)) && fr <= 5) return 0;
        return 32;
    }
    if (file_distance(f, b) == 1) {
        const Bitboard held = (KingAtt[wk] | bit(wk)) & bishop_attacks(lsb(bishops(Opp)), info.occ);
        const Square front = f + Forward<Me>;
        const Square beside = 8 * rank_of(f) + file_of(b);
        if (!(same_colour(lsb(bishops(Me))) & bit(wk)) && (held & bit(front)) &&
            (held & bit(beside)))
            return 0;
    }
    return 32;
}

// Knight and rook pawn: the defending king in the corner, or the pawn on the
// sixth blocked with the king in front.
template <int Me>
int scale_knight_pawn(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    constexpr int Up = Forward<Me>;
    const Square p = lsb(board.bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    const Bitboard last = rel_rank<Me>(7);
    if (p == rel<Me>(48) || p == rel<Me>(55)) {
        if (KingAtt[p] & (rel_rank<Me>(6) | last) & bit(wk)) return 0;
        if (info.king_sq[Me] == p + Up && (KingAtt[wk] & last)) return 0;
        return 32;
    }
    if ((p == rel<Me>(40) || p == rel<Me>(47)) && (board.bb[piece(WhitePawn, Opp)] & bit(p + Up))) {
        const Square blocker = p + Up;
        if (KingAtt[blocker] & last & bit(wk)) return 0;
        if (KingAtt[wk] & last & KingAtt[blocker]) {
            const bool knight_hits = KnightAtt[blocker] & board.bb[piece(WhiteKnight, Me)];
            return !knight_hits || weak_to_move<Me>() ? 0 : 32;
        }
    }
    return 32;
}

// Queen against a pawn on its seventh rank beside its king: a rook pawn
// draws by stalemate tricks, a bishop pawn often does.
template <int Me>
int scale_queen_vs_pawn(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Square q = lsb(board.bb[piece(WhitePawn, Opp)]);
    const int f = file_of(q);
    if (relative_rank<Me>(q) != 1 || !(f == 0 || f == 2 || f == 5 || f == 7) ||
        !(KingAtt[info.king_sq[Opp]] & bit(q)))
        return 32;
    const Square promo = q - Forward<Me>;
    if ((board.bb[piece(WhiteQueen, Me)] | board.bb[piece(WhiteKing, Me)]) & bit(promo)) return 32;
    return f == 0 || f == 7 ? 1 : 4;
}

// Queen against rook and pawns: the rook guarded by a pawn next to its king
// on its second rank is a fortress while the strong king stays away.
template <int Me>
int scale_queen_vs_rook_pawns(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    if (relative_rank<Me>(info.king_sq[Me]) > 4) return 32;
    const Bitboard rooks = board.bb[piece(WhiteRook, Opp)];
    Bitboard guards =
        board.bb[piece(WhitePawn, Opp)] & rel_rank<Me>(6) & ~RookFiles & KingAtt[info.king_sq[Opp]];
    while (guards)
        if (PAtt[Opp][pop_lsb(guards)] & rooks) return 0;
    return 32;
}

// Rook against pawns: a pawn on its seventh beside its king, and the strong
// king not in front of the most advanced pawn.
template <int Me>
int scale_rook_vs_pawns(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard pawns = board.bb[piece(WhitePawn, Opp)];
    const Square advanced = rel_lowest<Me>(pawns);
    if ((pawns & rel_rank<Me>(1) & KingAtt[info.king_sq[Opp]]) &&
        !(FileAhead[Opp][advanced] & bit(info.king_sq[Me])))
        return 0;
    return 32;
}

// Rook and pawn against rook: the won positions with the defending king cut
// off by rank or by file (128), the drawn defences with the king in front of
// the pawn or beside its promotion square, the back-rank and the
// rook-behind-the-pawn defences. With extra defending material the drawn
// cases only come down to 8.
template <int Me>
int scale_rook_pawn_vs_rook(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const PawnView<Me> v(bb[piece(WhitePawn, Me)]);
    const Square p = v.p, wk = info.king_sq[Opp], sk = info.king_sq[Me];
    const int pr = v.pr, pf = file_of(p);
    const Bitboard own_rooks = bb[piece(WhiteRook, Me)], opp_rooks = bb[piece(WhiteRook, Opp)];
    const Square sr = lsb(own_rooks), wr = lsb(opp_rooks);
    const Bitboard other = bb[Opp] & ~(opp_rooks | bit(wk));
    const int floor = other ? 8 : 0;
    const bool weak_moves = weak_to_move<Me>();
    const bool rook_pawn = (bit(p) & RookFiles) != 0;
    auto rr = [](Square s) { return relative_rank<Me>(s); };
    int result = 32;
    auto cap = [&result, floor] { result = std::min(result, floor); };

    if (other && (other & (FileAhead[Opp][p] | SpanAdj[Opp][p]))) return 32;

    if (!other && !rook_pawn) {
        const bool king_next = (KingAtt[p] & bit(sk)) != 0;
        // The defending king cut off below the rook's rank.
        if (rr(wk) < rr(sr) && rr(sr) < pr && rr(sk) >= pr - 1 && rr(sk) > rr(sr)) {
            if (king_next ||
                (!weak_moves && std::abs(file_of(sk) - pf) <= 1 && std::abs(rr(sk) - pr) <= 2))
                return 128;
        }
        // The defending king cut off by the rook's file.
        if (king_next &&
            (pr >= 4 || (pr >= 2 && pf != 1 && pf != 6 && file_distance(p, sr) + pr > 4))) {
            const int lo = std::min(pf, file_of(wk)), hi = std::max(pf, file_of(wk));
            if (file_of(sr) > lo && file_of(sr) < hi) return 128;
        }
    }

    const Bitboard low_ranks = rel_rank<Me>(0) | rel_rank<Me>(1);
    if (v.path & bit(wk)) {
        // The defending king in front of the pawn.
        if (rook_pawn) cap();
        if (pr <= 3) cap();
        if (pr == 4 && rr(sk) <= 4 && (opp_rooks & rel_rank<Me>(5)) && rr(wk) >= 6) {
            if (weak_moves || !(rook_attacks(sr, info.occ) & PAtt[Me][p] & ~KingAtt[wk])) cap();
        }
        if (pr >= 5 && (opp_rooks & low_ranks)) {
            if (weak_moves || (cur->att[Opp] & bit(sk)))
                cap();
            else if (distance(sk, p) >= 2)
                cap();
        }
        const int kf = file_of(wk);
        if ((kf == 1 || kf == 2 || kf == 6 || kf == 7) && !(own_rooks & rel_rank<Me>(7))) {
            const Bitboard centre = FileMask[3] | FileMask[4];
            for (Bitboard b = opp_rooks & rel_rank<Me>(7); b;)
                if (Between[pop_lsb(b)][wk] & centre) cap();
        }
        return result;
    }

    // A rook pawn on the seventh with the defending rook behind or beside it.
    if (pr == 6 && rook_pawn && (opp_rooks & (FileAhead[Opp][p] | SpanAdj[Opp][p])) &&
        rr(wk) >= 6) {
        const int d = std::abs(pf - file_of(wk));
        if (d <= 3)
            cap();
        else if (d == 4 && ((own_rooks & SpanAdj[Opp][wk]) || weak_moves))
            cap();
    }
    // The defending king beside the promotion square.
    const Square promo = p + (7 - pr) * Forward<Me>;
    if (KingAtt[promo] & bit(wk)) {
        if (pr <= 4 && rr(sk) <= 4 && (opp_rooks & rel_rank<Me>(5))) cap();
        if (pr == 5 && (opp_rooks & low_ranks) && weak_moves) {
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
        if (wk == rel<Me>(48) || wk == rel<Me>(49) || wk == rel<Me>(54) || wk == rel<Me>(55))
            cap();
        else if (rook_pawn && (rr(wk) == 5 || rr(wk) == 6) && file_distance(wk, p) <= 2 &&
                 file_of(wk) != pf)
            cap();
    }
    // King and rook of the defender both ahead of the pawn and near its file.
    if (file_distance(wk, p) <= 1 && file_distance(wr, p) <= 1 && rr(wk) > pr && rr(wr) > pr)
        result = std::min(result, pf == 3 || pf == 4 ? 12 : 16);
    return result;
}

// Rook and two pawns against rook: doubled pawns with the king in front, or
// a rook pawn and its neighbour blocked by the king.
template <int Me>
int scale_rook_two_pawns_vs_rook(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard pawns = bb[piece(WhitePawn, Me)];
    const Square l = rel_lowest<Me>(pawns), h = rel_highest<Me>(pawns);
    const Square wk = info.king_sq[Opp];
    const Bitboard opp_rooks = bb[piece(WhiteRook, Opp)];
    const Bitboard other = bb[Opp] & ~(opp_rooks | bit(wk));
    const Bitboard from_l = Me == White ? ~RanksBelow[rank_of(l)] : ~RanksAbove[rank_of(l)];
    if (other & from_l) return 32;
    if (file_of(l) == file_of(h)) return (FileAhead[Me][h] & bit(wk)) ? 16 : 32;
    if (file_distance(l, h) == 1 && (pawns & RookFiles) && (forward<Me>(pawns) & bit(wk))) {
        if (relative_rank<Me>(h) == 5 && relative_rank<Me>(l) == 4 &&
            (opp_rooks & (rel_rank<Me>(5) | rel_rank<Me>(6))))
            return 10;
        return relative_rank<Me>(h) < 5 ? 16 : 32;
    }
    return 32;
}

// Rook and two pawns against rook and pawns: a lone passer on a wing with the
// defending king in front, or every pawn blockaded by the king.
template <int Me>
int scale_rook_two_pawns_vs_rook_pawns(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard pawns = bb[piece(WhitePawn, Me)];
    const Bitboard passers = cur->passed & pawns;
    const Square wk = info.king_sq[Opp];
    if (passers) {
        if (more_than_one(passers)) return 32;
        const int kf = file_of(wk);
        if ((FileAhead[Me][lsb(passers)] & bit(wk)) && (kf <= 1 || kf >= 6) &&
            (KingAtt[wk] & bb[piece(WhitePawn, Opp)]) && !(pawns & ~(FileMask[kf] | AdjFiles[kf])))
            return 1;
        return 32;
    }
    return pawns_blockaded<Me>(wk) ? 0 : 32;
}

// Rook and three pawns against rook and pawns: without a passer, a defender
// with connected pawns and a king that blockades everything holds.
template <int Me>
int scale_rook_three_pawns_vs_rook_pawns(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    if (cur->passed & bb[piece(WhitePawn, Me)]) return 32;
    const Bitboard theirs = bb[piece(WhitePawn, Opp)];
    if (!(KingAtt[rel_highest<Me>(theirs)] & theirs) && !(KingAtt[rel_lowest<Me>(theirs)] & theirs))
        return 32;
    return pawns_blockaded<Me>(info.king_sq[Opp]) ? 0 : 32;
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
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const PawnView<Me> v(bb[piece(WhitePawn, Me)]);
    const Square wk = info.king_sq[Opp];
    if (v.pr != 5 || !(v.path & bit(wk))) return 32;
    Square low;
    const Bitboard d1 = long_diagonal<Me>(v.p + Forward<Me>, low);
    if (relative_rank<Me>(low) > 1) return 32;
    const Bitboard d2 = long_diagonal<Me>(v.p - Forward<Me>, low);
    const Bitboard opp_bishops = bishops(Opp);
    if (bb[Opp] & ~(opp_bishops | bit(wk)) & (d1 | d2)) return 32;
    if (opp_bishops & d2) return 0;
    if (opp_bishops & d1) {
        const Bitboard beside = KingAtt[v.p] & RankMask[rank_of(v.p)];
        return weak_to_move<Me>() || !(beside & bit(info.king_sq[Me])) ? 0 : 32;
    }
    return 32;
}

// Rook and bishop against rook: drawn with the defending king in the centre,
// harder on the edge.
template <int Me>
int scale_rook_bishop_vs_rook(const EvalInfo& info) {
    const Square wk = info.king_sq[Me ^ 1];
    const int f = file_of(wk), r = rank_of(wk);
    return f >= 1 && f <= 6 && r >= 1 && r <= 6 ? 1 : 16;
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
