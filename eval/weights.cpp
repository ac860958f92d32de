// Piece-square and evaluation weight tables.
//
// Every per-square and per-count weight the evaluation reads is generated
// here at start-up from a handful of parameters, so the tuned parameter set
// stays small: ten coefficients per piece kind and game half for the
// piece-square table, four per piece kind for mobility and two per rank table.
// The tables are private to each process and constant once built.
#include "eval/weights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

Score PST[16][64];
Score MobilityTable[4][32];

Score PassedBase[8];
Score PassedFree[8];
Score PassedFreePath[8];
Score PassedSupported[8];
Score PassedProtected[8];
Score PassedConnected[8];
Score PassedOutside[8];
Score PassedClear[8];
Score Candidate[8];
i16 KingDistOwnLog[8];
i16 KingDistEnemyLog[8];
i16 KingDistOwn[8];
i16 KingDistEnemy[8];

i16 Shelter[3][8];
i16 StormAdvance[4];
i16 StormLever[4];
i16 StormLeverSupported[4];
i16 StormLeverFree[4];
i16 StormKingAway[4];

// King danger grows with the square of the number of attacking units, capped
// from eight units on.
const int KingSafetyScale[16] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 64, 64, 64, 64, 64, 64, 64};

namespace {

// Coefficients of the square model, in 64ths, in the order: file distance
// from the centre, its square, rank distance from the centre, its square,
// summed distance from the long diagonals, summed squared distance, rank
// relative to the middle, its square, rank distance * file distance and
// relative rank * file distance.
constexpr int PstFeatures = 10;
struct PstModel {
    int piece;  // White code of the kind
    int opening[PstFeatures];
    int endgame[PstFeatures];
};

constexpr PstModel PstModels[] = {
    {WhitePawn,
     {-107, -15, -115, -70, -55, 33, 92, 0, 14, 1},
     {67, -19, 83, -13, 67, -20, 443, 197, -6, -4}},
    {WhiteKnight,
     {-177, -36, -82, 0, -106, -8, 273, -17, -8, 4},
     {5, -122, -61, -60, -104, -3, 130, -28, -2, -4}},
    {WhiteLightBishop,
     {0, -27, -105, -17, -99, 14, -133, -24, 1, -12},
     {-145, -63, -58, -7, -37, 0, 14, -5, -7, 0}},
    {WhiteDarkBishop,
     {0, -27, -105, -17, -99, 14, -133, -24, 1, -12},
     {-145, -63, -58, -7, -37, 0, 14, -5, -7, 0}},
    {WhiteRook,
     {-185, -64, -67, 0, 53, -8, 174, 77, -2, -5},
     {-43, -2, -53, -38, -65, 0, 134, 11, -1, 4}},
    {WhiteQueen,
     {-129, -67, 98, -4, 107, -2, -27, -13, 5, 0},
     {7, 3, -231, -92, -40, 12, 311, -42, -10, 4}},
    {WhiteKing,
     {256, -62, 813, -175, 2, -2, -44, 40, -2, 4},
     {-117, -84, -181, -42, -215, -17, 344, -19, 5, -2}},
};

constexpr int CentreDist[8] = {3, 2, 1, 0, 0, 1, 2, 3};

// Mobility: a logarithmic rise for the first few squares plus a linear part.
struct MobilityModel {
    int linear_op, linear_eg, log_op, log_eg;
};
constexpr MobilityModel MobilityModels[4] = {
    {328, 171, 485, -21},   // knight
    {311, 102, 388, 389},   // bishop
    {284, 164, -168, 313},  // rook
    {155, 288, 438, -276},  // queen
};

// Shelter increments by the rank of the pawn in front of the king; the fifth
// value is the extra cost of having no pawn on the file at all.
constexpr int ShelterRows[3][5] = {
    {2, 9, 11, 0, 0},
    {12, 18, 11, 0, 2},
    {24, 7, 8, 0, 0},
};

void fill_storm(i16 (&table)[4], int c, int e) {
    for (int j = 0; j < 4; ++j) table[j] = i16(((c + e * j) * j + c) / 100);
}

// A rank table (opening and endgame quadratics in the pawn's advance
// a = rank - 2, in 16ths); ranks 0..2 stay zero.
void fill_rank(Score (&table)[8], int op_a, int op_b, int eg_a, int eg_b) {
    for (int r = 0; r < 8; ++r) {
        int a = std::max(0, r - 2), b = a * a;
        table[r] = make_score((op_a * a + op_b * b) / 16, (eg_a * a + eg_b * b) / 16);
    }
}

void fill_rank(i16 (&table)[8], int ca, int cb) {
    for (int r = 0; r < 8; ++r) {
        int a = std::max(0, r - 2), b = a * a;
        table[r] = i16(ca * a + cb * b);
    }
}

}  // namespace

// The piece-square table. White's entries come from the square model; Black's
// are the negated 180-degree turn of White's, so that the incremental sum
// cur->pst is always from White's point of view and the starting position
// sums to zero.
void init_pst() {
    std::memset(PST, 0, sizeof(PST));
    for (const PstModel& m : PstModels) {
        for (Square s = 0; s < 64; ++s) {
            int f = file_of(s), r = rank_of(s);
            int fd = CentreDist[f], rd = CentreDist[r];
            int g1 = std::abs(f - r) - 3, g2 = std::abs(f + r - 7) - 3;
            int dg = g1 + g2, dq = g1 * g1 + g2 * g2;
            int rk = r - 3;
            const int feature[PstFeatures] = {fd, fd * fd, rd,      rd * rd, dg,
                                              dq, rk,      rk * rk, rd * fd, rk * fd};
            int op = 0, eg = 0;
            for (int i = 0; i < PstFeatures; ++i) {
                op += m.opening[i] * feature[i];
                eg += m.endgame[i] * feature[i];
            }
            PST[m.piece][s] = make_score(op / 64, eg / 64);
        }
    }
    // A knight in the far corner is nearly out of play.
    for (Square s : {56, 63})
        PST[WhiteKnight][s] =
            make_score(opening_of(PST[WhiteKnight][s]) - 100, endgame_of(PST[WhiteKnight][s]));
    for (int code = WhitePawn; code <= WhiteKing; code += 2)
        for (Square s = 0; s < 64; ++s)
            PST[code + 1][s] =
                make_score(-opening_of(PST[code][63 - s]), -endgame_of(PST[code][63 - s]));

    Score sum = 0;
    for (Square s = 0; s < 64; ++s) sum += PST[board.square[s]][s];
    cur->pst = sum;
}

void init_eval_weights() {
    for (int k = 0; k < 4; ++k) {
        const MobilityModel& m = MobilityModels[k];
        for (int n = 0; n < 32; ++n) {
            double l = std::log(n + 1.01);
            int op = int((m.log_op * l + m.linear_op * n) / 64);
            int eg = int((m.linear_eg * n + m.log_eg * l) / 64);
            MobilityTable[k][n] = make_score(op, eg);
        }
    }

    for (int i = 0; i < 3; ++i) {
        Shelter[i][1] = 0;
        for (int r = 2; r < 8; ++r) {
            int sum = 0;
            for (int j = 0; j < std::min(r, 5) - 1; ++j) sum += ShelterRows[i][j];
            Shelter[i][r] = i16(sum);
        }
        Shelter[i][0] = i16(ShelterRows[i][4] + Shelter[i][7]);
    }

    fill_storm(StormAdvance, 83, 126);
    fill_storm(StormLever, 156, 328);
    fill_storm(StormLeverSupported, 438, 463);
    fill_storm(StormLeverFree, 321, 215);
    fill_storm(StormKingAway, 12, 89);

    fill_rank(PassedBase, 41, 19, 2, 13);
    fill_rank(PassedFree, 111, 21, 86, 3);
    fill_rank(PassedFreePath, 178, -24, 113, 126);
    fill_rank(PassedSupported, 202, 0, 15, 65);
    fill_rank(PassedProtected, -61, 32, 21, 56);
    fill_rank(PassedConnected, 93, 27, 166, -5);
    fill_rank(PassedOutside, 86, 32, 92, -16);
    fill_rank(PassedClear, -18, 1, -7, 1);
    fill_rank(Candidate, 27, 13, 34, 4);

    fill_rank(KingDistOwnLog, 66, 19);
    fill_rank(KingDistEnemyLog, 4, 51);
    fill_rank(KingDistOwn, 233, 83);
    fill_rank(KingDistEnemy, 634, 191);
}
