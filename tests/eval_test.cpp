// The evaluation driver and the piece terms: both population-count builds
// agree, Black is White's exact mirror, the driver's caching, halving, gain
// and fallback rules hold, and the individual terms that move generation and
// the search rely on (pins, x-rays, hanging pieces, passers) come out right.
#include "eval/eval.h"

#include <gtest/gtest.h>

#include <string>

#include "board/geometry.h"
#include "engine/position.h"
#include "eval/bitcount_builds.h"
#include "eval/material.h"
#include "eval/weights.h"
#include "platform/platform.h"
#include "tests/mirror.h"
#include "tests/support.h"

// The software build's term routines, to test single terms.
#define VARD_EVAL_NS eval_sw
#include "eval/bitcount/eval_info.h"
#undef VARD_EVAL_NS

namespace {

constexpr Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= bit(sq(n));
    return b;
}

void load(const char* fen) {
    ASSERT_TRUE(setup_position(fen)) << fen;
    cur->eval_key = ~cur->key;
}

struct Maps {
    int score;
    Bitboard att[2], patt[2], passed, xray[2], threat;
};

Maps maps() {
    return {cur->score,  {cur->att[0], cur->att[1]},   {cur->patt[0], cur->patt[1]},
            cur->passed, {cur->xray[0], cur->xray[1]}, cur->threat};
}

// Varied positions without the material of the specialised endgame rules
// (each side keeps two pieces or more).
const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkb1r/pp1p1ppp/4pn2/2pP4/2P5/8/PP2PPPP/RNBQKBNR w KQkq c6 0 4",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n2n2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w - - 0 10",
    "2b3k1/1R3pp1/P6p/8/8/2B3P1/r4PKP/8 w - - 0 1",
    "r1bqk2r/pppp1ppp/2n2n2/1B2p3/1b2P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq - 1 5",
    "3r2k1/1R3ppp/p7/8/8/1P6/P4PPP/3R2K1 b - - 0 1",
    "r1b2rk1/pp3ppp/2n1p3/q2pP1N1/3P2Q1/2PB4/P4PPP/R1B2RK1 w - - 0 1",
    "1r1r2k1/5ppp/8/8/8/8/3N1PPP/3Q2K1 w - - 0 1",
    "r2q1rk1/pp2bppp/2n1b3/3Np3/4P3/1N6/PPP1BPPP/R2QK2R w KQ - 0 1",
    "4r1k1/1P3ppp/8/8/8/2n5/5PPP/2R1R1K1 w - - 0 1",
    "3qk3/1q6/8/8/8/8/6Q1/Q2QK3 w - - 0 1",
    "8/5k2/3bn3/3p1p2/1P1P1P2/2N1B3/5K2/8 w - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "2kr3r/ppp2ppp/2n1bq2/2b1p3/4P3/2NP1N2/PPPQBPPP/R3K2R w KQ - 4 9",
    "r3k3/8/2b5/8/B7/8/8/R3K2R w KQq - 0 1",
    "r3k2r/8/8/3n4/4N3/8/3b4/R3K2R w KQkq - 0 1",
    "6k1/pp3p1p/2p3p1/3P4/P1P1R3/1r3P2/5KPP/3B4 b - - 0 30",
    "4k3/pppppppp/8/8/8/8/PPPPPP2/NNN1K1N1 w - - 0 1",
    // A pawn masking a discovered attack, doubled passers, a pinned rook.
    "r5k1/5ppp/8/b7/8/2p5/2N5/R3K3 b - - 0 1",
    "r5k1/5ppp/8/b7/8/2p5/8/R3K1N1 b - - 0 1",
    "4k3/1r6/8/P7/P7/8/1n6/R3K1N1 w - - 0 1",
    "4r1k1/6pp/8/8/1q6/8/4R3/2B1K3 w - - 0 1",
};

TEST(Evaluation, BothBuildsAgree) {
    if (!platform::cpu_has_popcnt()) GTEST_SKIP() << "no population-count instruction";
    for (const char* fen : Positions) {
        SCOPED_TRACE(fen);
        load(fen);
        eval_hw::evaluate();
        Maps hw = maps();
        cur->eval_key = ~cur->key;
        eval_sw::evaluate();
        Maps sw = maps();
        EXPECT_EQ(hw.score, sw.score);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(hw.att[c], sw.att[c]);
            EXPECT_EQ(hw.patt[c], sw.patt[c]);
            EXPECT_EQ(hw.xray[c], sw.xray[c]);
        }
        EXPECT_EQ(hw.passed, sw.passed);
        EXPECT_EQ(hw.threat, sw.threat);
    }
}

// The mirrored position scores the same for its side to move, with every map
// mirrored and its colours swapped; the same board with the other side to
// move scores the negated value.
TEST(Evaluation, ColourMirrorAndSideToMove) {
    for (const char* fen : Positions) {
        SCOPED_TRACE(fen);
        load(fen);
        evaluate();
        Maps a = maps();
        EXPECT_NE(a.att[0], 0u);
        cur->turn ^= 1;
        cur->eval_key = ~cur->key;
        evaluate();
        EXPECT_EQ(cur->score, -a.score);

        std::string m = mirror_fen(fen);
        SCOPED_TRACE(m);
        load(m.c_str());
        evaluate();
        Maps b = maps();
        EXPECT_EQ(a.score, b.score);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(a.att[c], flip(b.att[c ^ 1]));
            EXPECT_EQ(a.patt[c], flip(b.patt[c ^ 1]));
            EXPECT_EQ(a.xray[c], flip(b.xray[c ^ 1]));
        }
        EXPECT_EQ(a.passed, flip(b.passed));
        EXPECT_EQ(a.threat, flip(b.threat));
    }
}

// The maps of the start position are fixed by the rules of chess alone.
TEST(Evaluation, StartPositionMaps) {
    load(Positions[0]);
    evaluate();
    EXPECT_EQ(cur->patt[White], 0xFF0000u);
    EXPECT_EQ(cur->patt[Black], 0xFF0000000000ull);
    // Rank 2 and 3 are covered by pawns and pieces; of the back rank only a1
    // and h1 are attacked by nothing.
    EXPECT_EQ(cur->att[White], 0xFFFF7Eu);
    EXPECT_EQ(cur->att[Black], flip(0xFFFF7Eu));
    EXPECT_EQ(cur->passed, 0u);
    EXPECT_EQ(cur->xray[White] | cur->xray[Black], 0u);
    EXPECT_EQ(cur->threat, 0u);
}

TEST(Evaluation, SecondCallDoesNothing) {
    load(Positions[2]);
    evaluate();
    Maps first = maps();
    cur->att[White] = 0x1234;
    cur->threat = 0x5678;
    cur->score = 4321;
    evaluate();
    EXPECT_EQ(cur->att[White], 0x1234u);
    EXPECT_EQ(cur->threat, 0x5678u);
    EXPECT_EQ(cur->score, 4321);
    cur->eval_key = 0;  // as after a null move
    evaluate();
    Maps again = maps();
    EXPECT_EQ(again.score, first.score);
    EXPECT_EQ(again.att[White], first.att[White]);
    EXPECT_EQ(again.threat, first.threat);
}

int score_with_ply50(int ply50) {
    cur->ply50 = u8(ply50);
    cur->eval_key = ~cur->key;
    evaluate();
    return cur->score;
}

// With scale 32 and no pawn draw factor the rule-50 halving is the only
// change from 50 half-moves on; scale 0 zeroes everything.
TEST(Evaluation, FiftyMoveHalvingAndScale) {
    struct Case {
        const char* fen;
        bool halves;  // else the material scale of the leader is 0
    };
    const Case cases[] = {
        {"r1bqkb1r/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1", true},
        {"r1bqkb1r/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 1", true},
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/R1BQKB1R w KQkq - 0 1", true},
        {"8/8/8/3k4/8/8/2NN4/4K3 w - - 0 1", false},
        {"4k3/2nn4/8/8/3K4/8/8/8 b - - 0 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        const MaterialEntry& me = material_table[cur->material];
        int v0 = score_with_ply50(0);
        if (c.halves) {
            ASSERT_EQ(me.mul[0], 32);
            ASSERT_EQ(me.mul[1], 32);
            const PawnEntry& pe = pawn_hash[cur->pawn_key & (PawnHashEntries - 1)];
            ASSERT_EQ(pe.draw[0] | pe.draw[1], 0);
            EXPECT_NE(v0, 0);
            EXPECT_EQ(score_with_ply50(49), v0);
            EXPECT_EQ(score_with_ply50(50), v0 / 2);
            EXPECT_EQ(score_with_ply50(99), v0 / 2);
        } else {
            EXPECT_EQ(v0, 0);
            EXPECT_EQ(score_with_ply50(60), 0);
        }
    }
}

// The gain of a quiet move is written from the score before and after it;
// captures, en passant, promotions, the null move and the root leave the
// table alone, castling counts as quiet.
TEST(Evaluation, PositionalGain) {
    struct Case {
        const char* fen;  // position after the move
        int piece, move, capture;
        bool root, updated;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1", WhiteKnight,
         make_move_code(sq("g1"), sq("f3")), 0, false, true},
        {"r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1", WhiteKing, 0x1106, 0, false, true},
        {"rnbqkbnr/pppp1ppp/8/4N3/8/8/PPPPPPPP/RNBQKB1R b KQkq - 0 1", WhiteKnight,
         make_move_code(sq("f3"), sq("e5")), BlackPawn, false, false},
        {"rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3", WhitePawn,
         make_move_code(sq("e5"), sq("f6"), FlagEnPassant), 0, false, false},
        {"rQ2k3/8/8/8/8/8/8/4K3 b - - 0 1", WhitePawn,
         make_move_code(sq("b7"), sq("b8"), WhiteQueen << 12), 0, false, false},
        {"rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 0 1", 0, 0, 0, false, false},
        {"rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1", WhiteKnight,
         make_move_code(sq("g1"), sq("f3")), 0, true, false},
    };
    for (const Case& c : cases) {
        for (int before : {-32768, 32767}) {
            SCOPED_TRACE(std::string(c.fen) + " gain before " + std::to_string(before));
            load(c.fen);
            PlyState* target = state_stack;
            if (!c.root) {
                state_stack[1] = state_stack[0];
                state_stack[0].score = 37;
                target = cur = &state_stack[1];
            }
            target->piece = u8(c.piece);
            target->move = u16(c.move);
            target->capture = u8(c.capture);
            i16& g = gain[c.piece][from_to(c.move)];
            g = i16(before);
            evaluate();
            int expected = before;
            if (c.updated) {
                int d = -(37 + cur->score);
                expected = before <= d ? d : before - 1;
            }
            EXPECT_EQ(g, expected);
            cur = state_stack;
        }
    }
}

// Material beyond the table: plain values, the phase capped at 24, no rule-50
// halving and no scale.
TEST(Evaluation, FallbackForOverflowingMaterial) {
    struct Case {
        const char* fen;
        Score terms;
        int expected;
    };
    const Case cases[] = {
        // Three queens against two: phase 20, material (975, 975).
        {"3qk3/1q6/8/8/8/8/6Q1/Q2QK3 w - - 0 1", make_score(100, -60), 1048},
        {"q2qk3/6q1/8/8/8/8/1Q6/3QK3 w - - 0 1", make_score(-100, 60), -1048},
        // Phase 26 is capped at 24: the opening half alone.
        {"r2qk2r/1q6/8/8/8/8/6Q1/Q2QK2R w - - 0 1", make_score(-40, 300), 425},
        // Three knights and two extra pawns: phase 3.
        {"4k3/pppp4/8/8/8/8/PPPPPP2/NNN1K3 w - - 0 1", make_score(24, -24), 1137},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        ASSERT_TRUE(cur->material & MaterialOverflow);
        eval_sw::EvalInfo info{};
        info.score = c.terms;
        EXPECT_EQ(eval_sw::fallback_evaluate(info), c.expected);
        int v0 = score_with_ply50(0);
        EXPECT_EQ(score_with_ply50(80), v0);
    }
}

// Sliders against the Black king: pins, discovered attacks and x-rays. The
// expected Score is the piece terms of White alone.
TEST(PieceTerms, LinePressure) {
    struct Case {
        const char* fen;
        Score expected;
        Bitboard xray, threat;
        int king_attack;
    };
    const Score bishop5 = MobilityTable[1][5];
    const Case cases[] = {
        // A knight pinned to the king by a bishop.
        {"4k3/8/2n5/8/B7/8/8/6K1 w - - 0 1", bishop5 + make_score(23, 32) + make_score(6, 80),
         squares({"c6"}), 0, 1},
        // An x-ray through a bishop of the king's side: only the bit.
        {"4k3/8/2b5/8/B7/8/8/6K1 w - - 0 1", bishop5, squares({"c6"}), 0, 0},
        // Through a pawn that guards b5: the bit, one square less mobility
        // and the pawn hit.
        {"4k3/8/2p5/8/B7/8/8/6K1 w - - 0 1", MobilityTable[1][4] + make_score(0, 5),
         squares({"c6"}), 0, 0},
        // A rook in front of the king.
        {"4k3/8/2r5/8/B7/8/8/6K1 w - - 0 1", bishop5 + make_score(45, 29), squares({"c6"}),
         squares({"c6"}), 0},
        // Two knights in the way.
        {"4k3/3n4/2n5/8/B7/8/8/6K1 w - - 0 1", bishop5 + make_score(23, 32) + make_score(11, -3), 0,
         0, 0},
        // A discovered attack by the own knight, which also hits the king
        // area from an outpost.
        {"4k3/8/2N5/8/B7/8/8/6K1 w - - 0 1",
         bishop5 + make_score(48, 27) + MobilityTable[0][8] + make_score(11, 7), squares({"c6"}), 0,
         2 + (17 << 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        eval_sw::EvalInfo info{};
        eval_sw::init_eval(info);
        EXPECT_EQ(eval_sw::eval_pieces<White>(info), c.expected);
        EXPECT_EQ(cur->xray[White], c.xray);
        EXPECT_EQ(cur->threat, c.threat);
        EXPECT_EQ(info.king_attack[White], c.king_attack);
    }
}

// Rook files and the seventh rank, bishops behind their own pawns, knight
// outposts and rook batteries, worked out by hand: White's piece terms alone.
TEST(PieceTerms, RooksBishopsKnights) {
    struct Case {
        const char* fen;
        Score expected;
        int king_attack;
    };
    const Score* rook = MobilityTable[2];
    const Case cases[] = {
        // Open file reaching the eighth rank.
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", rook[10] + make_score(18, 10), 0},
        // Open file up to an unguarded knight.
        {"4k3/8/n7/8/8/8/8/R3K3 w - - 0 1",
         rook[8] + make_score(11, 29) + make_score(19, 8) + make_score(14, -1), 0},
        // Half-open file up to a pawn that no neighbour can guard.
        {"4k3/8/p7/8/8/8/8/R3K3 w - - 0 1", rook[8] + make_score(-1, 5) + make_score(10, 0), 0},
        // Doubled rooks: the front one's bonus counts twice.
        {"4k3/8/8/8/8/8/R7/R3K3 w - - 0 1",
         rook[4] + rook[14] + make_score(19, 8) + make_score(17, 12), 0},
        // On the seventh with the king on the eighth; it hits the king area.
        {"4k3/R7/8/8/8/8/8/4K3 w - - 0 1", rook[14] + make_score(18, 10) + make_score(-11, 8),
         1 + (22 << 16)},
        // A battery on the king's file: two battery units, and the rear rook
        // masks the front one's line (a unit as it misses the area).
        {"4k3/8/8/8/8/8/4R3/4R1K1 b - - 0 1",
         rook[14] + rook[6] + make_score(38, 16) + make_score(-2, 4) + make_score(48, 27),
         4 + (22 << 16)},
        // Dark pawns in the bishop's cone: c3 on a centre file, a5 neither
        // on a diagonal nor central; the light b3 does not count.
        {"4k3/8/8/P7/8/1PP5/8/2B4K w - - 0 1", MobilityTable[1][7] + make_score(0, -9), 0},
        // Own pawns on both diagonals, and the bishop guards the king area.
        {"4k3/8/8/8/8/8/1P1P4/2B1K3 w - - 0 1", make_score(0, -11), 0},
        // A supported outpost knight that reaches the king area.
        {"4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", MobilityTable[0][8] + make_score(34, 7),
         1 + (17 << 16)},
        // ... hitting a pawn and a bishop as well.
        {"4k3/8/1p3b2/3N4/4P3/8/8/4K3 w - - 0 1",
         MobilityTable[0][8] + make_score(0, 5) + make_score(23, 32) + make_score(48, 18),
         1 + (17 << 16)},
        // Without the supporting pawn only the first outpost bonus.
        {"4k3/8/1p3b2/3N4/8/8/8/4K3 w - - 0 1",
         MobilityTable[0][8] + make_score(0, 5) + make_score(23, 32) + make_score(11, 7),
         1 + (17 << 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        eval_sw::EvalInfo info{};
        eval_sw::init_eval(info);
        EXPECT_EQ(eval_sw::eval_pieces<White>(info), c.expected);
        EXPECT_EQ(info.king_attack[White], c.king_attack);
    }
}

// Every threatened White piece is counted: undefended ones under attack, and
// defended ones that an enemy pawn or a cheaper enemy piece hits.
TEST(PieceTerms, ThreatenedPieces) {
    struct Case {
        const char* fen;
        Bitboard threatened;
        Score expected;
    };
    const Case cases[] = {
        {"1r2k3/8/8/8/1N6/8/8/6K1 w - - 0 1", squares({"b4"}), make_score(-19, -11)},
        {"1r2kr2/8/8/8/1N3B2/8/8/6K1 w - - 0 1", squares({"b4", "f4"}), make_score(-79, -34)},
        {"1r2kr2/8/8/8/1N3B2/8/8/r5K1 w - - 0 1", squares({"b4", "f4", "g1"}),
         make_score(-98, -45)},
        // The king guards the bishop.
        {"1r2kr2/8/8/8/1N3B2/6K1/8/8 w - - 0 1", squares({"b4"}), make_score(-19, -11)},
        // A knight that its pawn guards, hit by a pawn.
        {"4k3/8/8/2p5/3N4/4P3/8/4K3 w - - 0 1", squares({"d4"}), make_score(-19, -11)},
        // A guarded queen in front of a rook.
        {"3rk3/8/8/8/3Q4/4K3/8/8 w - - 0 1", squares({"d4"}), make_score(-19, -11)},
        // The knight hit by a pawn and the king in check by an unguarded rook.
        {"4k3/8/8/2p5/3N4/4P3/8/r3K3 w - - 0 1", squares({"d4", "e1"}), make_score(-79, -34)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        evaluate();
        EXPECT_EQ(cur->threat & board.bb[White], c.threatened);
        EXPECT_EQ(eval_sw::eval_hanging<White>(eval_sw::EvalInfo{}), c.expected);
    }
}

// Passed pawns on the a-file, evaluated with a pawn entry that names that
// file; the maps come from a full evaluation first.
TEST(PieceTerms, PassedPawns) {
    struct Case {
        const char* fen;
        int rank;  // of the pawn, White's side
        Score expected;
    };
    auto terms = [](std::initializer_list<const Score*> tables, int r, Score extra = 0) {
        Score s = extra;
        for (const Score* t : tables) s += t[r];
        return s;
    };
    const Case cases[] = {
        // Rook behind, path free and unattacked.
        {"8/P4k2/8/8/8/8/8/R5K1 w - - 0 1", 6, terms({PassedFree, PassedClear, PassedFreePath}, 6)},
        // The king guards the queening square: the rook behind supports.
        {"8/Pk6/8/8/8/8/8/R5K1 w - - 0 1", 6, terms({PassedFree, PassedClear, PassedSupported}, 6)},
        // The lone rook in front of its seventh-rank pawn.
        {"R7/P5k1/8/8/8/8/7r/6K1 w - - 0 1", 6,
         terms({PassedClear, PassedFreePath}, 6, make_score(0, -13))},
        {"R7/P5k1/8/8/8/8/8/r5K1 w - - 0 1", 6, terms({PassedClear}, 6, make_score(0, -13))},
        // A Black piece on the path stops everything but the lone-rook rule.
        {"n7/P5k1/8/8/8/8/8/R5K1 w - - 0 1", 6, 0},
        {"8/6k1/8/8/8/8/P7/R5K1 w - - 0 1", 1, 0},
        {"8/6k1/8/PP6/8/8/8/6K1 w - - 0 1", 4,
         terms({PassedFree, PassedClear, PassedConnected, PassedFreePath}, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        evaluate();
        PawnEntry entry{};
        entry.passer_files[White] = 1;
        eval_sw::EvalInfo info{};
        info.occ = occupancy();
        info.pawn_entry = &entry;
        cur->passed = 0;
        EXPECT_EQ(eval_sw::eval_passers<White>(info), c.expected);
        EXPECT_EQ(cur->passed, bit(8 * c.rank));
    }
}

// Without two attacking units and a queen the weight gets no additions.
TEST(PieceTerms, KingSafety) {
    struct Case {
        const char* fen;
        int units, weight, shelter, expected;
    };
    const Case cases[] = {
        {"6k1/8/8/8/8/8/8/Q5K1 w - - 0 1", 1, 45, 30, 45 / 8 + 30},
        {"6k1/8/8/8/8/8/8/R5K1 w - - 0 1", 3, 36, 30, (9 * 36 / 8 + 30) / 2},
        {"6k1/8/8/8/8/8/8/R5K1 w - - 0 1", 20, 10, 0, 64 * 10 / 8 / 2},
        // Two units with a queen: the shelter joins the weight, and g7 and h8
        // are attacked by White only.
        {"6k1/8/8/8/8/8/8/Q5K1 w - - 0 1", 2, 45, 10, 4 * (45 + 10 + 96) / 8 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        load(c.fen);
        eval_sw::EvalInfo info{};
        eval_sw::init_eval(info);
        eval_sw::eval_pieces<White>(info);
        eval_sw::eval_pieces<Black>(info);
        PawnEntry entry{};
        entry.shelter[Black] = i16(c.shelter);
        info.pawn_entry = &entry;
        info.king_attack[White] = c.units + (c.weight << 16);
        EXPECT_EQ(eval_sw::eval_king_attack<White>(info), c.expected);
    }
}

}  // namespace
