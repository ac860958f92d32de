// Pawn structure: everything that depends only on the pawns and the two kings,
// computed once per pawn key and cached in the pawn hash. Each side's terms
// are written once, for the side evaluated, with ranks and directions taken
// from that side (relative_rank, FileAhead[Me], SpanAdj[Me], PAtt[Me]); the
// entry's score is White's terms minus Black's, so the two colours mirror
// exactly. The routine reads cur->patt, which the evaluation fills first.
#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "board/geometry.h"
#include "eval/bitcount/count_bits.h"
#include "eval/score.h"
#include "eval/weights.h"

namespace VARD_EVAL_NS {

namespace {

// Isolated pawns, on an open file (nothing in front) or not, and the amends
// for one blocked by an enemy pawn and for one that is also doubled.
constexpr Score IsolatedOpen = make_score(-6, -6);
constexpr Score IsolatedClosed = make_score(-8, -2);
constexpr Score IsolatedRammed = make_score(8, 0);
constexpr Score IsolatedDoubledOpen = make_score(1, -10);
constexpr Score IsolatedDoubledClosed = make_score(-7, -9);
// Doubled pawns with a neighbour.
constexpr Score DoubledOpen = make_score(-3, 0);
constexpr Score DoubledClosed = make_score(-1, 0);
// Backward pawns.
constexpr Score BackwardOpen = make_score(-17, -10);
constexpr Score BackwardClosed = make_score(-4, -1);
// A blocked pawn no pawn protects; a backward one less so on its second and
// third rank (once more on its second); the extra for the only supporter of
// another pawn.
constexpr Score WeakBlocked = make_score(-4, -5);
constexpr Score WeakBlockedLowRank = make_score(5, 1);
constexpr Score LoneSupporter = make_score(-9, 1);
// Per file between the outermost pawns.
constexpr Score SpreadPerFile = make_score(1, 1);

// A pawn on its fourth to seventh rank (r = 3..6) in the centre files with a
// neighbour on its rank (a phalanx), growing with the rank.
constexpr Score phalanx(int r) {
    return make_score(11 * r - 24, 9 * r - 23);
}

// The square of a non-empty set nearest to Me's back rank. Used on sets within
// one file, where it is also the square nearest to a pawn of Me behind them.
template <int Me>
Square rearmost(Bitboard b) {
    return Me == White ? lsb(b) : msb(b);
}

// The most advanced square of a non-empty set seen from Me; of two on the same
// rank, the one on the lower file, for both colours.
template <int Me>
Square most_advanced(Bitboard b) {
    if constexpr (Me == White) return lsb(b & RankMask[rank_of(msb(b))]);
    return lsb(b);
}

// True when a lies beyond b on their common file, seen from Me.
template <int Me>
bool beyond(Square a, Square b) {
    return Me == White ? a > b : a < b;
}

// King danger of Me's king from its pawn shelter and the enemy's pawn storm,
// over the three files around the king (the first one nearest the edge).
template <int Me>
int king_shelter() {
    constexpr int Opp = Me ^ 1;
    const Bitboard own = board.bb[WhitePawn + Me];
    const Bitboard enemy = board.bb[WhitePawn + Opp];
    const Square ksq = lsb(board.bb[WhiteKing + Me]);
    const Square enemy_ksq = lsb(board.bb[WhiteKing + Opp]);
    const int kf = file_of(ksq);
    const int start = kf <= 3 ? std::max(0, kf - 1) : std::min(7, kf + 1);
    const int step = kf <= 3 ? 1 : -1;
    // Only pawns on the king's rank or in front of it shelter it.
    const Bitboard shield = own & ~ranks_behind<Me>(rank_of(ksq));

    int danger = 0;
    for (int i = 0; i < 3; ++i) {
        const int f = start + i * step;
        const Bitboard file = FileMask[f];
        const Bitboard cover = shield & file;
        danger += Shelter[i][cover ? relative_rank<Me>(rearmost<Me>(cover)) : 0];

        if (!(enemy & file)) {
            if (!(own & file)) danger += 22;  // a fully open file next to the king
            continue;
        }
        // The storming pawn: the enemy pawn on this file nearest our back rank,
        // d its rank from the enemy's side. One that has come all the way to
        // our second rank no longer storms anything.
        const Square e = rearmost<Me>(enemy & file);
        const int d = relative_rank<Opp>(e);
        if (d >= 6) continue;
        if (d >= 3) danger += StormAdvance[d - 3];

        // The lever: our most advanced pawn beside the file, behind the storm
        // pawn, which the storm pawn will meet. It only hurts when the king
        // stands next to it, the meeting square is not firmly held, nothing
        // backs the lever pawn up and the storm pawn's road to it is clear.
        const Bitboard candidates = own & AdjFiles[f] & ranks_behind<Me>(rank_of(e));
        if (!candidates) continue;
        const Square w = most_advanced<Me>(candidates);
        if (std::abs(kf - file_of(w)) > 1) continue;
        const Bitboard path = FileAhead[Opp][e];
        const Bitboard meet = PAtt[Me][w] & path;
        if (meet && count_bits(PAtt[Opp][lsb(meet)] & own) == 2 && !(cur->patt[Opp] & meet))
            continue;
        if (FileAhead[Opp][w] & own) continue;
        if (path & ranks_ahead<Me>(rank_of(w)) & (own | enemy)) continue;

        if (d >= 3) {
            danger += StormLever[d - 3];
            if (Ahead1[Opp][e] & cur->patt[Opp]) danger += StormLeverSupported[d - 3];
            if (!(path & (own | enemy))) danger += StormLeverFree[d - 3];
        }
        // The enemy king far from the storm can throw its pawns freely.
        if (std::abs(file_of(enemy_ksq) - f) > 1 && d <= 4) danger += StormKingAway[d - 1];
    }
    return danger;
}

// Me's pawn-structure terms, passer files, spread and draw factor.
template <int Me>
Score pawn_terms(PawnEntry& entry) {
    constexpr int Opp = Me ^ 1;
    constexpr int EnemyPawn = WhitePawn + Opp;
    const Bitboard own = board.bb[WhitePawn + Me];
    const Bitboard enemy = board.bb[EnemyPawn];
    const Bitboard pawns = own | enemy;
    const Square ksq = lsb(board.bb[WhiteKing + Me]);
    const Square enemy_ksq = lsb(board.bb[WhiteKing + Opp]);

    Score score = 0;
    for (Bitboard b = own; b;) {
        const Square s = pop_lsb(b);
        const int f = file_of(s);
        const int r = relative_rank<Me>(s);
        const Square front = s + Forward<Me>;  // a pawn never stands on its last rank
        const Bitboard ahead = FileAhead[Me][s];
        const Bitboard neighbours = own & AdjFiles[f];
        const bool isolated = !neighbours;
        const bool doubled = more_than_one(own & FileMask[f]);
        const bool open = !(pawns & ahead);
        const bool is_protected = (cur->patt[Me] & bit(s)) != 0;
        const bool rammed = board.square[front] == EnemyPawn;

        // Isolated, doubled and phalanx pawns.
        if (isolated) {
            if (open) {
                score += IsolatedOpen;
            } else {
                score += IsolatedClosed;
                if (rammed) score += IsolatedRammed;
            }
            if (doubled) score += open ? IsolatedDoubledOpen : IsolatedDoubledClosed;
        } else {
            if (doubled) score += open ? DoubledOpen : DoubledClosed;
            if (r >= 3 && f >= 2 && f <= 5 && !rammed && (neighbours & RankMask[rank_of(s)]))
                score += phalanx(r);
        }

        // Backward: no neighbour level with it or behind, and it cannot step
        // up to the support of its neighbours before something stops it.
        bool backward = false;
        if (!(own & SpanAdj[Opp][s])) {
            if (isolated) {
                backward = true;
            } else {
                const Bitboard obstacles = ahead & (pawns | cur->patt[Opp]);
                const Bitboard support = ahead & cur->patt[Me];
                if (obstacles)
                    backward =
                        !support || beyond<Me>(rearmost<Me>(support), rearmost<Me>(obstacles));
            }
        }
        if (backward) score += open ? BackwardOpen : BackwardClosed;

        // Candidate: an open pawn whose neighbours can outnumber the enemy's.
        const Bitboard rivals = enemy & AdjFiles[f];
        if (!backward && open && (!rivals || count_bits(neighbours) >= count_bits(rivals)))
            score += Candidate[r];

        // Weak blocked pawn: rammed and not protected.
        if (!is_protected && rammed) {
            score += WeakBlocked;
            if (backward) {
                if (r <= 2) score += WeakBlockedLowRank;
                if (r <= 1) score += WeakBlockedLowRank;
                // A pawn this one alone supports is tied to it.
                for (Bitboard t = PAtt[Me][s] & own; t;) {
                    const Square x = pop_lsb(t);
                    if ((own & SpanAdj[Opp][x]) == bit(s)) {
                        score += LoneSupporter;
                        break;
                    }
                }
            }
        }

        // Passed pawn: nothing on its file ahead, no enemy pawn beside its path.
        if (open && !(enemy & AdjFiles[f] & ranks_ahead<Me>(rank_of(s)))) {
            entry.passer_files[Me] |= u8(1 << f);
            if (r >= 3) {
                score += PassedBase[r];
                const int de = distance(enemy_ksq, front);
                const int dow = distance(ksq, front);
                const int kings = KingDistEnemy[r] * de + KingDistEnemyLog[r] * LogTable[de] -
                                  KingDistOwnLog[r] * LogTable[dow] - KingDistOwn[r] * dow;
                score += make_score(0, kings / 256);
                if (is_protected) score += PassedProtected[r];
                if (!(enemy & FilesWest[f]) || !(enemy & FilesEast[f])) score += PassedOutside[r];
            }
        }
    }

    // Spread, and the draw factor: few pawns on few, close files win little.
    Bitboard folded = own;
    folded |= folded >> 32;
    folded |= folded >> 16;
    folded |= folded >> 8;
    const int files = int(folded & 0xFF);
    const int span = files ? msb(Bitboard(files)) - lsb(Bitboard(files)) : 0;
    score += SpreadPerFile * span;
    entry.draw[Me] = u8(std::max(0, 5 - count_bits(Bitboard(files))) * (7 - span));
    return score;
}

template <int Me>
Score side_terms(PawnEntry& entry) {
    entry.shelter[Me] = i16(king_shelter<Me>());
    return pawn_terms<Me>(entry);
}

}  // namespace

void compute_pawn_entry(PawnEntry& entry) {
    assert(board.bb[WhiteKing] && board.bb[BlackKing]);
    entry = PawnEntry{};
    entry.key = cur->pawn_key;
    const Score white = side_terms<White>(entry);
    const Score black = side_terms<Black>(entry);
    entry.score = white - black;
}

}  // namespace VARD_EVAL_NS
