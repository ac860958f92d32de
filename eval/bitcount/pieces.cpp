// The terms that need the attack sets of the pieces: mobility, pins and
// discovered attacks against the enemy king, attacks on enemy pieces, rooks
// on open files and on the seventh rank, bishops hemmed in by their own
// pawns, knight outposts, the king attack and king safety, the passed-pawn
// terms that look at attacks and pieces, and hanging pieces. The same loops
// fill cur->att, xray, threat and passed.
//
// Everything is written for the side Me against Opp; the caller adds White's
// result and subtracts Black's.
#include <algorithm>
#include <bit>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "eval/bitcount/eval_info.h"
#include "eval/weights.h"

namespace VARD_EVAL_NS {

namespace {

enum Kind { KindKnight, KindBishop, KindRook, KindQueen };

template <int Me>
Bitboard minors(const Bitboard* bb) {
    return bb[piece(WhiteKnight, Me)] | bishops(Me);
}
template <int Me>
Bitboard majors(const Bitboard* bb) {
    return bb[piece(WhiteRook, Me)] | bb[piece(WhiteQueen, Me)];
}

constexpr Bitboard CentreFiles = 0x3C3C3C3C3C3C3C3CULL;  // files c to f
// Knight outposts: c4-f4, b5-g5, b6-g6 for White, the mirror for Black.
constexpr Bitboard OutpostSquares[2] = {
    (0x3CULL << 24) | (0x7EULL << 32) | (0x7EULL << 40),
    (0x3CULL << 32) | (0x7EULL << 24) | (0x7EULL << 16),
};

// Per kind: the king-area weight, and the Scores for m hitting enemy pawns,
// m hitting the kind's target pieces and the piece guarding its own king area.
constexpr int KingAreaWeight[4] = {17, 14, 22, 45};
constexpr Score HitsPawns[4] = {make_score(0, 5), make_score(0, 5), make_score(-1, 5),
                                make_score(-1, 5)};
constexpr Score HitsPieces[4] = {make_score(23, 32), make_score(23, 32), make_score(11, 29),
                                 make_score(11, 29)};
constexpr Score GuardsKing[4] = {make_score(2, 0), make_score(0, 1), 0, make_score(4, 0)};

// Score per hanging piece: the second is the expensive one.
constexpr Score HangingFirst = make_score(-19, -11);
constexpr Score HangingSecond = make_score(-60, -23);

// Lines to the enemy king. Two or more men between a slider and the king,
// all enemy pieces of the kinds the slider gains from (minor pieces for a
// queen; minor pieces and queens for a rook; knights, rooks and queens for
// a bishop), by the slider's kind:
constexpr Score CrowdedKingLine[4] = {0, make_score(11, -3), make_score(-4, 11), make_score(4, 8)};
// One man between: an own pawn that can step off the line, an own piece
// that discovers an attack, an enemy piece pinned to the king (a knight by a
// bishop counts double), and a pin that wins the pinned piece (a rook
// pinned by a bishop, a queen by a lesser slider).
constexpr Score DiscoveringPawn = make_score(8, 9);
constexpr Score DiscoveringPiece = make_score(48, 27);
constexpr Score Pinned = make_score(21, 39);
constexpr Score KnightPinnedByBishop = make_score(6, 80);
constexpr Score PinWins = make_score(45, 29);

// Rooks on files without own pawns: half-open, and the extra for a fully
// open file. On a half-open file, the enemy pawn the rook hits with no pawn
// beside it to cover it; on an open file, reaching the enemy's back rank,
// and hitting a minor piece (guarded by a pawn, on the enemy king's file,
// or neither). Each of these counts twice when a rook or queen backs the
// rook up from behind.
constexpr Score RookHalfOpen = make_score(8, 0);
constexpr Score RookOpen = make_score(11, 8);
constexpr Score RookHitsLonePawn = make_score(2, 0);
constexpr Score RookReachesBackRank = make_score(-1, 2);
constexpr Score RookHitsGuardedMinor = make_score(-1, -1);
constexpr Score RookHitsMinorOnKingFile = make_score(19, -6);
constexpr Score RookHitsMinor = make_score(14, -1);
// A rook on the seventh with enemy pawns there or the enemy king on the last
// two ranks; the extras for the king on the last rank and for a second rook
// or a queen on the seventh.
constexpr Score RookOnSeventh = make_score(-5, 0);
constexpr Score RookSeventhKingOnEighth = make_score(-6, 8);
constexpr Score RookSeventhDoubled = make_score(-7, 31);

// Per own pawn in front of a bishop on the bishop's colour, and again when
// that pawn is on the bishop's diagonals or the centre files.
constexpr Score BishopBlockedByPawn = make_score(0, -3);

// A knight outpost no enemy pawn can chase away; the extras when an own pawn
// guards it, and then for the knight hitting enemy pawns or bishops.
constexpr Score Outpost = make_score(11, 7);
constexpr Score OutpostGuarded = make_score(23, 0);
constexpr Score OutpostHitsPawns = make_score(13, 6);
constexpr Score OutpostHitsBishops = make_score(1, 5);

// A passer on the seventh with the side's only rook in front of it.
constexpr Score PasserBlockedByLoneRook = make_score(0, -13);

// The terms of one piece of kind K on sq, in stages; the rook, bishop and
// knight stages at the end apply to that kind alone.
template <int Me, int K>
void eval_piece(EvalInfo& info, Square sq, Score& score) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard occ = info.occ;
    const Square opp_king = info.king_sq[Opp];
    const Bitboard opp_area = info.king_area[Opp];

    Bitboard att;
    if constexpr (K == KindQueen)
        att = rook_attacks(sq, occ) | bishop_attacks(sq, occ);
    else if constexpr (K == KindRook)
        att = rook_attacks(sq, occ);
    else if constexpr (K == KindBishop)
        att = bishop_attacks(sq, occ);
    else
        att = KnightAtt[sq];
    const Bitboard m = att & info.mob_area[Me];
    const bool hits_area = (att & opp_area) != 0;

    // Attack map: the piece's attacks join cur->att[Me].
    cur->att[Me] |= att;

    // Lines to the enemy king: crowded lines, pins, discovered attacks.
    if constexpr (K != KindKnight) {
        const Bitboard lines = K == KindQueen ? QMask[sq] : K == KindRook ? RMask[sq] : BMask[sq];
        if (lines & bit(opp_king)) {
            Bitboard b = Between[opp_king][sq] & occ;
            if (more_than_one(b)) {
                Bitboard allowed;
                if constexpr (K == KindQueen)
                    allowed = minors<Opp>(bb);
                else if constexpr (K == KindRook)
                    allowed = minors<Opp>(bb) | bb[piece(WhiteQueen, Opp)];
                else
                    allowed = bb[piece(WhiteKnight, Opp)] | majors<Opp>(bb);
                if ((b & ~allowed) == 0) score += CrowdedKingLine[K];
            } else if (b) {
                const Square t = lsb(b);
                cur->xray[Me] |= b;
                const int p = board.square[t];
                // Unit rules: a piece pinned or masking a discovered attack
                // counts as an attacker when the slider does not already hit
                // the king area; an enemy piece only when no pawn guards it.
                const bool unit_a = !hits_area;
                const bool unit_b = unit_a && !(cur->patt[Opp] & bit(t));
                if (p == piece(WhitePawn, Me)) {
                    if (!(Ahead1[Me][t] & occ)) score += DiscoveringPawn;
                } else if (colour_of(p) == Me) {
                    score += DiscoveringPiece;
                    info.king_attack[Me] += unit_a;
                } else if (p == piece(WhiteKnight, Opp)) {
                    score += K == KindBishop ? KnightPinnedByBishop : Pinned;
                    info.king_attack[Me] += unit_b;
                } else if (is_bishop(p)) {
                    if (K == KindRook || (K == KindQueen && !(BMask[sq] & bit(t)))) {
                        score += Pinned;
                        info.king_attack[Me] += unit_b;
                    }
                } else if (p == piece(WhiteRook, Opp)) {
                    if (K == KindBishop) {
                        score += PinWins;
                    } else if (K == KindQueen && !(RMask[sq] & bit(t))) {
                        score += Pinned;
                        info.king_attack[Me] += unit_b;
                    }
                } else if (p == piece(WhiteQueen, Opp)) {
                    if (K != KindQueen) score += PinWins;
                }
            }
        }
    }

    // King attack: a hit on the king area, and batteries behind queens
    // and rooks.
    if (hits_area) {
        info.king_attack[Me] += 1 + (KingAreaWeight[K] << 16);
        if constexpr (K == KindQueen || K == KindRook) {
            Bitboard support;
            if constexpr (K == KindQueen)
                support = (bishops(Me) & BMask[sq]) | (bb[piece(WhiteRook, Me)] & RMask[sq]);
            else
                support = majors<Me>(bb);
            for (Bitboard b = att & opp_area; b;) {
                Square s = pop_lsb(b);
                if (Line[sq][s] & att & support) info.king_attack[Me] += 1;
            }
        }
    }

    // Mobility and threats: the squares the piece may use, and the enemy
    // pieces it hits.
    score += MobilityTable[K][count_bits(m)];
    if (m & bb[piece(WhitePawn, Opp)]) score += HitsPawns[K];
    Bitboard targets = K == KindQueen || K == KindRook ? minors<Opp>(bb)
                       : K == KindBishop               ? bb[piece(WhiteKnight, Opp)]
                                                       : bishops(Opp);
    if (m & targets) score += HitsPieces[K];
    if (att & info.king_area[Me]) score += GuardsKing[K];
    if constexpr (K == KindRook)
        cur->threat |= att & bb[piece(WhiteQueen, Opp)];
    else if constexpr (K != KindQueen)
        cur->threat |= att & majors<Opp>(bb);

    if constexpr (K == KindRook) {
        const Bitboard own_pawns = bb[piece(WhitePawn, Me)];
        const Bitboard opp_pawns = bb[piece(WhitePawn, Opp)];
        const Bitboard file_ahead = FileAhead[Me][sq];

        // Rook files: half-open and open files.
        if (!(own_pawns & file_ahead)) {
            score += RookHalfOpen;
            Score bonus = 0;
            if (opp_pawns & file_ahead) {
                Bitboard blocker = att & file_ahead & opp_pawns;
                if (blocker && !(opp_pawns & SpanAdj[Me][lsb(blocker)])) bonus = RookHitsLonePawn;
            } else {
                score += RookOpen;
                Bitboard hit = att & file_ahead & minors<Opp>(bb);
                if (att & relative_rank_mask<Me>(7))
                    bonus = RookReachesBackRank;
                else if (hit)
                    bonus = (hit & cur->patt[Opp])         ? RookHitsGuardedMinor
                            : (file_ahead & bit(opp_king)) ? RookHitsMinorOnKingFile
                                                           : RookHitsMinor;
            }
            score += bonus;
            if (att & FileAhead[Opp][sq] & majors<Me>(bb)) score += bonus;
        }

        // Rook on the seventh rank.
        const Bitboard rank7 = relative_rank_mask<Me>(6);
        const Bitboard rank8 = relative_rank_mask<Me>(7);
        if ((bit(sq) & rank7) && ((opp_pawns & rank7) || (bit(opp_king) & (rank7 | rank8)))) {
            score += RookOnSeventh;
            if (bit(opp_king) & rank8) score += RookSeventhKingOnEighth;
            if (att & rank7 & majors<Me>(bb)) score += RookSeventhDoubled;
        }
    }

    // Bad bishop: own pawns in front of it on its square colour.
    if constexpr (K == KindBishop) {
        Bitboard p = bb[piece(WhitePawn, Me)] & Cone[Me][sq] & same_colour_squares(sq);
        score += BishopBlockedByPawn * (count_bits(p) + count_bits(p & (BMask[sq] | CentreFiles)));
    }

    // Knight outpost: a square no enemy pawn can chase the knight from.
    if constexpr (K == KindKnight) {
        if ((bit(sq) & OutpostSquares[Me]) &&
            !(bb[piece(WhitePawn, Opp)] & AdjFiles[file_of(sq)] & ranks_ahead<Me>(rank_of(sq)))) {
            score += Outpost;
            if (cur->patt[Me] & bit(sq)) {
                score += OutpostGuarded;
                if (m & bb[piece(WhitePawn, Opp)]) score += OutpostHitsPawns;
                if (m & bishops(Opp)) score += OutpostHitsBishops;
            }
        }
    }
}

}  // namespace

template <int Me>
Score eval_pieces(EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    Score score = 0;

    // The mobility area widens from the queens to the minor pieces: each
    // kind also counts the squares of the enemy pieces it may attack.
    Bitboard& area = info.mob_area[Me];
    area = (~cur->patt[Opp] & ~(bb[piece(WhitePawn, Me)] | bb[piece(WhiteKing, Me)])) |
           bb[piece(WhiteQueen, Opp)] | bb[piece(WhiteKing, Opp)];
    for (Bitboard b = bb[piece(WhiteQueen, Me)]; b;)
        eval_piece<Me, KindQueen>(info, pop_lsb(b), score);
    area |= bb[piece(WhiteRook, Opp)];
    for (Bitboard b = bb[piece(WhiteRook, Me)]; b;)
        eval_piece<Me, KindRook>(info, pop_lsb(b), score);
    area |= minors<Opp>(bb);
    for (Bitboard b = bishops(Me); b;) eval_piece<Me, KindBishop>(info, pop_lsb(b), score);
    for (Bitboard b = bb[piece(WhiteKnight, Me)]; b;)
        eval_piece<Me, KindKnight>(info, pop_lsb(b), score);
    return score;
}

template <int Me>
int eval_king_attack(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const int attack = info.king_attack[Me];
    const int units = i16(u16(attack));
    int weight = endgame_of(attack);
    const int shelter = info.pawn_entry->shelter[Opp];
    const bool has_queen = board.bb[piece(WhiteQueen, Me)] != 0;
    if (units >= 2 && has_queen) {
        // The enemy king's own attacks are not in att[Opp] yet.
        const Bitboard area = info.king_area[Opp];
        weight += shelter;
        weight += 48 * count_bits(area & cur->att[Me] & ~cur->att[Opp]);
        if (!(KingAtt[info.king_sq[Opp]] & ~(cur->att[Me] | board.bb[Opp]))) weight += 64;
    }
    int v = (KingSafetyScale[std::min(units, 15)] * weight) >> 3;  // rounds down
    v += shelter;
    if (!has_queen) v /= 2;
    return v;
}

template <int Me>
Score eval_passers(const EvalInfo& info) {
    constexpr int Opp = Me ^ 1;
    const Bitboard* bb = board.bb;
    const Bitboard occ = info.occ;
    const Bitboard own_pawns = bb[piece(WhitePawn, Me)];
    const Bitboard opp_pawns = bb[piece(WhitePawn, Opp)];
    const Bitboard own_majors = majors<Me>(bb);
    const Bitboard opp_majors = majors<Opp>(bb);
    const Bitboard own_rooks = bb[piece(WhiteRook, Me)];
    const bool lone_rook =
        !(minors<Me>(bb) | bb[piece(WhiteQueen, Me)]) && own_rooks && !more_than_one(own_rooks);
    Score score = 0;

    for (int files = info.pawn_entry->passer_files[Me]; files; files &= files - 1) {
        const int f = std::countr_zero(unsigned(files));
        const Bitboard on_file = own_pawns & FileMask[f];
        const Square s = Me == White ? msb(on_file) : lsb(on_file);
        cur->passed |= bit(s);
        const int r = relative_rank<Me>(s);
        if (r <= 2) continue;

        if (!(Ahead1[Me][s] & occ)) score += PassedFree[r];
        const Bitboard path = FileAhead[Me][s];
        if (!(path & bb[Opp])) {
            score += PassedClear[r];
            // Rooks and queens behind the pawn on its file, nothing between.
            const Bitboard behind = rook_attacks(s, occ) & FileAhead[Opp][s];
            const bool own_behind = (behind & own_majors) != 0;
            const bool enemy_behind = (behind & opp_majors) != 0;
            // Neighbours on the same rank that are passed themselves.
            int n = 0;
            for (Bitboard b = own_pawns & AdjFiles[f] & RankMask[rank_of(s)]; b;) {
                Square q = pop_lsb(b);
                Bitboard front =
                    (FileMask[file_of(q)] | AdjFiles[file_of(q)]) & ranks_ahead<Me>(rank_of(q));
                if (!(opp_pawns & front)) ++n;
            }
            if (n > 0) score += PassedConnected[r];

            const Bitboard opp_att = cur->att[Opp];
            if (!enemy_behind && !(path & opp_att)) {
                score += PassedFreePath[r];
            } else {
                const Bitboard contested = enemy_behind ? path : path & opp_att;
                if (own_behind || (!enemy_behind && n > 0) ||
                    (!(path & own_majors) && !(contested & ~cur->att[Me])))
                    score += PassedSupported[r];
            }
        }
        if (r == 6 && (path & own_rooks) && lone_rook) score += PasserBlockedByLoneRook;
    }
    return score;
}

template <int Me>
Score eval_hanging(const EvalInfo&) {
    constexpr int Opp = Me ^ 1;
    const Bitboard hanging = board.bb[Me] & cur->att[Opp] & ~cur->att[Me];
    cur->threat |= hanging;
    // Every threatened piece of Me counts: the undefended ones just added and
    // those already hit by an enemy pawn or by a cheaper enemy piece.
    const int n = count_bits(cur->threat & board.bb[Me]);
    return HangingFirst * n + (n >= 2 ? HangingSecond - HangingFirst : 0);
}

template Score eval_pieces<White>(EvalInfo&);
template Score eval_pieces<Black>(EvalInfo&);
template int eval_king_attack<White>(const EvalInfo&);
template int eval_king_attack<Black>(const EvalInfo&);
template Score eval_passers<White>(const EvalInfo&);
template Score eval_passers<Black>(const EvalInfo&);
template Score eval_hanging<White>(const EvalInfo&);
template Score eval_hanging<Black>(const EvalInfo&);

}  // namespace VARD_EVAL_NS
