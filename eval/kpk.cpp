// The king-and-pawn bitbase, solved by retrograde analysis.
//
// Every position (side to move, pawn, White king, Black king) starts
// undecided. Repeated passes settle what the successors already prove: a
// White move into a win wins, a Black move into a non-win saves Black, a
// Black position whose every move loses is lost, and a White position with
// no winning move and no undecided successor is not won. A win is proven
// only through a finite chain of such steps ending in a safe promotion, so
// whatever is still undecided when a pass settles nothing is a draw by
// shuffling and counts as not won.
#include "eval/kpk.h"

#include <cstdio>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "platform/platform.h"

u64 KpkBitbase[2][64][64];

namespace {

enum : u8 { Undecided = 0, NotWon = 1, Won = 2 };

constexpr std::size_t Positions = 2 * 64 * 64 * 64;

constexpr int index(int side, Square pawn, Square wk, Square bk) {
    return (side << 18) | (pawn << 12) | (wk << 6) | bk;
}

// Positions that need no look at the moves: the pawn on a back rank, two
// men on one square, the Black king in check with White to move (illegal),
// or an undefended pawn next to the Black king with Black to move.
bool trivially_not_won(int side, Square pawn, Square wk, Square bk) {
    if (rank_of(pawn) == 0 || rank_of(pawn) == 7) return true;
    if (pawn == wk || wk == bk || bk == pawn) return true;
    if (PAtt[White][pawn] & bit(bk)) return side == White || !(KingAtt[wk] & bit(pawn));
    return false;
}

// Black to move: one move into a non-win saves Black; lost when every move
// leads to a win. No move at all is stalemate. Taking an undefended pawn
// leads to a position with king and pawn on one square, which is not won.
u8 classify_black(const u8* work, Square pawn, Square wk, Square bk) {
    Bitboard moves = KingAtt[bk] & ~KingAtt[wk] & ~PAtt[White][pawn];
    if (!moves) return NotWon;
    bool open = false;
    while (moves) {
        const u8 r = work[index(White, pawn, wk, pop_lsb(moves))];
        if (r == NotWon) return NotWon;
        open |= r == Undecided;
    }
    return open ? Undecided : Won;
}

// White to move: one move into a win wins; not won when no move wins and
// none is undecided. A promotion wins unless the Black king can take the new
// queen at once.
u8 classify_white(const u8* work, Square pawn, Square wk, Square bk) {
    bool open = false;
    for (Bitboard moves = KingAtt[wk] & ~KingAtt[bk] & ~bit(pawn); moves;) {
        const u8 r = work[index(Black, pawn, pop_lsb(moves), bk)];
        if (r == Won) return Won;
        open |= r == Undecided;
    }
    const Square front = pawn + 8;
    if (front != wk && front != bk) {
        if (rank_of(front) == 7) {
            if (!(KingAtt[bk] & bit(front)) || (KingAtt[wk] & bit(front))) return Won;
        } else {
            const u8 r = work[index(Black, front, wk, bk)];
            if (r == Won) return Won;
            open |= r == Undecided;
            const Square two = front + 8;
            if (rank_of(pawn) == 1 && two != wk && two != bk) {
                const u8 r2 = work[index(Black, two, wk, bk)];
                if (r2 == Won) return Won;
                open |= r2 == Undecided;
            }
        }
    }
    return open ? Undecided : NotWon;
}

// One pass over the undecided positions with the pawn on `pawn`; returns how
// many it settled.
int solve_pass(u8* work, Square pawn) {
    int settled = 0;
    for (int side = White; side <= Black; ++side)
        for (Square wk = 0; wk < 64; ++wk)
            for (Square bk = 0; bk < 64; ++bk) {
                u8& e = work[index(side, pawn, wk, bk)];
                if (e != Undecided) continue;
                u8 r = NotWon;
                if (!trivially_not_won(side, pawn, wk, bk))
                    r = side == White ? classify_white(work, pawn, wk, bk)
                                      : classify_black(work, pawn, wk, bk);
                if (r == Undecided) continue;
                e = r;
                ++settled;
            }
    return settled;
}

// The board seen in a mirror between the d and e files.
Bitboard mirror_files(Bitboard b) {
    b = ((b >> 1) & 0x5555555555555555ULL) | ((b & 0x5555555555555555ULL) << 1);
    b = ((b >> 2) & 0x3333333333333333ULL) | ((b & 0x3333333333333333ULL) << 2);
    return ((b >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((b & 0x0F0F0F0F0F0F0F0FULL) << 4);
}

}  // namespace

void init_kpk() {
    u8* work = static_cast<u8*>(platform::map_private_zeroed(Positions));
    if (!work) {
        std::printf("info string cannot allocate the bitbase work space\n");
        std::exit(1);
    }
    // The pawn only moves up its file, so the positions with the pawn on one
    // square depend only on each other and on those with the pawn further
    // up: the squares are solved from the seventh rank down, each until a
    // pass settles nothing. The mirror image of a position across the middle
    // of the board has the same result, so only the a to d files are solved.
    // The pawn never stands on the back ranks; those entries stay undecided
    // and are packed as not won.
    for (int rank = 6; rank >= 1; --rank)
        for (int file = 0; file < 4; ++file)
            while (solve_pass(work, Square(8 * rank + file)) != 0) {
            }
    for (int side = White; side <= Black; ++side)
        for (Square pawn = 0; pawn < 64; ++pawn)
            for (Square wk = 0; wk < 64; ++wk) {
                if ((pawn & 7) >= 4) continue;
                u64 word = 0;
                for (Square bk = 0; bk < 64; ++bk)
                    if (work[index(side, pawn, wk, bk)] == Won) word |= bit(bk);
                KpkBitbase[side][pawn][wk] = word;
                KpkBitbase[side][pawn ^ 7][wk ^ 7] = mirror_files(word);
            }
    platform::unmap(work, Positions);
}
