// Pawn structure and king shelter entries, worked out by hand for small
// positions, plus the colour mirror and the agreement of the two builds.
#include "eval/pawn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "board/geometry.h"
#include "eval/bitcount_builds.h"
#include "tests/support.h"

namespace {

// Puts the squares of `sq` on the board and derives what the pawn entry
// reads: bitboards, pawn attacks and the pawn key.
void load(const u8 (&sq)[64]) {
    cur = state_stack;
    *cur = PlyState{};
    board = Board{};
    for (Square s = 0; s < 64; ++s) {
        const int code = sq[s];
        if (!code) continue;
        board.square[s] = u8(code);
        board.bb[code] |= bit(s);
        board.bb[code & 1] |= bit(s);
        if (is_pawn(code)) cur->patt[code & 1] |= PAtt[code & 1][s];
        if (is_pawn(code) || is_king(code)) cur->pawn_key ^= Zobrist[code][s];
    }
}

// The placement field of a FEN record.
void place(const char* fen) {
    u8 sq[64] = {};
    int r = 7, f = 0;
    for (const char* p = fen; *p; ++p) {
        if (*p == '/') {
            --r, f = 0;
        } else if (*p >= '1' && *p <= '8') {
            f += *p - '0';
        } else {
            int code = FenPiece[u8(*p)];
            ASSERT_NE(code, 0) << fen;
            if (is_bishop(code) && is_dark(8 * r + f)) code += 2;
            sq[8 * r + f++] = u8(code);
        }
    }
    load(sq);
}

// The same position seen from the other side: every square reflected across
// the middle of the board (files kept) and every colour swapped.
void mirror_board() {
    u8 sq[64] = {};
    for (Square s = 0; s < 64; ++s)
        if (board.square[s]) sq[s ^ 56] = u8(board.square[s] ^ 1);
    load(sq);
}

// The tests build their own positions; the global one is put back after each.
class PawnEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_board = board;
        saved_cur = cur;
        saved_root = state_stack[0];
    }
    void TearDown() override {
        board = saved_board;
        cur = saved_cur;
        state_stack[0] = saved_root;
    }
    Board saved_board;
    PlyState* saved_cur;
    PlyState saved_root;
};

PawnEntry compute() {
    PawnEntry e;
    std::memset(&e, 0xA5, sizeof e);  // every field must be written
    eval_sw::compute_pawn_entry(e);
    return e;
}

struct EntryCase {
    const char* what;
    const char* fen;
    int op, eg;
    int shelter_w, shelter_b;
    int passers_w, passers_b;
    int draw_w, draw_b;
};

const EntryCase EntryCases[] = {
    {"no pawns at all", "4k3/8/8/8/8/8/8/4K3", 0, 0, 170, 170, 0, 0, 35, 35},
    // Isolated and backward on an open file (-23, -16); passed on the sixth:
    // base (18, 7), kings 6 and 6 from a7 (0, 58), outside (34, 8).
    {"passer on a6", "6k1/8/P7/8/8/8/8/6K1", 29, 57, 170, 170, 1, 0, 28, 35},
    // Front pawn: isolated open, doubled open, backward open; rear pawn:
    // isolated, doubled and backward behind its twin.
    {"doubled isolated", "k7/8/8/8/8/3P4/3P4/7K", -41, -38, 170, 170, 8, 0, 28, 35},
    // d3 is backward, rammed and the lone support of e4; e4 is a protected
    // passer and a candidate; the rammed d4 is isolated and backward.
    {"rammed backward pawn", "6k1/8/8/8/3pP3/3P4/8/6K1", 8, 17, 170, 170, 16, 0, 18, 28},
    // Two connected passers side by side: phalanx, candidate and passer terms.
    {"phalanx of passers", "6k1/8/8/8/2PP4/8/8/6K1", 43, 29, 170, 170, 12, 0, 18, 35},
    // d2 is not backward: e3 covers d4, the first square c5 stops it on.
    {"support level with the obstacle", "6k1/8/8/2p5/8/4P3/3P4/6K1", 24, 17, 170, 170, 16, 0, 18,
     28},
    // A rammed backward pawn on the second rank gets both rank refunds.
    {"rammed on the second rank", "6k1/8/8/8/8/3p4/3P4/6K1", 10, 2, 170, 170, 0, 0, 28, 28},
    // e4 has a second supporter in f3, so d3 is not tied to it.
    {"two supporters", "6k1/8/8/8/3pP3/3P1P2/8/6K1", 18, 17, 133, 148, 48, 0, 10, 28},
};

TEST_F(PawnEntryTest, HandWorkedPositions) {
    for (const EntryCase& c : EntryCases) {
        SCOPED_TRACE(c.what);
        place(c.fen);
        const PawnEntry e = compute();
        EXPECT_EQ(e.key, cur->pawn_key);
        EXPECT_EQ(opening_of(e.score), c.op);
        EXPECT_EQ(endgame_of(e.score), c.eg);
        EXPECT_EQ(e.shelter[0], c.shelter_w);
        EXPECT_EQ(e.shelter[1], c.shelter_b);
        EXPECT_EQ(e.passer_files[0], c.passers_w);
        EXPECT_EQ(e.passer_files[1], c.passers_b);
        EXPECT_EQ(e.draw[0], c.draw_w);
        EXPECT_EQ(e.draw[1], c.draw_b);
        EXPECT_EQ(std::memcmp(e.reserved, "\0\0\0\0", 4), 0);
    }
}

struct ShelterCase {
    const char* what;
    const char* fen;
    int white, black;
};

const ShelterCase ShelterCases[] = {
    {"corner king, a b c covered", "7k/8/8/8/8/8/PPP5/K7", 0, 170},
    {"corner king, c file open", "7k/8/8/8/8/8/PP1P4/K7", 61, 170},
    {"h1 king, f g h covered", "k7/8/8/8/8/8/5PPP/7K", 0, 170},
    {"h1 king, f file open", "k7/8/8/8/8/8/4P1PP/7K", 61, 170},
    {"pawns on the second rank", "6k1/8/8/8/8/8/5PPP/6K1", 0, 104},
    {"middle pawn gone, file open", "6k1/8/8/8/8/8/5P1P/6K1", 65, 126},
    // g3 is held by f2 and h2 and not hit by a Black pawn: no lever.
    {"middle pawn gone, g7 facing", "6k1/6p1/8/8/8/8/5P1P/6K1", 43, 61},
    {"d1 king uses c d e", "3k4/8/8/8/8/8/2PPP3/3K4", 0, 104},
    {"e1 king uses f e d", "4k3/8/8/8/8/8/3PPP2/4K3", 0, 104},
    {"e1 king, f file open", "4k3/8/8/8/8/8/2PPP3/4K3", 44, 126},
    {"king in front of its pawns", "6k1/8/8/8/8/6K1/5PPP/8", 104, 104},
    // h4 advanced (2), lever on g2 (6), Black king far away (8).
    {"storm on h4", "4k3/8/8/8/7p/8/5PPP/6K1", 16, 148},
    // The same with the h-file bare: 22 for no pawn, 8 for a free path.
    {"storm on h4, h pawn gone", "4k3/8/8/8/7p/8/5PP1/6K1", 46, 148},
    // g5 meets f2 (the lower of f2 and h2) on g3, which h4 contests.
    {"storm on g5 and h4", "4k3/8/8/6p1/7p/8/5PPP/6K1", 20, 148},
    {"supported storm on g4 and h4", "4k3/8/8/8/6pp/8/5PPP/6K1", 58, 148},
    // Of f2 and h2 the lever is f2, on the king's file; g3 meets it at once.
    {"lever tie goes to the lower file", "k7/8/8/8/8/6p1/5P1P/5K2", 125, 170},
    // g3 is backed up by g2, so h4 has no lever to hit.
    {"backed-up lever pawn", "4k3/8/8/8/7p/6P1/5PPP/6K1", 2, 148},
    // h3 stands between h5 and the lever pawn g2: no lever yet.
    {"storm pawn's road blocked", "4k3/8/8/7p/8/7P/5PP1/6K1", 2, 148},
    // A Black pawn on h2 has run past the shelter and no longer storms.
    {"enemy pawn on our second rank", "6k1/8/8/8/8/8/5PPp/6K1", 22, 104},
};

TEST_F(PawnEntryTest, KingShelterAndStorm) {
    for (const ShelterCase& c : ShelterCases) {
        SCOPED_TRACE(c.what);
        place(c.fen);
        const PawnEntry e = compute();
        EXPECT_EQ(e.shelter[0], c.white);
        EXPECT_EQ(e.shelter[1], c.black);
    }
}

// Every position, mirrored with colours swapped, gives the negated score and
// the two sides' fields exchanged; both builds agree bit for bit.
TEST_F(PawnEntryTest, ColourMirrorAndBothBuilds) {
    const char* extra[] = {
        "r1bqkbnr/pp1p1ppp/2n5/2p1p3/4P3/2P2N2/PP1P1PPP/RNBQKB1R",
        "8/5pk1/6p1/1P5p/2p4P/P5P1/5PK1/8",
        "2kr4/ppp5/8/3pP3/3P4/1P6/P4PPP/6K1",
        "8/1p3k2/p1p5/P1P5/1P3p2/5P2/6PK/8",
    };
    std::vector<const char*> fens(std::begin(extra), std::end(extra));
    for (const EntryCase& c : EntryCases) fens.push_back(c.fen);
    for (const ShelterCase& c : ShelterCases) fens.push_back(c.fen);

    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        place(fen);
        PawnEntry hw, sw;
        eval_hw::compute_pawn_entry(hw);
        eval_sw::compute_pawn_entry(sw);
        EXPECT_EQ(std::memcmp(&hw, &sw, sizeof hw), 0);
        mirror_board();
        const PawnEntry m = compute();
        EXPECT_EQ(opening_of(m.score), -opening_of(sw.score));
        EXPECT_EQ(endgame_of(m.score), -endgame_of(sw.score));
        EXPECT_EQ(m.shelter[0], sw.shelter[1]);
        EXPECT_EQ(m.shelter[1], sw.shelter[0]);
        EXPECT_EQ(m.passer_files[0], sw.passer_files[1]);
        EXPECT_EQ(m.passer_files[1], sw.passer_files[0]);
        EXPECT_EQ(m.draw[0], sw.draw[1]);
        EXPECT_EQ(m.draw[1], sw.draw[0]);
    }
}

}  // namespace
