// Perft against the published counts: the oracle for the generators, the
// legality filter, make and unmake, and the attack maps they read. The deep
// counts run from tests/perft_bench.sh through the engine binary.
#include "engine/perft.h"

#include <gtest/gtest.h>

#include <string>

#include "board/legal_moves.h"
#include "board/position.h"
#include "eval/eval.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under -fsanitize=address; PublishedCounts then skips the rows
// whose quick is false.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// One position searched to one depth. A position may have several rows, and each one has at least
// one quick row, so the sanitizer run still visits them all.
struct PerftCase {
    const char* name;
    const char* fen;
    int depth;
    u64 nodes;
    bool quick;  // also run under the sanitizers
};

TEST(Perft, PublishedCounts) {
    // The mirrored row is position 4 with the ranks reflected and the colours swapped. It must
    // reach the same 9467 nodes, which checks the White and Black template instances against each
    // other.
    const PerftCase cases[] = {
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3, 8902, true},
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4, 197281, false},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 2, 2039,
         true},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862,
         false},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4, 4085603,
         false},
        {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, 43238, true},
        {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624, false},
        {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3, 9467,
         true},
        {"position 4 mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -", 3,
         9467, true},
        {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4, 422333,
         false},
        {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, 62379, true},
        {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 4, 2103487, false},
        {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3,
         89890, false},
        {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 2,
         2079, true},
    };
    for (const auto& c : cases) {
        if (Sanitized && !c.quick) continue;
        load(c.fen);
        cur->eval_key = 0;  // the root is evaluated by the engine too
        EXPECT_EQ(perft(c.depth), c.nodes) << c.name << " depth " << c.depth;
        EXPECT_EQ(cur, state_stack) << c.name;  // every make was undone
    }
}

TEST(Perft, DivideListsUnderPromotions) {
    load("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -");
    // Each capture is closed by GetCapturedStdout before the next one starts, since gtest allows
    // one stdout capture at a time.
    testing::internal::CaptureStdout();
    perft_divide(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // The newline belongs to the match: "d7c8q: 1" alone would also be found in "d7c8q: 12".
    for (const char* line : {"d7c8q: 1\n", "d7c8r: 1\n", "d7c8b: 1\n", "d7c8n: 1\n", "e1g1: 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // At depth 1 each root move counts as one node, so the total is the number of legal moves.
    EXPECT_NE(out.find("Nodes searched: 44\n"), std::string::npos);

    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    testing::internal::CaptureStdout();
    perft_divide(2);
    const std::string kiwi = testing::internal::GetCapturedStdout();
    // At depth 2 a line gives the replies to its move: Black has 43 after White castles long. The
    // total equals the kiwipete depth 2 row above.
    EXPECT_NE(kiwi.find("e1c1: 43\n"), std::string::npos);
    EXPECT_NE(kiwi.find("Nodes searched: 2039\n"), std::string::npos);
}

// Walks the legal tree, under-promotions included, and compares the maps
// evaluate() stores with the reference maps at every node; returns the
// number of nodes compared.
template <int Me>
int compare_maps(int depth) {
    cur->eval_key = 0;
    evaluate();
    const testing_maps::AttackMaps ref = testing_maps::compute_maps();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(cur->att[c], ref.att[c]) << "att " << c;
        EXPECT_EQ(cur->patt[c], ref.patt[c]) << "patt " << c;
        EXPECT_EQ(cur->xray[c], ref.xray[c]) << "xray " << c;
    }
    // HasFailure covers the whole running test, so after the first mismatch no node descends any
    // further and the log stays short.
    if (::testing::Test::HasFailure() || depth == 0) return 1;
    int nodes = 1;
    for_each_legal_move<Me>([&](Move m) {
        make_move<Me>(m);
        // The side alternates as a template argument while depth ends the recursion at run time,
        // so two instances suffice. With no failure, kiwipete at depth 2 gives 1 + 48 + 2039 =
        // 2088 nodes.
        nodes += compare_maps<Me ^ 1>(depth - 1);
        // The board and cur are global, so the move must be taken back before the next one is
        // made.
        undo_move<Me>(m);
    });
    return nodes;
}

TEST(Perft, EvaluationMapsMatchTheReference) {
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
        "8/8/8/4k3/3N4/2K5/8/8 w - -",  // a lone piece between the kings pins nothing
    };
    for (const char* fen : fens) {
        load(fen);
        // Turns the side to move, known only at run time, into the template argument Me.
        const int nodes = for_side_to_move([]<int Me>() { return compare_maps<Me>(2); });
        // Guards against an empty pass: a walk that stopped near the root would compare almost
        // nothing.
        EXPECT_GT(nodes, 100) << fen;
        // The failure flag stays set, so a later position would stop at its root, return 1 and
        // fail the node count as well.
        if (HasFailure()) break;
    }
}

}  // namespace
