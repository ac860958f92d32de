// The material table: value, phase, drawishness scales and endgame flags for
// every combination of piece counts the material key can express.
//
// The key is a mixed-radix number (radix 3 for queens, rooks and knights, 2
// for each bishop colour, 9 for pawns), so every entry can be computed from
// its index alone. The owning process fills the table once before any other
// process maps it; afterwards it is only read.
#include "eval/material.h"

#include <algorithm>
#include <cstring>

#include "eval/score.h"

MaterialEntry* material_table;

namespace {

// Piece counts of one side, decoded from a material key, with the parts of
// the imbalance (below) that depend on this side alone.
struct Side {
    int pawns, knights, light, dark, bishops, rooks, queens;
    int majors, minors, pieces, mat;
    int own_imbalance;  // the terms in this side's pieces only
    int against[4];     // what facing this side adds per own pawn, knight, bishop, rook
    int against_pair;   // and to a side with both bishops
};

// A side's counts and the totals the rules below read.
Side make_side(int queens, int rooks, int light, int dark, int knights, int pawns) {
    Side s;
    s.queens = queens;
    s.rooks = rooks;
    s.light = light;
    s.dark = dark;
    s.knights = knights;
    s.pawns = pawns;
    s.bishops = s.light + s.dark;
    s.majors = s.queens + s.rooks;
    s.minors = s.knights + s.bishops;
    s.pieces = s.majors + s.minors;
    s.mat = 3 * s.minors + 5 * s.rooks + 9 * s.queens;

    // The quadratic imbalance, in hundredths of a centipawn: how the worth
    // of each piece depends on the pieces beside it and against it. The
    // terms in one side's pieces are summed here once per side; the terms
    // in both sides' pieces are products of this side's counts and the
    // enemy's `against` sums.
    const int P = pawns, N = knights, B = s.bishops, R = rooks, Q = queens;
    s.own_imbalance = P * (-33 * P + 17 * N - 23 * B - 155 * R - 247 * Q) +
                      N * (15 * N + 296 * B - 105 * R - 83 * Q) +
                      B * (-162 * B + 327 * R + 315 * Q) + R * (-861 * R - 1013 * Q);
    if (B == 2) s.own_imbalance += -38 * P + 164 * N + 99 * R + 246 * Q;
    s.against[0] = -14 * N + 47 * B - 20 * R - 278 * Q;
    s.against[1] = 35 * B + 39 * R + 49 * Q;
    s.against[2] = 9 * R - 2 * Q;
    s.against[3] = 75 * Q;
    s.against_pair = -84 * P - 57 * N - 184 * B + 88 * R - 186 * Q;
    return s;
}

// Each kind has its own digit per colour: radix 3 for queens, rooks and
// knights, 2 for each bishop colour, 9 for pawns.
int radix_of(int code) {
    return code <= BlackPawn ? 9 : code >= WhiteLightBishop && code <= BlackDarkBishop ? 2 : 3;
}

Side decode(int key, int colour) {
    auto digit = [key, colour](int white_code) {
        return key / material_weight[white_code + colour] % radix_of(white_code);
    };
    return make_side(digit(WhiteQueen), digit(WhiteRook), digit(WhiteLightBishop),
                     digit(WhiteDarkBishop), digit(WhiteKnight), digit(WhitePawn));
}

// Corrections for the usual unbalanced trades, from the side `me`'s view:
// a rook against minor pieces, a minor more with the majors even, a queen
// against rooks and minors.
Score exchange_correction(const Side& me, const Side& opp) {
    int dr = me.rooks - opp.rooks;
    int dn = opp.knights - me.knights;  // opp's extra knights
    int db = opp.bishops - me.bishops;  // opp's extra bishops
    if (me.queens == opp.queens && dr == 1) {
        if (dn == 0 && db == 1) return make_score(13, -13);
        if (db == 0 && dn == 1) return make_score(10, -9);
        if (dn == 0 && db == 2) return make_score(4, -7);
        if (db == 0 && dn == 2) return make_score(0, 6);
        if (db == 1 && dn == 1) return make_score(-2, 0);
    } else if (me.queens == opp.queens && dr == 0) {
        if (me.minors - opp.minors == 1) return make_score(1, 3);
    } else if (me.queens - opp.queens == 1) {
        if (dr == -2 && me.minors == opp.minors) return make_score(8, 12);
        if (dr == -1 && dn == 0 && db == 1) return make_score(4, 6);
        if (dr == -1 && dn == 1 && db == 0) return make_score(5, 9);
        if (opp.pieces - me.pieces >= 2) return make_score(-3, -8);
    }
    return 0;
}

// The imbalance of the side `me` facing `opp`, in hundredths of a centipawn.
int imbalance(const Side& me, const Side& opp) {
    return me.own_imbalance + me.pawns * opp.against[0] + me.knights * opp.against[1] +
           me.bishops * opp.against[2] + me.rooks * opp.against[3] +
           (me.bishops == 2 ? opp.against_pair : 0);
}

void fill_entry(const Side& white, const Side& black, MaterialEntry& entry) {
    const Side side[2] = {white, black};
    const Side& w_side = side[White];
    const Side& b_side = side[Black];

    // Game phase from the non-pawn material left on the board.
    int t = 325 * (w_side.minors + b_side.minors) + 510 * (w_side.rooks + b_side.rooks) +
            975 * (w_side.queens + b_side.queens) - 1670;
    int phase = std::clamp(t * 128 / 4270, 0, 128);

    // Plain material, with the bishop pair.
    int pair = (w_side.bishops == 2) - (b_side.bishops == 2);
    int w = 93 * (w_side.pawns - b_side.pawns) + 325 * (w_side.knights - b_side.knights) +
            328 * (w_side.bishops - b_side.bishops) + 529 * (w_side.rooks - b_side.rooks) +
            975 * (w_side.queens - b_side.queens) + 50 * pair;

    Score u = exchange_correction(w_side, b_side) - exchange_correction(b_side, w_side);
    w += blend(u, phase);
    w += (imbalance(w_side, b_side) - imbalance(b_side, w_side)) / 100;

    // Scales: mul pulls the final evaluation of the leading side towards a
    // draw; vs scales the material value itself.
    int mul[2] = {32, 32}, vs[2] = {32, 32};
    for (int c = White; c <= Black; ++c) {
        const Side& me = side[c];
        const Side& opp = side[c ^ 1];
        // Too little extra material to win without pawns to promote.
        if (me.mat - opp.mat <= 3 && me.pawns <= 1) {
            if (me.pawns == 0) {
                if (me.mat <= 3) mul[c] = 0;
                if (me.mat == opp.mat && me.majors == opp.majors && me.minors == opp.minors) {
                    mul[c] = me.pieces <= 2 ? 0 : me.pieces == 3 ? 16 : 32;
                } else if (me.pieces <= 2) {
                    if (me.bishops == 2)
                        vs[c] = opp.bishops + opp.rooks > 0 ? 1 : 32;
                    else if (me.bishops == 1 && me.rooks == 1)
                        vs[c] = 8;
                    else
                        vs[c] = 1;
                } else if (me.mat - opp.mat < 3 && me.pieces - opp.pieces <= 1) {
                    vs[c] = 4;
                } else {
                    vs[c] = me.pieces == 3 ? 8 * me.bishops + 8 : 8 * me.bishops + 16;
                }
            }
            mul[c] = std::min(mul[c], 28);
            if (me.rooks == 1 && me.pieces == 1 && opp.rooks == 1) vs[c] = std::min(vs[c], 23);
        }
        // Only minor pieces, or none, for this side.
        if (me.majors == 0) {
            if (me.minors == 0) {
                // The pawns of a side without pieces are worth more to the
                // side with pieces.
                if (me.pawns < opp.pawns) w += 90 * (w_side.pawns - b_side.pawns);
            } else if (me.minors == 1) {
                if (me.pawns <= 1 && opp.minors > 0) vs[c] = 1;
                // Bishops on squares of different colours.
                if (me.bishops == 1 && opp.minors == 1 && opp.bishops == 1 &&
                    me.light != opp.light) {
                    mul[c] = std::min(mul[c], 15);
                    if (me.pawns - opp.pawns <= 1) mul[c] = std::min(mul[c], 11);
                }
            } else if (me.pawns == 0 && me.knights == 2 && me.bishops == 0) {
                // Two knights cannot force mate on their own.
                if (opp.pieces == 0 && opp.pawns > 0)
                    vs[c] = 6;
                else
                    mul[c] = 0;
            }
        }
        if (mul[c] == 0) vs[c] = 0;
        if (vs[c] <= 1 && me.mat != opp.mat) mul[c] = std::min(mul[c], 8);
    }

    if (w_side.bishops == 1 && b_side.bishops == 1 && w_side.light != b_side.light) {
        mul[White] = std::min(mul[White], 2 * (b_side.knights + b_side.majors) + 24);
        mul[Black] = std::min(mul[Black], 2 * (w_side.knights + w_side.majors) + 24);
    } else if (w_side.minors == 0 && b_side.minors == 0 && w_side.majors == 1 &&
               b_side.majors == 1 && w_side.rooks == b_side.rooks) {
        mul[White] = std::min(mul[White], 25);
        mul[Black] = std::min(mul[Black], 25);
    }

    int value = w * vs[w > 0 ? White : Black] / 32;

    int flags = 0;
    for (int c = White; c <= Black; ++c) {
        const Side& me = side[c];
        const Side& opp = side[c ^ 1];
        if (me.majors == 0 && me.knights == 0 && me.bishops <= 1)
            flags |= c == White ? FlagPawnsBishopWhite : FlagPawnsBishopBlack;
        bool rook_bishop_vs_rook = me.rooks == 1 && me.bishops == 1 && me.pieces == 2 &&
                                   me.pawns == 0 && opp.rooks == 1 && opp.minors == 0 &&
                                   opp.queens == 0;
        if (me.pieces <= 1 || opp.pieces == 0 || rook_bishop_vs_rook)
            flags |= c == White ? FlagSpecialWhite : FlagSpecialBlack;
    }

    entry.value = i16(value);
    entry.phase = u8(phase);
    entry.flags = u8(flags);
    entry.mul[White] = u8(mul[White]);
    entry.mul[Black] = u8(mul[Black]);
    entry.pieces[White] = u8(w_side.pieces);
    entry.pieces[Black] = u8(b_side.pieces);
}

// One side's combinations of counts, numbered by that side's digits in the
// order they have in the key.
constexpr int SideCombinations = 3 * 3 * 2 * 2 * 3 * 9;

}  // namespace

void compute_material_entry(int key, MaterialEntry& entry) {
    fill_entry(decode(key, White), decode(key, Black), entry);
}

// The keys in order, their digits counted up like an odometer's instead of
// divided out of every key: the digits, lowest first, are the queens, rooks,
// light and dark bishops, knights and pawns, each White's then Black's. Each
// side's combinations are built once; the odometer keeps each side's number,
// in which a digit counts as many as the combinations of the lower digits.
void init_material_table() {
    constexpr int Digits[12] = {WhiteQueen,       BlackQueen,       WhiteRook,       BlackRook,
                                WhiteLightBishop, BlackLightBishop, WhiteDarkBishop, BlackDarkBishop,
                                WhiteKnight,      BlackKnight,      WhitePawn,       BlackPawn};
    int step[16] = {};
    int combinations[2] = {1, 1};
    for (int code : Digits) {
        step[code] = combinations[code & 1];
        combinations[code & 1] *= radix_of(code);
    }
    static Side sides[SideCombinations];
    for (int i = 0; i < SideCombinations; ++i) {
        auto digit = [i, &step](int white_code) {
            return i / step[white_code] % radix_of(white_code);
        };
        sides[i] = make_side(digit(WhiteQueen), digit(WhiteRook), digit(WhiteLightBishop),
                             digit(WhiteDarkBishop), digit(WhiteKnight), digit(WhitePawn));
    }
    int count[16] = {};
    int number[2] = {0, 0};
    for (int key = 0; key < MaterialKeys; ++key) {
        fill_entry(sides[number[White]], sides[number[Black]], material_table[key]);
        for (int code : Digits) {
            number[code & 1] += step[code];
            if (++count[code] < radix_of(code)) break;
            count[code] = 0;
            number[code & 1] -= radix_of(code) * step[code];
        }
    }
}
