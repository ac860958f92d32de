// The exchange test's shortcuts and its exchange loop, and the validity,
// check and legality tests on moves that did not come from a generator.
#include "board/see.h"

#include <gtest/gtest.h>

#include "board/validity.h"
#include "tests/move_support.h"

using namespace move_tests;

namespace {

// One exchange-test row. The move is an ordinary one, with no kind code, because castling, en
// passant and promotion play no part in this table.
struct SeeCase {
    const char* name;
    const char* fen;
    const char* move;
    // Threshold handed to see_ok. Zero asks whether the exchange avoids losing material. At 1 a
    // level trade is no longer enough.
    int margin;
    bool expected;
};

// Each row pins a yes-or-no answer, not an exchange value. Some are settled without counting. An
// undefended target passes even at 300, whether a knight or a mere pawn was taken, so the margin
// is no demand for gain when nothing can recapture. The king capture on d2 passes although the
// pawn on e3 guards that square, so a true result says nothing about legality.
TEST(See, ThresholdCases) {
    // In pawn units with minor pieces at 3 and rooks at 5, the doubled rooks give 3 - 5 + 5 = 3
    // and pass, while the single rook stops at 3 - 5 = -2 and fails. A queen behind the defending
    // rook takes once more, 3 - 5 + 5 - 5 = -2, and turns the doubled rooks into a failure. The
    // x-ray rows come in pairs that differ by the hidden piece, so a changed answer points at how
    // it is added.
    const SeeCase cases[] = {
        {"pawn takes undefended knight", "4k3/8/8/3n4/4P3/8/8/4K3 w - -", "e4d5", 0, true},
        {"queen takes pawn guarded by pawn", "4k3/8/2p5/3p4/8/8/3Q4/4K3 w - -", "d2d5", 0, false},
        {"rook takes knight guarded by bishop", "4k3/8/5b2/8/3n4/8/8/3RK3 w - -", "d1d4", 0, false},
        {"same with our pawn guarding too", "4k3/8/5b2/8/3n4/2P5/8/3RK3 w - -", "d1d4", 0, true},
        {"king capture is never losing", "4k3/8/8/8/8/4p3/3p4/4K3 w - -", "e1d2", 0, true},
        {"target not attacked", "4k3/8/8/3p4/8/8/3Q4/4K3 w - -", "d2d5", 300, true},
        {"doubled rooks win the knight", "3rk3/8/8/3n4/8/8/3R4/3RK3 w - -", "d2d5", 0, true},
        {"single rook loses to the recapture", "3rk3/8/8/3n4/8/8/3R4/4K3 w - -", "d2d5", 0, false},
        {"defender's battery behind the rook", "3qk3/3r4/8/3n4/8/8/3R4/3RK3 w - -", "d2d5", 0,
         false},
        {"undefended target passes any margin", "4k3/8/8/3n4/4P3/8/8/4K3 w - -", "e4d5", 300, true},
        {"pawn recapture refutes a high margin", "4k3/2p5/3n4/8/8/8/3R4/4K3 w - -", "d2d6", 100,
         false},
        {"black: knight takes pawn guarded by pawn", "4k3/8/8/8/4n3/2P5/1P6/4K3 b - -", "e4c3", 0,
         false},
        {"black: knight takes loose pawn", "4k3/8/8/8/4n3/2P5/8/4K3 b - -", "e4c3", 0, true},
        {"black: queen takes guarded pawn", "4k3/8/8/3q4/8/8/3P4/4K3 b - -", "d5d2", 0, false},
        // X-rays: a slider joins the exchange once the piece in front of it
        // has captured, for the side that captured only.
        {"our queen behind our recapturing bishop", "3r2k1/8/5n2/3p4/4B3/4NQ2/8/6K1 w - -", "e3d5",
         0, true},
        {"the same bishop without the queen", "3r2k1/8/5n2/3p4/4B3/4N3/8/6K1 w - -", "e3d5", 0,
         false},
        {"black: queen behind the recapturing bishop", "6k1/8/4nq2/4b3/3P4/5N2/8/3R2K1 b - -",
         "e6d4", 0, true},
        {"their bishop behind their recapturing pawn", "6k1/1b6/2p5/3p4/4PN2/8/8/6K1 w - -", "e4d5",
         1, false},
        {"the same pawn without the bishop", "6k1/8/2p5/3p4/4PN2/8/8/6K1 w - -", "e4d5", 1, true},
        {"their rook behind our recapturing rook is not counted",
         "6k1/8/5n2/3p4/8/3RN3/7K/3r4 w - -", "e3d5", 0, true},
        {"the king recaptures into a second attacker", "4k3/3p4/8/1B6/8/8/8/3R2K1 w - -", "d1d7", 0,
         true},
        {"the king recaptures safely", "4k3/3p4/8/8/8/8/8/3R2K1 w - -", "d1d7", 0, false},
    };
    // Rows are independent, since load sets up a new position for each one.
    for (const auto& c : cases) {
        load(c.fen);
        const Move m = parse(c.move);
        // The side to move is a template argument of see_ok, so it is picked from the loaded
        // position. The rows with Black to move therefore run the other instantiation.
        const bool got = for_side_to_move([&]<int Me>() { return see_ok<Me>(m, c.margin); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Shared by the three tests below. What expected means depends on the test: pseudo-legal, gives
// check, or leaves the own king out of attack.
struct ValidityCase {
    const char* name;
    const char* fen;
    const char* move;
    // Move kind passed to parse: 0 ordinary, 1 castling, 2 en passant, 6 and 8 bishop promotion by
    // square colour, 10 rook, 12 queen. The text of a move doesn't carry it, so six rows can share
    // e7e8 and differ only here.
    int kind;
    bool expected;
};

// The moves are built by hand, so a kind can contradict the board, and each such mismatch must be
// refused: e1g1 needs kind 1, and a2a3 may not carry 12. King steps onto attacked squares are
// already refused at this stage, while pins are tested in LegalityFilter.
TEST(Validity, PseudoLegality) {
    // One crowded middlegame position with both white castling rights serves the rows that need
    // blockers, captures and castling.
    const char* kiwi = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    // The bishop code must fit the promotion square: e8 is a light square, so 6 is accepted there
    // and 8 refused.
    const ValidityCase cases[] = {
        {"ordinary knight move", kiwi, "c3b1", 0, true},
        {"captures its own piece", kiwi, "f3e4", 0, false},
        {"moves from an empty square", kiwi, "c4c5", 0, false},
        {"moves the opponent's piece", kiwi, "a6b5", 0, false},
        {"slider through a piece", kiwi, "f3f7", 0, false},
        {"slider capture", kiwi, "f3h3", 0, true},
        {"short castle", kiwi, "e1g1", 1, true},
        {"long castle", kiwi, "e1c1", 1, true},
        {"castle kind on a non-king", kiwi, "a1c1", 1, false},
        {"king move without castle kind", kiwi, "e1g1", 0, false},
        {"pawn double push", kiwi, "a2a4", 0, true},
        {"double push through a piece", kiwi, "h2h4", 0, false},
        {"pawn captures nothing", kiwi, "a2b3", 0, false},
        {"pawn capture", kiwi, "d5e6", 0, true},
        {"promotion kind on a plain push", kiwi, "a2a3", 12, false},
        {"king next to the enemy king", "8/8/8/3k4/8/3K4/8/8 w - -", "d3d4", 0, false},
        {"king onto an attacked square", "8/8/8/3k4/8/8/4r3/3K4 w - -", "d1e1", 0, false},
        {"king captures", "8/8/8/3k4/8/8/3r4/3K4 w - -", "d1d2", 0, true},
        {"push onto the last rank must promote", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 0, false},
        {"queen promotion push", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 12, true},
        {"rook promotion push", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 10, true},
        {"bishop kind of the wrong colour", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 8, false},
        {"bishop kind of the right colour", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 6, true},
        {"promotion to a king code", "8/4P3/8/8/8/k7/8/K7 w - -", "e7e8", 14, false},
        {"en passant on the target", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 2, true},
        {"en passant without a target", "4k3/8/8/3pP3/8/8/8/4K3 w - -", "e5d6", 2, false},
        {"en passant from a pawn far away", "4k3/8/8/2Pp4/8/8/4P3/4K3 w - d6", "e2d6", 2, false},
        {"short castle with f1 attacked", "4kr2/8/8/8/8/8/8/4K2R w K -", "e1g1", 1, false},
        {"short castle without the right", "4k3/8/8/8/8/8/8/4K2R w - -", "e1g1", 1, false},
        {"black double push", "4k3/p7/8/8/8/8/8/4K3 b - -", "a7a5", 0, true},
        {"black push to a1 must promote", "4k3/8/8/8/8/8/p7/7K b - -", "a2a1", 12, true},
    };
    for (const auto& c : cases) {
        load(c.fen);
        const Move m = parse(c.move, c.kind);
        const bool got = for_side_to_move([&]<int Me>() { return is_pseudo_legal<Me>(m); });
        // The name identifies a failing row, as several rows have the same position and move.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Covers direct checks, a discovered check and checks by the promoted piece. The answer must
// reflect the board after the move: the new queen on e8 reaches h8 along the rank but not h7.
TEST(Validity, GivesCheck) {
    const ValidityCase cases[] = {
        {"promotion checks along the rank", "7k/4P3/8/8/8/8/8/K7 w - -", "e7e8", 12, true},
        {"promotion with the king off the rank", "8/4P2k/8/8/8/8/8/K7 w - -", "e7e8", 12, false},
        {"bishop uncovers the rook", "4k3/8/8/8/8/8/4B3/4R2K w - -", "e2d3", 0, true},
        {"knight move without check", "4k3/8/8/8/8/8/8/1N2K3 w - -", "b1d2", 0, false},
        {"knight lands with check", "4k3/8/8/8/4N3/8/8/4K3 w - -", "e4d6", 0, true},
        {"pawn push checks", "8/8/3k4/8/4P3/8/8/4K3 w - -", "e4e5", 0, true},
        {"rook blocked by a piece", "4k3/4p3/8/8/8/8/8/R5K1 w - -", "a1e1", 0, false},
        {"rook on the open file", "4k3/8/8/8/8/8/8/R3K2R w - -", "a1a8", 0, true},
        {"queen diagonal", "4k3/8/8/8/8/8/8/Q3K3 w - -", "a1a4", 0, true},
        {"black bishop check", "4k3/8/8/5b2/8/8/8/3K4 b - -", "f5g4", 0, true},
        {"king moves never check", "8/8/8/8/8/2k5/8/K7 w - -", "a1b1", 0, false},
    };
    for (const auto& c : cases) {
        load(c.fen);
        const Move m = parse(c.move, c.kind);
        const bool got = for_side_to_move([&]<int Me>() { return gives_check<Me>(m); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The moves obey the movement rules of their pieces, so only the safety of the own king decides. A
// pinned piece may move along the line of the pin, up to and including the pinner.
TEST(Validity, LegalityFilter) {
    // En passant removes two pawns from one rank. With the king on a5 and a rook on h5, e5d6
    // clears both d5 and e5 and opens the rank, though neither pawn is pinned alone. A knight on
    // f5 keeps it closed.
    const ValidityCase cases[] = {
        {"pinned knight may not move", "4r1k1/8/8/8/8/8/4N3/4K3 w - -", "e2c3", 0, false},
        {"pinned rook along the pin", "4r1k1/8/8/8/8/8/4R3/4K3 w - -", "e2e5", 0, true},
        {"pinned rook takes the pinner", "4r1k1/8/8/8/8/8/4R3/4K3 w - -", "e2e8", 0, true},
        {"pinned rook off the line", "4r1k1/8/8/8/8/8/4R3/4K3 w - -", "e2d2", 0, false},
        {"unpinned piece", "6k1/8/8/8/8/8/4N3/4K3 w - -", "e2c3", 0, true},
        {"en passant exposing the king on the rank", "7k/8/8/K2pP2r/8/8/8/8 w - d6", "e5d6", 2,
         false},
        {"en passant with a second blocker", "7k/8/8/K2pPN1r/8/8/8/8 w - d6", "e5d6", 2, true},
        {"pinned pawn captures en passant along the pin", "1b5k/8/8/3pP3/8/8/7K/8 w - d6", "e5d6",
         2, true},
        {"pinned pawn may not push", "1b5k/8/8/3pP3/8/8/7K/8 w - d6", "e5e6", 0, false},
        {"black en passant exposing the king", "8/8/8/8/R2Pp2k/8/8/K7 b - d3", "e4d3", 2, false},
        // The rank stays closed by the knight, but the rook attack from the
        // king also finds the rook on its file: the move does not stand.
        {"en passant while a rook checks along the file", "r6k/8/8/K2pP1Nr/8/8/8/8 w - d6", "e5d6",
         2, false},
        {"en passant with the file rook blocked", "r6k/8/B7/K2pP1Nr/8/8/8/8 w - d6", "e5d6", 2,
         true},
    };
    for (const auto& c : cases) {
        load(c.fen);
        const Move m = parse(c.move, c.kind);
        const bool got = for_side_to_move([&]<int Me>() { return move_is_legal<Me>(m); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
