// Generator output on positions that exercise each rule: the order of the
// quiet moves, which promotions appear, castling through attacked squares,
// evasions in single and double check, quiet checks and the gain filter.
#include "board/movegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/validity.h"
#include "eval/eval.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

enum Generator { Captures, Quiets, Checks, Evasions };

MoveEntry* generate(Generator g) {
    MoveEntry* list = cur->moves;
    cur->mask = g == Evasions ? AllSquares : board.bb[cur->turn ^ 1];
    return for_side_to_move([&]<int Me>() {
        switch (g) {
            case Captures:
                return gen_captures<Me>(list);
            case Quiets:
                return gen_quiets<Me>(list);
            case Checks:
                return gen_checks<Me>(list);
            case Evasions:
                return gen_evasions<Me>(list);
        }
        return list;
    });
}

const char* const Kiwi = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
const char* const KiwiBlack = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -";

struct ListCase {
    const char* name;
    const char* fen;
    Generator gen;
    const char* expected;  // the whole list, in generation order
};

TEST(MoveGen, ListsInGenerationOrder) {
    const ListCase cases[] = {
        {"start captures", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", Captures, ""},
        {"start quiets", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", Quiets,
         "a2a4 a2a3 b2b4 b2b3 c2c4 c2c3 d2d4 d2d3 e2e4 e2e3 f2f4 f2f3 g2g4 g2g3 h2h4 h2h3 "
         "b1a3 b1c3 g1f3 g1h3"},
        {"black start quiets", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", Quiets,
         "a7a5 a7a6 b7b5 b7b6 c7c5 c7c6 d7d5 d7d6 e7e5 e7e6 f7f5 f7f6 g7g5 g7g6 h7h5 h7h6 "
         "b8a6 b8c6 g8f6 g8h6"},
        {"push promotion without check", "7k/4P3/8/8/8/8/8/K7 w - -", Captures, "e7e8q"},
        {"push promotion with knight check", "8/4P1k1/8/8/8/8/8/K7 w - -", Captures, "e7e8q e7e8n"},
        {"promotion captures east then west", "3r1r1k/4P3/8/8/8/8/8/K7 w - -", Captures,
         "e7e8q e7f8q e7d8q"},
        {"knight promotion capture gives check", "3r1r2/4P1k1/8/8/8/8/8/K7 w - -", Captures,
         "e7e8q e7e8n e7f8q e7d8q"},
        {"black promotion", "k7/8/8/8/8/8/3p4/K3R3 b - -", Captures, "d2d1q d2e1q"},
        {"en passant first", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", Captures, "e5d6"},
        {"kiwipete captures: pawns, knights, bishops, queen", Kiwi, Captures,
         "g2h3 d5e6 e5g6 e5d7 e5f7 e2a6 f3h3 f3f6"},
        {"kiwipete captures, black: pawns east then west", KiwiBlack, Captures,
         "b4c3 h3g2 e6d5 b6d5 f6e4 f6d5 a6e2"},
        {"quiet checks: discovery first, then knight, pawn, rooks, queen",
         "4k3/8/5P2/1N6/4B3/8/7Q/R3R1K1 w - -", Checks,
         "e4b1 e4h1 e4c2 e4g2 e4d3 e4f3 e4d5 e4f5 e4c6 e4g6 e4b7 e4h7 e4a8 "
         "b5d6 b5c7 f6f7 a1a8 h2e5 h2h5 h2b8 h2h8"},
        {"quiet checks, black", "r3r1k1/7q/8/4b3/1n6/5p2/8/4K3 b - -", Checks,
         "e5a1 e5b2 e5h2 e5c3 e5g3 e5d4 e5f4 e5d6 e5f6 e5c7 e5g7 e5b8 e5h8 "
         "b4c2 b4d3 f3f2 a8a1 h7b1 h7h1 h7e4 h7h4"},
        {"discovered checks by the bishop", "4k3/8/8/8/8/8/4B3/4R2K w - -", Checks,
         "e2d1 e2f1 e2d3 e2f3 e2c4 e2g4 e2b5 e2h5 e2a6"},
        {"rook check along the rank", "7k/8/8/8/8/8/8/R6K w - -", Checks, "a1a8"},
        {"double check: king only", "4r2k/8/8/8/3n4/8/4K3/R7 w - -", Evasions,
         "e2d1 e2f1 e2d2 e2f2 e2d3"},
        {"en passant removes the checking pawn", "7k/8/8/3pP3/4K3/8/8/8 w - d6", Evasions,
         "e5d6 e4d3 e4e3 e4f3 e4d4 e4f4 e4d5 e4f5"},
        {"block, capture, no retreat along the file", "4k3/8/8/R3r3/8/8/4K3/2B5 w - -", Evasions,
         "e2d1 e2f1 e2d2 e2f2 e2d3 e2f3 c1e3 a5e5"},
        {"pawn blocks by single and double push", "4k3/8/8/8/r3K3/8/1PP5/8 w - -", Evasions,
         "e4d3 e4e3 e4f3 e4d5 e4e5 e4f5 b2b4 c2c4"},
    };
    for (const auto& c : cases) {
        load(c.fen);
        generate(c.gen);
        EXPECT_EQ(joined(texts(cur->moves)), c.expected) << c.name;
    }
}

// The quiet-check generator against a brute-force reference: every move of
// that is_pseudo_legal accepts and gives_check confirms, minus what
// the generator leaves out on purpose: castling, en passant, promotions and
// double pushes, and captures of squares in mask (the capture stage of the
// same node produces those). Each position runs with the full capture mask
// and with a futility-style mask of the heavy pieces only, which lets checks
// that capture a minor piece or a pawn through.
TEST(MoveGen, ChecksAreExactlyTheQuietCheckingMoves) {
    const char* const fens[] = {
        Kiwi,
        KiwiBlack,
        "4k3/8/5P2/1N6/4B3/8/7Q/R3R1K1 w - -",
        "r3r1k1/7q/8/4b3/1n6/5p2/8/4K3 b - -",
        "7k/8/8/8/1n6/2P5/1B6/6K1 w - -",  // pawn uncovers the bishop, also capturing
        "4k3/8/8/8/4N3/8/8/4R1K1 w - -",   // knight uncovers the rook, checking itself too
        "4k3/8/8/8/7n/8/4K3/4R3 w - -",    // king uncovers the rook
        "4k3/3p4/8/8/4K3/8/8/8 b - -",     // the only check is a double push
        "4k3/3p4/8/4K3/8/8/8/8 b - -",     // a single push checks
        "5k2/8/8/8/8/8/8/4K2R w K -",      // castling would check
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "2r3k1/1q3pp1/p2b1n1p/1p1pN3/3P1B2/P1Q3P1/1P3PBP/2R3K1 w - -",
        "6k1/5ppp/8/3N4/8/8/1B6/1Q4K1 w - -",
    };
    for (const char* fen : fens) {
        load(fen);
        const int me = cur->turn;
        const Bitboard heavy = board.bb[WhiteRook + (me ^ 1)] | board.bb[WhiteQueen + (me ^ 1)];
        for (Bitboard mask : {board.bb[me ^ 1], heavy}) {
            cur->mask = mask;
            std::vector<std::string> expected;
            // Castling, en passant and promotions carry other kinds: only
            // ordinary moves are candidates.
            for (int from = 0; from < 64; ++from)
                for (int to = 0; to < 64; ++to) {
                    const Move m = make_move_code(from, to);
                    const bool ok = for_side_to_move(
                        [&]<int Me>() { return is_pseudo_legal<Me>(m) && gives_check<Me>(m); });
                    if (!ok || (mask & bit(to))) continue;
                    if (is_pawn(board.square[from]) && std::abs(to - from) == 16) continue;
                    expected.push_back(text(m));
                }
            for_side_to_move([]<int Me>() { gen_checks<Me>(cur->moves); });
            auto got = texts(cur->moves);
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(joined(got), joined(expected))
                << fen << (mask == heavy ? " (heavy pieces only)" : "");
        }
    }
}

TEST(MoveGen, CaptureScores) {
    load("3r1r2/4P1k1/8/8/8/8/8/K7 w - -");
    generate(Captures);
    // e8=Q push 25, e8=N push with check 13, capture promotions on f8 and
    // d8 by the rook victim 28.
    const int expected[] = {25, 13, 28, 28};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u32(cur->moves[i]) >> 26, u32(expected[i])) << i;
}

struct CastleCase {
    const char* fen;
    bool short_castle, long_castle;
};

TEST(MoveGen, CastlingNeedsRightsEmptyAndSafeSquares) {
    const CastleCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", true, true},
        {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq -", false, true},   // g1 attacked
        {"1r2k2r/8/8/8/8/8/8/R3K2R w KQk -", true, true},    // only b1 attacked
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq -", false, true},    // short right gone
        {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq -", false, true},  // f1 occupied
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq -", true, false},  // b1 occupied
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", true, true},
        {"r3k2r/8/8/8/8/8/8/R3K1R1 b kq -", false, true},    // g8 attacked for Black
        {"r3k2r/8/8/8/8/8/8/R2QK2R b KQkq -", true, false},  // d8 attacked for Black
    };
    for (const auto& c : cases) {
        load(c.fen);
        generate(Quiets);
        auto moves = texts(cur->moves);
        const bool white = cur->turn == White;
        auto has = [&](const char* m) {
            return std::find(moves.begin(), moves.end(), m) != moves.end();
        };
        EXPECT_EQ(has(white ? "e1g1" : "e8g8"), c.short_castle) << c.fen;
        EXPECT_EQ(has(white ? "e1c1" : "e8c8"), c.long_castle) << c.fen;
    }
}

TEST(MoveGen, GainQuietsFollowTheMargin) {
    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    MoveEntry quiets[MaxMoves];
    gen_quiets<White>(quiets);
    auto all = texts(quiets);
    static i16 saved[16][4096];
    std::memcpy(saved, gain, sizeof gain);
    std::memset(gain, 0, sizeof gain);
    gain[WhiteKnight][(18 << 6) | 1] = 39;  // Nc3-b1
    gain[WhiteQueen][(21 << 6) | 29] = 40;  // Qf3-f4
    for (int margin : {1, 40, 41, 0}) {
        cur->gain_margin = margin;
        gen_gain_quiets<White>(cur->moves);
        auto got = texts(cur->moves);
        if (margin == 0) {
            EXPECT_EQ(got, all);  // same moves in the same order
        } else if (margin == 1) {
            EXPECT_EQ(joined(got), "c3b1 f3f4");
        } else if (margin == 40) {
            EXPECT_EQ(joined(got), "f3f4");
            EXPECT_EQ(entry_score(cur->moves[0]), 40 + 16384);
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
    std::memcpy(gain, saved, sizeof gain);
}

}  // namespace
