// Room in a ply record's move list: the piece-by-piece bound that MaxMoves
// rests on, and positions crowded with queens whose generated lists must
// fit. The board's legal-move walk writes its list into the record itself,
// the first of the stack, so a list that ran past the record's end would
// land in the next record, unused here, and be measured there; the quiet
// checks are written into a buffer larger than a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "board/legal_moves.h"
#include "board/movegen.h"
#include "engine/perft.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

// No piece has more entries than a queen on an empty board from the same
// square, and the 15 best squares for a queen plus the king's 8 steps and 2
// castlings, plus the terminator, fit the list.
TEST(MoveCapacity, BoundFromPieceReach) {
    int reach[64];
    for (Square s = 0; s < 64; ++s) {
        reach[s] = popcount(queen_attacks(s, 0));
        EXPECT_GE(reach[s], popcount(rook_attacks(s, 0))) << s;
        EXPECT_GE(reach[s], popcount(bishop_attacks(s, 0))) << s;
        EXPECT_GE(reach[s], popcount(KnightAtt[s])) << s;
        EXPECT_GE(reach[s], 6) << s;  // a pawn's promotions with and without captures
    }
    std::sort(reach, reach + 64, std::greater<int>());
    int bound = 8 + 2 + 1;
    for (int i = 0; i < 15; ++i) bound += reach[i];
    EXPECT_LE(bound, MaxMoves);
}

struct CrowdCase {
    const char* name;
    const char* fen;
};

template <int Me>
void measure(int& pseudo, int& checks) {
    static MoveEntry buffer[4 * MaxMoves];
    pseudo = checks = 0;
    ASSERT_EQ(cur, state_stack);
    for_each_legal_move<Me>([](Move) {});
    while (cur->moves[pseudo]) ++pseudo;
    cur->mask = board.bb[Me ^ 1];
    checks = int(gen_checks<Me>(buffer) - buffer);
}

TEST(MoveCapacity, CrowdedListsFitARecord) {
    const CrowdCase cases[] = {
        {"218 legal moves", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1"},
        {"218 legal moves, black", "Kbnn1kb1/PP1q4/q4q2/2q4q/4q3/1q4q1/3q4/r6r b - - 0 1"},
        {"15 queens, king boxed in by its own queens",
         "1Q4Q1/4Q3/Q1Q4Q/Q4Q1Q/3Q4/1Q4Q1/qq2Q3/kqQ2Q1K w - - 0 1"},
        {"15 queens, black", "KQq2q1k/QQ2q3/1q4q1/3q4/q4q1q/q1q4q/4q3/1q4q1 b - - 0 1"},
        {"15 queens against a lone king in the centre",
         "2QQ1Q2/Q4Q2/2Q4Q/4k3/1Q4QQ/3Q4/Q4Q2/K1Q4Q w - - 0 1"},
        {"lone king in the centre, black", "k1q4q/q4q2/3q4/1q4qq/4K3/2q4q/q4q2/2qq1q2 b - - 0 1"},
        {"eight queens against seven", "K6k/4Q2q/2Q4q/Q6q/6Qq/1Q1Q3q/5Q2/q1Q4q w - - 0 1"},
        {"seven queens against eight", "K6k/4Q2q/2Q4q/Q6q/6Qq/1Q1Q3q/5Q2/q1Q4q b - - 0 1"},
        {"14 queens in check", "7k/4QQq1/3Q2Q1/Q1Q3Q1/1Q2Q3/Q5Q1/3Q1Q2/K1Q5 w - - 0 1"},
        {"14 queens in check, black", "k1q5/3q1q2/q5q1/1q2q3/q1q3q1/3q2q1/4qqQ1/7K b - - 0 1"},
        {"eight pawns promoting", "1n1n1n1n/PPPPPPPP/8/8/8/8/4k3/K7 w - - 0 1"},
    };
    for (const auto& c : cases) {
        load(c.fen);
        // Every crowd is a legal position: the side not to move is not in check.
        const int me = cur->turn;
        ASSERT_FALSE(cur->att[me] & board.bb[WhiteKing + (me ^ 1)]) << c.name;
        int pseudo, checks;
        for_side_to_move([&]<int Me>() { measure<Me>(pseudo, checks); });
        EXPECT_LT(pseudo, MaxMoves) << c.name;
        EXPECT_LT(checks, MaxMoves) << c.name;
    }
}

TEST(MoveCapacity, RecordPositionPerft) {
    const char* const fens[] = {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
                                "Kbnn1kb1/PP1q4/q4q2/2q4q/4q3/1q4q1/3q4/r6r b - - 0 1"};
    for (const char* fen : fens) {
        load(fen);
        EXPECT_EQ(perft(1), 218u) << fen;
    }
}

}  // namespace
