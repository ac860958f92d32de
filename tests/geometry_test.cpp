// Geometry, magic sliding attacks and keys.
#include "board/geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support.h"

namespace {

constexpr Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

TEST(Geometry, BetweenAndLine) {
    EXPECT_EQ(Between[sq("a1")][sq("b2")], 0u);
    EXPECT_EQ(Between[sq("a1")][sq("b3")], 0u);
    EXPECT_EQ(Between[sq("c3")][sq("c3")], 0u);
    EXPECT_EQ(Between[sq("a1")][sq("d4")], bit(sq("b2")) | bit(sq("c3")));
    EXPECT_EQ(Line[sq("a1")][sq("b3")], 0u);
    Bitboard l = Line[sq("b2")][sq("d4")];
    EXPECT_EQ(popcount(l), 6);
    EXPECT_FALSE(l & (bit(sq("b2")) | bit(sq("d4"))));
    EXPECT_TRUE(l & bit(sq("a1")) && l & bit(sq("h8")));
}

TEST(Geometry, PawnAttacksAtTheEdges) {
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(PAtt[0][56 + f], 0u);
        EXPECT_EQ(PAtt[1][f], 0u);
    }
    EXPECT_EQ(PAtt[0][sq("a2")], bit(sq("b3")));
    EXPECT_EQ(PAtt[1][sq("e5")], bit(sq("d4")) | bit(sq("f4")));
}

// The magic multipliers map every occupancy of a square's mask into its slice
// without two occupancies of different attacks meeting in one entry. Builds
// with the bit-extraction index do not use them, so this is checked on its
// own, for every subset of every mask.
TEST(Geometry, MagicsIndexEverySubsetWithoutCollision) {
    std::vector<Bitboard> slice;
    std::vector<bool> used;
    for (int bishop = 0; bishop <= 1; ++bishop)
        for (Square s = 0; s < 64; ++s) {
            const Bitboard mask = bishop ? BMagicMask[s] : RMagicMask[s];
            const Bitboard rays = bishop ? BMask[s] : RMask[s];
            const u64 magic = bishop ? BMagic[s] : RMagic[s];
            const int shift = bishop ? BShift[s] : RShift[s];
            ASSERT_EQ(64 - shift, popcount(mask)) << s;
            slice.assign(std::size_t(1) << (64 - shift), 0);
            used.assign(slice.size(), false);
            // Every subset of the mask, by the carry-rippler enumeration.
            Bitboard subset = 0;
            do {
                Bitboard attacks = 0;
                for (Bitboard t = rays; t;) {
                    Square x = pop_lsb(t);
                    if (!(Between[s][x] & subset)) attacks |= bit(x);
                }
                const u64 index = (subset * magic) >> shift;
                ASSERT_TRUE(!used[index] || slice[index] == attacks)
                    << (bishop ? "bishop " : "rook ") << s << " subset " << subset;
                used[index] = true;
                slice[index] = attacks;
                subset = (subset - mask) & mask;
            } while (subset);
        }
}

// Every magic lookup must equal a slow ray walk, for many random occupancies.
TEST(Geometry, MagicsMatchRayWalks) {
    EXPECT_EQ(BOffset[0], 0);
    EXPECT_EQ(ROffset[0], BishopEntries);
    EXPECT_EQ(ROffset[63] + (1 << (64 - RShift[63])), SliderEntries);
    EXPECT_EQ(popcount(rook_attacks(sq("a1"), 0)), 14);
    Bitboard occ = bit(sq("b2")) | bit(sq("f6"));
    Bitboard d4 = bishop_attacks(sq("d4"), occ);
    EXPECT_TRUE(d4 & bit(sq("b2")) && d4 & bit(sq("f6")));
    EXPECT_FALSE(d4 & (bit(sq("a1")) | bit(sq("g7"))));
    u64 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        Bitboard o = seed & (seed >> 7) & (seed << 3);
        Square s = (seed >> 58) & 63;
        Bitboard b = 0, r = 0;
        for (Bitboard t = BMask[s]; t;) {
            Square x = pop_lsb(t);
            if (!(Between[s][x] & o)) b |= bit(x);
        }
        for (Bitboard t = RMask[s]; t;) {
            Square x = pop_lsb(t);
            if (!(Between[s][x] & o)) r |= bit(x);
        }
        ASSERT_EQ(bishop_attacks(s, o), b);
        ASSERT_EQ(rook_attacks(s, o), r);
    }
}

TEST(Geometry, FixedTables) {
    static const u8 logs[16] = {0, 6, 11, 13, 16, 17, 19, 20, 21, 23, 23, 24, 25, 26, 27, 27};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(LogTable[n], logs[n]);
    // Rows: attacker pawn, knight, bishop, rook, queen, king; columns: victim.
    static const int mvv[6][5] = {{5, 15, 16, 23, 29}, {4, 13, 14, 22, 28}, {3, 11, 12, 21, 27},
                                  {2, 9, 10, 20, 26},  {1, 7, 8, 19, 25},   {6, 17, 18, 24, 30}};
    static const int attackers[6] = {2, 4, 6, 10, 12, 14};
    static const int victims[5] = {3, 5, 9, 11, 13};
    for (int a = 0; a < 6; ++a)
        for (int v = 0; v < 5; ++v)
            EXPECT_EQ(MvvLva[attackers[a]][victims[v]], u32(mvv[a][v]) << 26);
    for (int s = 0; s < 64; ++s) EXPECT_EQ(Zobrist[0][s], 0u);
    EXPECT_EQ(FenPiece[int('k')], 15);
    EXPECT_EQ(FenPiece[int('x')], 0);
    EXPECT_EQ(popcount(KnightNear[sq("e4")] & bit(sq("e4"))), 1);
}

}  // namespace
