// Test-only reference for the attack maps that the generators read:
// att, patt and xray computed from scratch by walking rays square by square,
// with no magic lookups and nothing incremental. It lets the generators be
// tested on their own and is an independent check of the maps evaluate()
// stores.
#pragma once

#include <cstring>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "board/types.h"

namespace testing_maps {

struct AttackMaps {
    Bitboard att[2];
    Bitboard patt[2];
    Bitboard xray[2];
};

constexpr int DiagSteps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int LineSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Squares reached from s in direction (df, dr), stopping at the first
// occupied square (which is included).
inline Bitboard ray(Square s, int df, int dr, Bitboard occ) {
    Bitboard r = 0;
    int f = file_of(s) + df, k = rank_of(s) + dr;
    while (f >= 0 && f < 8 && k >= 0 && k < 8) {
        Square t = k * 8 + f;
        r |= bit(t);
        if (occ & bit(t)) break;
        f += df, k += dr;
    }
    return r;
}

inline Bitboard step_attacks(Square s, const int (*steps)[2], int n) {
    Bitboard a = 0;
    for (int i = 0; i < n; ++i) {
        int f = file_of(s) + steps[i][0], k = rank_of(s) + steps[i][1];
        if (f >= 0 && f < 8 && k >= 0 && k < 8) a |= bit(k * 8 + f);
    }
    return a;
}

inline AttackMaps compute_maps() {
    static constexpr int KnightSteps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                              {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static constexpr int KingSteps[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                            {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    AttackMaps m{};
    const Bitboard occ = board.bb[0] | board.bb[1];
    for (Square s = 0; s < 64; ++s) {
        const int p = board.square[s];
        if (p == 0) continue;
        const int c = p & 1;
        Bitboard a = 0;
        if (p < 4) {
            const int dr = c == White ? 1 : -1;
            const int pawn_steps[2][2] = {{1, dr}, {-1, dr}};
            a = step_attacks(s, pawn_steps, 2);
            m.patt[c] |= a;
        } else if (p < 6) {
            a = step_attacks(s, KnightSteps, 8);
        } else if (p >= 14) {
            a = step_attacks(s, KingSteps, 8);
        } else {
            const bool diag = p < 10 || p >= 12;
            const bool line = p >= 10;
            for (int i = 0; i < 4; ++i) {
                if (diag) a |= ray(s, DiagSteps[i][0], DiagSteps[i][1], occ);
                if (line) a |= ray(s, LineSteps[i][0], LineSteps[i][1], occ);
            }
        }
        m.att[c] |= a;
    }
    // xray[c]: lone occupants between a slider of c and the other king.
    for (int c = 0; c < 2; ++c) {
        const Square k = lsb(board.bb[WhiteKing + (c ^ 1)]);
        for (int dir = 0; dir < 8; ++dir) {
            const bool diag = dir < 4;
            const int df = diag ? DiagSteps[dir][0] : LineSteps[dir - 4][0];
            const int dr = diag ? DiagSteps[dir][1] : LineSteps[dir - 4][1];
            int f = file_of(k) + df, r = rank_of(k) + dr, seen = 0;
            Square blocker = -1;
            while (f >= 0 && f < 8 && r >= 0 && r < 8) {
                const Square t = r * 8 + f;
                const int p = board.square[t];
                if (p) {
                    const bool slider =
                        (p & 1) == c && ((diag && ((p >= 6 && p < 10) || (p >= 12 && p < 14))) ||
                                         (!diag && p >= 10 && p < 14));
                    if (seen == 1 && slider) m.xray[c] |= bit(blocker);
                    if (++seen == 2) break;
                    blocker = t;
                }
                f += df, r += dr;
            }
        }
    }
    return m;
}

// Stores the reference maps in the current record, as evaluate() would.
inline void fill_current_maps() {
    const AttackMaps m = compute_maps();
    std::memcpy(cur->att, m.att, sizeof m.att);
    std::memcpy(cur->patt, m.patt, sizeof m.patt);
    std::memcpy(cur->xray, m.xray, sizeof m.xray);
}

}  // namespace testing_maps
