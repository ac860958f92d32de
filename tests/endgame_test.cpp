// The specialised endgame rules: the scale each rule gives in positions
// worked out by hand, the same scale for the colour mirror with Black the
// strong side, the king-and-pawn bonus and the fourfold won rook ending in
// the final value, and colour symmetry and agreement of both builds for the
// whole evaluation of every dispatch row.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/bitboard.h"
#include "engine/position.h"
#include "eval/bitcount_builds.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "platform/platform.h"
#include "tests/mirror.h"
#include "tests/support.h"

#define VARD_EVAL_NS eval_sw
#include "eval/bitcount/eval_info.h"
#undef VARD_EVAL_NS

namespace {

void load(const std::string& fen) {
    ASSERT_TRUE(setup_position(fen.c_str())) << fen;
    cur->eval_key = ~cur->key;
}

struct Special {
    int mul;    // the scale after the rules, starting from 32
    int bonus;  // what the rules added to the provisional value
};

// Runs the strong side's rules on the maps of a full evaluation.
Special run_special(const std::string& fen, int strong) {
    load(fen);
    evaluate();
    const MaterialEntry& me = material_table[cur->material];
    EXPECT_TRUE(me.flags & (strong == White ? FlagSpecialWhite : FlagSpecialBlack)) << fen;
    eval_sw::EvalInfo info{};
    info.king_sq[White] = lsb(board.bb[WhiteKing]);
    info.king_sq[Black] = lsb(board.bb[BlackKing]);
    info.occ = occupancy();
    info.material_entry = &me;
    info.mul = 32;
    cur->score = 0;
    if (strong == White)
        eval_sw::special_white(info);
    else
        eval_sw::special_black(info);
    return {info.mul, cur->score};
}

struct Case {
    const char* fen;  // White is the strong side
    int mul, bonus;
};

// One or more positions for every rule, White strong.
const Case Cases[] = {
    // King and pawn: an exact win against the bare king adds 300.
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 32, 300},
    {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", 32, 300},
    // The opposition draws; with a pawn of its own the defender is only
    // almost drawn.
    {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", 0, 0},
    {"8/4k3/p7/4K3/4P3/8/8/8 w - - 0 1", 1, 0},
    // A rook pawn with the wrong bishop (h8 is dark, the bishop light) and
    // with the right one.
    {"7k/8/2K4P/8/2B5/8/8/8 w - - 0 1", 0, 0},
    {"7k/8/2K4P/8/8/8/8/2B5 w - - 0 1", 32, 0},
    // A knight's-file pawn blocked on the sixth near the wrong corner, with
    // the defending king close enough to the corner and too far from it.
    {"4k3/6p1/6P1/8/2B5/8/8/K7 w - - 0 1", 0, 0},
    {"3k4/6p1/6P1/8/2B5/8/8/K7 w - - 0 1", 32, 0},
    // Bishops of opposite colours: the king holds both pawns; two pawns four
    // files apart against the bishop alone.
    {"8/4k3/8/3P1P2/2B5/8/7b/K7 w - - 0 1", 0, 0},
    {"8/8/4k3/8/1P3P1b/8/4B3/6K1 w - - 0 1", 26, 0},
    // ... a pawn held by the bishop from far along the diagonal through its
    // blocker and one held by the king; the bishop guarded by its king with
    // the pawn blocked (at most 8), and blocked on the bishop's colour.
    {"7b/8/8/6k1/8/2p2P2/2P1B3/K7 w - - 0 1", 0, 0},
    {"7b/3p2k1/3P4/8/2B5/8/8/1K6 w - - 0 1", 8, 0},
    {"5b2/4p1k1/4P3/8/2B5/8/8/1K6 w - - 0 1", 0, 0},
    // A rook pawn blocked on the sixth with the defending king next to the
    // corner's neighbour, and a knight's-file pawn with the king in front.
    {"5k2/7p/7P/8/8/8/8/K7 w - - 0 1", 0, 0},
    {"5k2/p7/7P/8/8/8/8/K7 w - - 0 1", 1, 0},
    {"5k2/6p1/6P1/8/8/8/8/K1B5 w - - 0 1", 0, 0},
    {"4k3/6p1/6P1/8/8/8/8/K1B5 w - - 0 1", 32, 0},
    // Bishop and pawn against bishop of the other colour, pawn on the fifth.
    {"4kb2/8/8/3P4/2B5/8/8/4K3 w - - 0 1", 0, 0},
    // Bishop and pawn against knight: the king in front on the colour the
    // bishop cannot attack, and on the bishop's colour.
    {"3k4/8/8/3P4/2B5/8/8/n3K3 w - - 0 1", 0, 0},
    {"8/3k4/8/3P4/2B5/8/8/n3K3 w - - 0 1", 32, 0},
    // Bishop and doubled pawns against bishop, the front pawn on the fourth.
    {"4kb2/8/8/8/3P4/3P4/2B5/4K3 w - - 0 1", 0, 0},
    // Knight and rook pawn on the seventh with the defending king beside it.
    {"1k6/P7/8/8/8/8/8/4K1N1 b - - 0 1", 0, 0},
    // Queen against a pawn on its seventh beside its king: a c-pawn 4, a
    // rook pawn 1, the queen on the promotion square 32.
    {"7Q/8/6K1/8/8/8/2pk4/8 w - - 0 1", 4, 0},
    {"8/7Q/6K1/8/8/8/pk6/8 w - - 0 1", 1, 0},
    {"8/8/6K1/8/8/8/2pk4/2Q5 b - - 0 1", 32, 0},
    // Queen against a rook guarded by a pawn beside its king.
    {"8/5pk1/4r3/8/8/8/Q7/4K3 w - - 0 1", 0, 0},
    // Rook against a pawn on its seventh beside its king.
    {"7R/8/8/4K3/8/8/1pk5/8 w - - 0 1", 0, 0},
    // Rook and pawn against rook: the defending king cut off by rank and by
    // file wins (128); the king in front with its rook on the sixth draws
    // unless the strong rook hits a square diagonally in front of the pawn
    // and the defender is not to move; the king beside the promotion square.
    {"r7/8/4K3/4P3/3R4/8/2k5/8 w - - 0 1", 128, 0},
    {"r7/7k/3K4/3P4/8/8/8/5R2 w - - 0 1", 128, 0},
    {"4k3/8/r7/3KP3/8/8/8/7R w - - 0 1", 0, 0},
    {"4k3/8/r7/3KP3/8/8/8/5R2 w - - 0 1", 32, 0},
    {"4k3/8/r7/3KP3/8/8/8/5R2 b - - 0 1", 0, 0},
    {"3k4/8/r7/8/4P3/4K3/8/7R w - - 0 1", 0, 0},
    // Rook and two pawns against rook: doubled with the king in front; a
    // rook pawn and its neighbour with the king in front and the rook on the
    // sixth.
    {"7r/4k3/8/4P3/4P3/2K5/8/R7 w - - 0 1", 16, 0},
    {"8/6k1/r5P1/7P/8/8/8/R3K3 w - - 0 1", 10, 0},
    // ... against rook and pawns, every pawn blockaded.
    {"7r/8/6k1/5p2/5PP1/8/2K5/R7 w - - 0 1", 0, 0},
    // Rook and three pawns against rook and connected pawns, blockaded.
    {"1r6/8/6p1/5pk1/8/5PPP/8/R1K5 w - - 0 1", 0, 0},
    // Rook and pawn on the sixth against bishop on the diagonal behind it.
    {"8/2k5/2P5/8/8/4b3/8/R3K3 w - - 0 1", 0, 0},
    // Rook and bishop against rook: the defending king in the centre and on
    // the edge.
    {"8/8/8/3k4/8/8/1r6/R1B1K3 w - - 0 1", 1, 0},
    {"7k/8/8/8/8/8/1r6/R1B1K3 w - - 0 1", 16, 0},
    // The bare king (and a blocked pawn) stalemated; not with the strong
    // side to move, nor with a pawn that can move.
    {"k7/8/1Q6/7p/7K/8/8/8 b - - 0 1", 0, 0},
    {"k7/8/1Q6/7p/7K/8/8/8 w - - 0 1", 32, 0},
    {"k7/8/1Q6/7p/8/8/8/7K b - - 0 1", 32, 0},
};

TEST(Endgame, ScalesOfTheRules) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.fen);
        const Special w = run_special(c.fen, White);
        EXPECT_EQ(w.mul, c.mul);
        EXPECT_EQ(w.bonus, c.bonus);
        // Black strong on the mirrored board: the same scale, the bonus for
        // Black.
        const std::string m = mirror_fen(c.fen);
        SCOPED_TRACE(m);
        const Special b = run_special(m, Black);
        EXPECT_EQ(b.mul, c.mul);
        EXPECT_EQ(b.bonus, -c.bonus);
    }
}

// What a dispatch row asks of the weak side is what it must have, not all it
// has: extra weak pieces still select the row, and the rule weighs them.
// Only "king and exactly one pawn" (the queen against a pawn) excludes them.
TEST(Endgame, ExtraWeakPiecesKeepTheRow) {
    const Case extras[] = {
        // Rook and pawn against bishop and knight: the bishop holds the
        // diagonal in front of the pawn and the king blockades: a draw.
        {"5n1k/8/7P/8/5K2/3R4/2b5/8 w - - 0 1", 0, 0},
        // Rook and pawn against rook and knight, the king in front of the
        // pawn and the rook on the sixth: a draw but for the extra knight,
        // which keeps the scale at 8.
        {"n3k3/8/r7/3KP3/8/8/8/7R w - - 0 1", 8, 0},
        // Bishop and pawn against knight and rook: the king in front on the
        // colour the bishop cannot attack.
        {"3k3r/8/8/3P4/2B5/8/8/n3K3 w - - 0 1", 0, 0},
        // Bishop and doubled pawns against bishop and knight, the front pawn
        // on the fourth.
        {"n3kb2/8/8/8/3P4/3P4/2B5/4K3 w - - 0 1", 0, 0},
        // Rook against a pawn on its seventh beside its king, and a knight.
        {"n6R/8/8/4K3/8/8/1pk5/8 w - - 0 1", 0, 0},
        // Rook and doubled pawns against rook and bishop, the king in front;
        // the bishop stands behind the pawns.
        {"7r/4k3/8/4P3/4P3/2K5/7b/R7 w - - 0 1", 16, 0},
        // Rook and three pawns against rook, knight and connected pawns,
        // every pawn blockaded.
        {"nr6/8/6p1/5pk1/8/5PPP/8/R1K5 w - - 0 1", 0, 0},
        // Queen against a c-pawn on its seventh and a knight: no row fits.
        {"7Q/8/6K1/8/8/8/2pk4/7n w - - 0 1", 32, 0},
    };
    for (const Case& c : extras) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(run_special(c.fen, White).mul, c.mul);
        const std::string m = mirror_fen(c.fen);
        SCOPED_TRACE(m);
        EXPECT_EQ(run_special(m, Black).mul, c.mul);
    }
    // The drawn rook and pawn against bishop and knight is worth nothing.
    for (const std::string& fen : {std::string("5n1k/8/7P/8/5K2/3R4/2b5/8 w - - 0 1"),
                                   mirror_fen("5n1k/8/7P/8/5K2/3R4/2b5/8 w - - 0 1")}) {
        load(fen);
        evaluate();
        EXPECT_EQ(cur->score, 0) << fen;
    }
}

// The side to move's final value with the material entry edited (restored
// afterwards) and the pawn entry's draw factors cleared.
int value_with(const std::string& fen, const std::function<void(MaterialEntry&)>& edit) {
    load(fen);
    evaluate();
    PawnEntry& pe = pawn_hash[cur->pawn_key & (PawnHashEntries - 1)];
    pe.draw[White] = pe.draw[Black] = 0;
    MaterialEntry& me = material_table[cur->material];
    const MaterialEntry saved = me;
    edit(me);
    cur->eval_key = ~cur->key;
    evaluate();
    me = saved;
    pe.key = ~cur->pawn_key;  // recomputed with its real draw factors next time
    return cur->score;
}

// A won king-and-pawn ending is worth the plain value plus 300, a won rook
// ending four times the plain value: "plain" being the same evaluation
// without the rules and with scale 32.
TEST(Endgame, FinalValueOfExactWins) {
    struct Win {
        const char* fen;
        int factor, bonus;
    };
    const Win wins[] = {
        {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 1, 300},
        {"r7/8/4K3/4P3/3R4/8/2k5/8 w - - 0 1", 4, 0},
        {"r7/7k/3K4/3P4/8/8/8/5R2 w - - 0 1", 4, 0},
    };
    for (const Win& w : wins) {
        for (int strong = White; strong <= Black; ++strong) {
            const std::string fen = strong == White ? w.fen : mirror_fen(w.fen);
            SCOPED_TRACE(fen);
            const int flag = strong == White ? FlagSpecialWhite : FlagSpecialBlack;
            const int plain = value_with(fen, [&](MaterialEntry& e) {
                e.flags &= u8(~flag);
                e.mul[strong] = 32;
            });
            ASSERT_GT(plain, 0);
            EXPECT_EQ(value_with(fen, [](MaterialEntry&) {}), plain * w.factor + w.bonus);
        }
    }
    // A drawn king-and-pawn ending is worth nothing.
    EXPECT_EQ(value_with("8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", [](MaterialEntry&) {}), 0);
}

struct Maps {
    int score;
    Bitboard att[2], passed, threat;
};

Maps evaluate_maps(const std::string& fen, void (*eval)()) {
    load(fen);
    eval();
    return {cur->score, {cur->att[0], cur->att[1]}, cur->passed, cur->threat};
}

// The whole evaluation of every position above: the colour mirror gives the
// same value for its side to move, and both bit-counting builds agree.
TEST(Endgame, MirrorAndBothBuilds) {
    const bool hw = platform::cpu_has_popcnt();
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.fen);
        const Maps a = evaluate_maps(c.fen, eval_sw::evaluate);
        const Maps b = evaluate_maps(mirror_fen(c.fen), eval_sw::evaluate);
        EXPECT_EQ(a.score, b.score);
        EXPECT_EQ(a.att[White], flip(b.att[Black]));
        EXPECT_EQ(a.passed, flip(b.passed));
        if (hw) {
            EXPECT_EQ(evaluate_maps(c.fen, eval_hw::evaluate).score, a.score);
        }
    }
}

}  // namespace
