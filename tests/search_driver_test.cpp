// Whole searches from the root the way a game starts them: the short mates of
// small positions are found with their exact distance, the best move is one
// that really mates (checked by brute force, not by the search), and in
// hundreds of positions reached by random play the search returns a legal
// move and leaves the board, the key history and the state stack as it found
// them.
#include "tests/search_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/legal_moves.h"
#include "engine/position.h"
#include "eval/eval.h"
#include "search/node_util.h"

namespace {

using namespace search_driver;

std::string text_of(Move m) {
    char text[8];
    move_to_text(m, text);
    return text;
}

// Mates in two and three, each with its colour twin (the board flipped and
// the colours swapped), all short enough to follow by hand:
// - smothered: Qg8+ Rxg8 (the king may not take, the knight guards g8), Nf7#;
// - queen and king: Qa7 leaves only Kg8, then Qg7# with the king's support;
// - the end of Philidor's legacy: Nh6++ Kh8 Qg8+ Rxg8 Nf7#;
// - the rook ladder: Rb6+, Ra7+, Rb8# with the king driven to the edge.
TEST(SearchDriver, FindsShortMatesWithTheirDistance) {
    struct Case {
        const char* fen;
        int moves;  // mate in this many moves of the side to move
    } cases[] = {
        {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - - 0 1", 2}, {"6k1/8/8/8/3q4/7n/6PP/5R1K b - - 0 1", 2},
        {"7k/8/5K2/8/8/8/Q7/8 w - - 0 1", 2},       {"8/q7/8/8/8/5k2/8/7K b - - 0 1", 2},
        {"5rk1/5Npp/8/3Q4/8/8/8/6K1 w - - 0 1", 3}, {"6k1/8/8/8/3q4/8/5nPP/5RK1 b - - 0 1", 3},
        {"8/8/6k1/R7/8/8/8/1R5K w - - 0 1", 3},     {"1r5k/8/8/8/r7/6K1/8/8 b - - 0 1", 3},
    };
    for (const Case& c : cases) {
        reset_game_state();
        ASSERT_TRUE(setup_position(c.fen)) << c.fen;
        Snapshot snap;
        snap.take();
        const RootResult r = search_current(14);
        snap.expect_restored(c.fen);
        EXPECT_EQ(r.score, MATE - (2 * c.moves - 1)) << c.fen;
        evaluate();
        ASSERT_TRUE(is_legal_move(r.best)) << c.fen << " " << text_of(r.best);
        EXPECT_TRUE(mates_after(r.best, c.moves)) << c.fen << " " << text_of(r.best);
        // The table's distance is the shortest one.
        EXPECT_TRUE(mates_within(c.moves)) << c.fen;
        EXPECT_FALSE(mates_within(c.moves - 1)) << c.fen;
    }
}

// Random legal play from a few starting positions, replayed through the
// position command, then a shallow search of each position reached.
TEST(SearchDriver, RandomPositionsGiveLegalMovesAndRestoreTheBoard) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    std::mt19937 rng(12345);
    int searched = 0;
    for (int i = 0; i < 300; ++i) {
        const char* start = starts[i % 5];
        const int plies = int(rng() % 41);
        ASSERT_TRUE(setup_position(start));
        std::string command = std::string("position fen ") + start + " moves";
        std::vector<Move> line;
        for (int p = 0; p < plies; ++p) {
            const std::vector<Move> moves = legal_moves();
            if (moves.empty()) break;
            const Move m = moves[rng() % moves.size()];
            // Keep at least one legal move in the final position.
            play_move(m);
            if (legal_moves().empty()) {
                take_back(m);
                break;
            }
            line.push_back(m);
            command += ' ';
            command += text_of(m);
        }
        const u64 walked_key = cur->key;
        while (!line.empty()) {
            take_back(line.back());
            line.pop_back();
        }

        reset_game_state();
        position_command(command.c_str());
        ASSERT_TRUE(position_valid) << command;
        ASSERT_EQ(cur->key, walked_key) << command;
        if (drawn_by_rule()) continue;  // a repetition ends the root at once
        Snapshot snap;
        snap.take();
        const RootResult r = search_current(2 + 2 * (i % 4));
        snap.expect_restored(command);
        EXPECT_GT(r.score, -MATE) << command;
        EXPECT_LT(r.score, MATE) << command;
        evaluate();
        EXPECT_TRUE(is_legal_move(r.best)) << command << " -> " << text_of(r.best);
        ++searched;
    }
    EXPECT_GT(searched, 250);
}

}  // namespace
