// Piece-square and evaluation weight tables against hand-computed values.
#include "eval/weights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support.h"

namespace {

// Squares count from a1 = 0 along the ranks to h8 = 63, so "e4" gives 4 + 8 * 3 = 28. The name
// must be a lowercase file letter followed by a digit from 1 to 8; nothing here checks it.
constexpr Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

struct Pair {
    int op, eg;
};

// A Score packs both phases into one value, so each half is unpacked and compared by itself. A
// failure then shows which phase is off, and the second half is still checked when the first is
// wrong.
void expect_score(Score s, Pair want, const char* what) {
    EXPECT_EQ(opening_of(s), want.op) << what;
    EXPECT_EQ(endgame_of(s), want.eg) << what;
}

TEST(Weights, PieceSquareValues) {
    struct Case {
        int piece;
        const char* square;
        Pair want;
    };
    // Expected values are signed from White's side: a good square for a Black piece is negative.
    // The Black knight on h1 has {109, 30} because it mirrors the White knight on h8 with {-109,
    // -30}.
    const Case cases[] = {
        {WhitePawn, "e4", {11, -9}},
        {WhitePawn, "d5", {12, 0}},
        {WhitePawn, "e7", {-2, 48}},
        {WhiteKnight, "a1", {-38, -40}},
        {WhiteKnight, "d4", {6, 7}},
        {WhiteKnight, "a8", {-109, -30}},
        {WhiteKnight, "h8", {-109, -30}},
        {WhiteDarkBishop, "d4", {10, 2}},
        {WhiteLightBishop, "a8", {-23, -21}},
        {WhiteRook, "a1", {-20, -16}},
        {WhiteRook, "e7", {15, 4}},
        {WhiteQueen, "d4", {-8, 5}},
        {WhiteQueen, "a1", {-10, -41}},
        {WhiteKing, "g1", {24, -48}},
        {WhiteKing, "e4", {0, 13}},
        // The corner penalty turns with the board for Black.
        {BlackKnight, "h1", {109, 30}},
        {BlackKnight, "a1", {109, 30}},
        {BlackKnight, "h8", {38, 40}},
        {BlackPawn, "e5", {-11, 9}},
        {BlackKing, "g8", {-24, 48}},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.piece) + " on " + c.square;
        expect_score(PST[c.piece][sq(c.square)], c.want, what.c_str());
    }
}

TEST(Weights, PieceSquareSymmetry) {
    // Code 1 is the Black bit without a piece. Its row must be zero like that of Empty.
    for (int s = 0; s < 64; ++s) {
        EXPECT_EQ(PST[Empty][s], 0);
        EXPECT_EQ(PST[1][s], 0);
    }
    // White and Black codes alternate, with the low bit set for Black, so code | 1 and code & ~1
    // pick the two colours of one piece.
    for (int code = WhitePawn; code <= BlackKing; ++code)
        for (Square s = 0; s < 64; ++s) {
            // s ^ 7 mirrors the file (e4, 28, becomes d4, 27) and s ^ 56 mirrors the rank (e4
            // becomes e5, 36). ASSERT ends the test at the first mismatch instead of reporting
            // every square.
            ASSERT_EQ(PST[code][s], PST[code][s ^ 7]) << code << " " << s;
            // Each Black entry is the negated White entry of the square seen
            // from the other side.
            ASSERT_EQ(PST[code | 1][s], -PST[code & ~1][s ^ 56]) << code << " " << s;
        }
    // The two bishop codes share one model.
    for (Square s = 0; s < 64; ++s) ASSERT_EQ(PST[WhiteLightBishop][s], PST[WhiteDarkBishop][s]);
}

// init_pst sums the board into cur->pst: the starting array sums to zero, a
// lone extra piece to its own entry.
TEST(Weights, PieceSquareSumOfBoard) {
    // board and cur are shared state, so both are put back at the end. The checks in between are
    // EXPECT, because an ASSERT would return early and skip the restore.
    Board saved_board = board;
    i32 saved_pst = cur->pst;
    // c1 is dark and c8 light, so the bishops change codes between the sides.
    const u8 white_back[8] = {WhiteRook, WhiteKnight,      WhiteDarkBishop, WhiteQueen,
                              WhiteKing, WhiteLightBishop, WhiteKnight,     WhiteRook};
    const u8 black_back[8] = {BlackRook, BlackKnight,     BlackLightBishop, BlackQueen,
                              BlackKing, BlackDarkBishop, BlackKnight,      BlackRook};
    std::memset(board.square, 0, sizeof(board.square));
    // Each White piece faces its Black counterpart on the square with the rank flipped, so the
    // entries cancel pairwise. The c1 and c8 bishops have different codes and cancel only because
    // both codes share one table.
    for (int f = 0; f < 8; ++f) {
        board.square[f] = white_back[f];
        board.square[8 + f] = WhitePawn;
        board.square[48 + f] = BlackPawn;
        board.square[56 + f] = black_back[f];
    }
    init_pst();
    EXPECT_EQ(cur->pst, 0);
    board.square[sq("d4")] = WhiteKnight;
    init_pst();
    EXPECT_EQ(cur->pst, PST[WhiteKnight][sq("d4")]);
    // Without this, a zero table entry would let the comparison above pass even if the knight were
    // never counted.
    EXPECT_NE(cur->pst, 0);
    board = saved_board;
    // The board must be restored first, since the sum is taken from it. The check after it also
    // needs cur->pst to have matched the board on entry.
    init_pst();
    EXPECT_EQ(cur->pst, saved_pst);
}

TEST(Weights, Mobility) {
    struct Case {
        int kind, count;
        Pair want;
    };
    // The highest counts used, 8, 13, 14 and 27, are the most moves a knight, bishop, rook and
    // queen have on an empty board.
    const Case cases[] = {
        {0, 0, {0, 0}},    {0, 1, {10, 2}},    {0, 4, {32, 10}}, {0, 8, {57, 20}},
        {1, 7, {46, 23}},  {1, 13, {79, 36}},  {2, 7, {25, 28}}, {2, 14, {55, 49}},
        {3, 14, {52, 51}}, {3, 27, {88, 107}},
    };
    for (const Case& c : cases) {
        std::string what = "kind " + std::to_string(c.kind) + " count " + std::to_string(c.count);
        expect_score(MobilityTable[c.kind][c.count], c.want, what.c_str());
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(MobilityTable[k][0], 0) << k;
}

TEST(Weights, ShelterAndStorm) {
    const int shelter[3][8] = {
        {22, 0, 2, 11, 22, 22, 22, 22},
        {43, 0, 12, 30, 41, 41, 41, 41},
        {39, 0, 24, 31, 39, 39, 39, 39},
    };
    // Entry 0 equals entries 4 to 7 in the first and last rows but not in the middle one, 43
    // against 41.
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 8; ++r) EXPECT_EQ(Shelter[i][r], shelter[i][r]) << i << " " << r;

    struct Storm {
        const i16* table;
        int want[4];
    };
    const Storm storms[] = {
        {StormAdvance, {0, 2, 7, 14}},          {StormLever, {1, 6, 17, 35}},
        {StormLeverSupported, {4, 13, 31, 59}}, {StormLeverFree, {3, 8, 18, 32}},
        {StormKingAway, {0, 1, 3, 8}},
    };
    // A failure prints the row's position in storms, so t = 2 means StormLeverSupported. The bound
    // 5 must follow the number of rows.
    for (int t = 0; t < 5; ++t)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(storms[t].table[j], storms[t].want[j]) << t << " " << j;
}

TEST(Weights, RankTables) {
    struct Case {
        const char* name;
        const Score* table;
        Pair want[4];  // ranks 3..6
    };
    const Case cases[] = {
        {"base", PassedBase, {{3, 0}, {9, 3}, {18, 7}, {29, 13}}},
        {"free", PassedFree, {{8, 5}, {19, 11}, {32, 17}, {48, 24}}},
        {"free path", PassedFreePath, {{9, 14}, {16, 45}, {19, 92}, {20, 154}}},
        {"supported", PassedSupported, {{12, 5}, {25, 18}, {37, 39}, {50, 68}}},
        {"protected", PassedProtected, {{-1, 4}, {0, 16}, {6, 35}, {16, 61}}},
        {"connected", PassedConnected, {{7, 10}, {18, 19}, {32, 28}, {50, 36}}},
        {"outside", PassedOutside, {{7, 4}, {18, 7}, {34, 8}, {53, 7}}},
        {"clear", PassedClear, {{-1, 0}, {-2, 0}, {-2, 0}, {-3, 0}}},
        {"candidate", Candidate, {{2, 2}, {6, 5}, {12, 8}, {19, 12}}},
    };
    for (const Case& c : cases) {
        // Entries below 3 must be zero; from there r - 3 picks the expected pair, so r = 5 in
        // "base" is compared with {18, 7}. Entry 7 is not checked.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(c.table[r], 0) << c.name << " rank " << r;
        for (int r = 3; r <= 6; ++r) {
            std::string what = std::string(c.name) + " rank " + std::to_string(r);
            expect_score(c.table[r], c.want[r - 3], what.c_str());
        }
    }

    // These tables hold plain i16 numbers, not packed scores, so they are compared directly
    // without expect_score.
    struct KingCase {
        const char* name;
        const i16* table;
        int want[4];  // ranks 3..6
    };
    const KingCase kings[] = {
        {"own log", KingDistOwnLog, {85, 208, 369, 568}},
        {"enemy log", KingDistEnemyLog, {55, 212, 471, 832}},
        {"own", KingDistOwn, {316, 798, 1446, 2260}},
        {"enemy", KingDistEnemy, {825, 2032, 3621, 5592}},
    };
    for (const KingCase& c : kings) {
        for (int r = 0; r < 3; ++r) EXPECT_EQ(c.table[r], 0) << c.name << " rank " << r;
        for (int r = 3; r <= 6; ++r)
            EXPECT_EQ(c.table[r], c.want[r - 3]) << c.name << " rank " << r;
    }
}

}  // namespace
