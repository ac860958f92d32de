// The material table: phases, values, scales and endgame flags of chosen
// material balances, and the colour symmetry of the whole table.
#include "eval/material.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support.h"

namespace {

// Piece counts of one side; light and dark are the bishops by square colour.
struct Army {
    int pawns = 0, knights = 0, light = 0, dark = 0, rooks = 0, queens = 0;
};

int side_key(const Army& a, int colour) {
    return a.pawns * material_weight[WhitePawn + colour] +
           a.knights * material_weight[WhiteKnight + colour] +
           a.light * material_weight[WhiteLightBishop + colour] +
           a.dark * material_weight[WhiteDarkBishop + colour] +
           a.rooks * material_weight[WhiteRook + colour] +
           a.queens * material_weight[WhiteQueen + colour];
}

int material_key(const Army& white, const Army& black) {
    return side_key(white, White) + side_key(black, Black);
}

Army army(int pawns, int knights, int light, int dark, int rooks, int queens) {
    return Army{pawns, knights, light, dark, rooks, queens};
}

const Army Full = army(8, 2, 1, 1, 2, 1);

struct Case {
    const char* name;
    Army white, black;
    int value, phase, flags, mul_white, mul_black;
};

// Values are worked out by hand from the material terms. Rook for bishop:
// 529 - 328 for the exchange (less the bishop pair where the bishop side
// keeps two), then the rook side's exchange correction (13, -13) blended by
// the phase: -13 with no other pieces left (phase 0), +11 at phase 122.
// The imbalance terms add -12 and -40 respectively.
const Case Cases[] = {
    {"bare kings", {}, {}, 0, 0, 0x0F, 0, 0},
    {"starting material", Full, Full, 0, 128, 0, 32, 32},
    {"rook for bishop, pawns only", army(8, 0, 0, 0, 1, 0), army(8, 0, 1, 0, 0, 0), 176, 0,
     FlagSpecialWhite | FlagPawnsBishopBlack | FlagSpecialBlack, 32, 32},
    {"rook for bishop, rich", army(8, 2, 1, 0, 2, 1), army(8, 2, 1, 1, 1, 1), 122, 122, 0, 32, 32},
    {"bishop for rook, rich", army(8, 2, 1, 1, 1, 1), army(8, 2, 1, 0, 2, 1), -122, 122, 0, 32, 32},
    // Opposite-coloured bishops: 15 with a two-pawn lead, 11 within one pawn.
    {"opposite bishops, 3 pawns to 1", army(3, 0, 1, 0, 0, 0), army(1, 0, 0, 1, 0, 0), 184, 0, 0x0F,
     15, 11},
    {"opposite bishops, 2 pawns each", army(2, 0, 1, 0, 0, 0), army(2, 0, 0, 1, 0, 0), 0, 0, 0x0F,
     11, 11},
    // Same-coloured bishops are not drawish by colour; only the side with
    // one pawn is capped.
    {"same bishops, 3 pawns to 1", army(3, 0, 1, 0, 0, 0), army(1, 0, 1, 0, 0, 0), 184, 0, 0x0F, 32,
     28},
};

TEST(Material, ChosenBalances) {
    for (const Case& c : Cases) {
        const MaterialEntry& e = material_table[material_key(c.white, c.black)];
        EXPECT_EQ(e.value, c.value) << c.name;
        EXPECT_EQ(int(e.phase), c.phase) << c.name;
        EXPECT_EQ(int(e.flags), c.flags) << c.name;
        EXPECT_EQ(int(e.mul[White]), c.mul_white) << c.name;
        EXPECT_EQ(int(e.mul[Black]), c.mul_black) << c.name;
    }
}

// Endgames the search must not misjudge, checked from both sides.
TEST(Material, EndgameScalesAndFlags) {
    const Army bare{};
    const Army rook = army(0, 0, 0, 0, 1, 0);
    const Army rook_bishop = army(0, 0, 1, 0, 1, 0);
    const Army two_knights = army(0, 2, 0, 0, 0, 0);
    for (int strong = White; strong <= Black; ++strong) {
        auto key = [strong](const Army& s, const Army& w) {
            return strong == White ? material_key(s, w) : material_key(w, s);
        };
        const int special = strong == White ? FlagSpecialWhite : FlagSpecialBlack;
        // Rook and bishop against rook goes to the specialised evaluator.
        EXPECT_TRUE(material_table[key(rook_bishop, rook)].flags & special) << strong;
        // ... but not with a pawn beside the rook and bishop.
        Army rbp = rook_bishop;
        rbp.pawns = 1;
        EXPECT_FALSE(material_table[key(rbp, rook)].flags & special) << strong;
        // Two knights cannot force mate.
        const MaterialEntry& knn = material_table[key(two_knights, bare)];
        EXPECT_EQ(int(knn.mul[strong]), 0) << strong;
        EXPECT_EQ(knn.value, 0) << strong;
        // With a pawn on the other side the knights keep a little value.
        const MaterialEntry& knnp = material_table[key(two_knights, army(1, 0, 0, 0, 0, 0))];
        EXPECT_GT(int(knnp.mul[strong]), 0) << strong;
        EXPECT_NE(knnp.value, 0) << strong;
    }
}

// Swapping the colours of every piece negates the value and swaps the scales,
// flags and piece counts, for every key in the table.
TEST(Material, ColourSymmetry) {
    for (int key = 0; key < MaterialKeys; ++key) {
        int mirror = 0;
        for (int code = WhitePawn; code <= WhiteQueen; code += 2) {
            int w = material_weight[code], b = material_weight[code + 1];
            int radix = b / w;
            mirror += (key / w % radix) * b + (key / b % radix) * w;
        }
        const MaterialEntry& e = material_table[key];
        const MaterialEntry& m = material_table[mirror];
        int swapped_flags = ((e.flags & 0x5) << 1) | ((e.flags & 0xA) >> 1);
        ASSERT_EQ(e.value, -m.value) << key;
        ASSERT_EQ(e.phase, m.phase) << key;
        ASSERT_EQ(swapped_flags, m.flags) << key;
        ASSERT_EQ(e.mul[White], m.mul[Black]) << key;
        ASSERT_EQ(e.mul[Black], m.mul[White]) << key;
        ASSERT_EQ(e.pieces[White], m.pieces[Black]) << key;
        ASSERT_EQ(e.pieces[Black], m.pieces[White]) << key;
    }
}

// The table, built by walking the keys in order, holds for every key what
// the entry computed from that key alone holds.
TEST(Material, TableMatchesEveryKeyComputedAlone) {
    for (int key = 0; key < MaterialKeys; ++key) {
        MaterialEntry e;
        compute_material_entry(key, e);
        ASSERT_EQ(std::memcmp(&e, &material_table[key], sizeof(e)), 0) << key;
    }
}

// compute_material_entry writes every field, whatever the entry held.
TEST(Material, EntryIsFullyWritten) {
    MaterialEntry e;
    std::memset(&e, 0xA5, sizeof(e));
    int key = material_key(Full, army(8, 2, 1, 1, 2, 0));
    compute_material_entry(key, e);
    EXPECT_EQ(std::memcmp(&e, &material_table[key], sizeof(e)), 0);
    EXPECT_EQ(int(e.pieces[White]), 7);
    EXPECT_EQ(int(e.pieces[Black]), 6);
}

}  // namespace
