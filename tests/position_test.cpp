// Position setup, move text, the position command and make/undo.
#include "board/position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/legal_moves.h"
#include "engine/position.h"
#include "eval/eval.h"
#include "eval/weights.h"
#include "tests/support.h"

namespace {

Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

std::string fen_now() {
    char buffer[160];
    position_to_fen(buffer, sizeof(buffer));
    return buffer;
}

void position(const std::string& line) {
    position_command(line.c_str());
}

// Keys, material and piece-square sum recomputed from the board alone.
struct Derived {
    u64 key, pawn_key;
    i32 material;
    Score pst;
};
Derived derive() {
    Derived d{cur->turn ? ZobristSide : 0, 0, 0, 0};
    d.key ^= ZobristCastle[cur->castle_flags];
    d.pawn_key = ZobristCastle[cur->castle_flags];
    if (cur->ep_square) d.key ^= ZobristEp[cur->ep_square & 7];
    for (Square s = 0; s < 64; ++s) {
        int p = board.square[s];
        if (!p) continue;
        d.key ^= Zobrist[p][s];
        if (is_pawn(p) || is_king(p)) d.pawn_key ^= Zobrist[p][s];
        d.material += material_weight[p];
        d.pst += PST[p][s];
    }
    if (material_overflows()) d.material |= MaterialOverflow;
    return d;
}

bool board_consistent() {
    Bitboard side[2] = {0, 0};
    for (int p = 2; p < 16; ++p) {
        for (Square s = 0; s < 64; ++s)
            if (bool(board.bb[p] & bit(s)) != (board.square[s] == p)) return false;
        side[p & 1] |= board.bb[p];
    }
    return side[0] == board.bb[0] && side[1] == board.bb[1];
}

// Every legal move of the current position, from the text conversion's view.
std::vector<Move> legal_moves() {
    evaluate();
    std::vector<Move> moves;
    static const char promos[] = "qrbn";
    for (Square from = 0; from < 64; ++from) {
        if (!board.square[from] || colour_of(board.square[from]) != cur->turn) continue;
        for (Square to = 0; to < 64; ++to) {
            char text[6] = {char('a' + file_of(from)),
                            char('1' + rank_of(from)),
                            char('a' + file_of(to)),
                            char('1' + rank_of(to)),
                            0,
                            0};
            bool promo = is_pawn(board.square[from]) && (rank_of(to) == 0 || rank_of(to) == 7);
            for (int k = 0; k < (promo ? 4 : 1); ++k) {
                text[4] = promo ? promos[k] : 0;
                Move m = text_to_move(text);
                // A castling has two texts: the king's target and its rook.
                if (is_legal_move(m) && std::find(moves.begin(), moves.end(), m) == moves.end())
                    moves.push_back(m);
            }
        }
    }
    return moves;
}

// Counts leaves while checking at every node that the incremental fields
// equal a recomputation and that undo restores the board bit for bit.
u64 checked_perft(int depth) {
    if (depth == 0) return 1;
    u64 total = 0;
    for (Move m : legal_moves()) {
        const Board before = board;
        const int count = key_count;
        play_move(m);
        const Derived d = derive();
        EXPECT_EQ(cur->key, d.key);
        EXPECT_EQ(cur->pawn_key, d.pawn_key);
        EXPECT_EQ(cur->material, d.material);
        EXPECT_EQ(cur->pst, d.pst);
        EXPECT_EQ(key_history[key_count], cur->key);
        EXPECT_TRUE(board_consistent());
        total += checked_perft(depth - 1);
        take_back(m);
        EXPECT_EQ(std::memcmp(&before, &board, sizeof(Board)), 0);
        EXPECT_EQ(key_count, count);
    }
    return total;
}

TEST(Position, StartPosition) {
    ASSERT_TRUE(setup_position(StartFen));
    EXPECT_EQ(cur, state_stack);
    EXPECT_EQ(cur->turn, 0);
    EXPECT_EQ(cur->castle_flags, 15);
    EXPECT_EQ(cur->ep_square, 0);
    EXPECT_EQ(cur->ply50, 0);
    EXPECT_EQ(board.bb[0], 0xFFFFull);
    EXPECT_EQ(board.bb[1], 0xFFFF000000000000ull);
    EXPECT_EQ(board.square[sq("c1")], WhiteDarkBishop);
    EXPECT_EQ(board.square[sq("f1")], WhiteLightBishop);
    EXPECT_EQ(board.square[sq("c8")], BlackLightBishop);
    EXPECT_EQ(board.square[sq("f8")], BlackDarkBishop);
    EXPECT_FALSE(cur->material & MaterialOverflow);
    EXPECT_EQ(cur->pst, 0);
    EXPECT_EQ(key_count, 0);
    EXPECT_EQ(key_history[0], cur->key);
}

TEST(Position, EnPassantSquareOnlyWhenUsable) {
    struct Case {
        const char* fen;
        int ep;
    } cases[] = {
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 20},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 0},  // no black pawn beside e4
        {"4k3/8/8/8/3p4/8/8/4K3 b - e3 0 1", 0},  // no white pawn on e4
        {"4k3/p7/8/8/7P/8/8/4K3 w - a6 0 1", 0},  // pawn on h4, none on b5
        {"4k3/8/8/pP6/8/8/8/4K3 w - a6 0 1", 40},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 45 80", 20},  // the clock does not touch it
        // A square on the wrong rank for the side to move is never a target,
        // even with the pawns placed around it as for a double push.
        {"4k3/8/8/8/8/3Pp3/8/4K3 w - e4 0 1", 0},
        {"4k3/8/3Pp3/8/8/8/8/4K3 b - d5 0 1", 0},
        {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup_position(c.fen)) << c.fen;
        EXPECT_EQ(cur->ep_square, c.ep) << c.fen;
        EXPECT_EQ(cur->key, derive().key) << c.fen;
    }
}

// The half-move clock of a FEN is the position's ply50: the fifty-move rule
// and the fifty-move scaling of the evaluation count from it. A missing or
// malformed clock reads as 0; a large one saturates like the counter itself.
TEST(Position, HalfMoveClockIsRead) {
    struct Case {
        const char* clock;
        int ply50;
    } cases[] = {
        {" 57 80", 57},
        {" 0 1", 0},
        {" 99 120", 99},
        {"\t7\t9", 7},
        {" 255 300", 255},
        {" 256 300", 255},
        {" 99999999999999 1", 255},
        {"", 0},
        {" ", 0},
        {" 45", 45},
        {" -5 1", 0},
        {" x 1", 0},
        {" 12abc 3", 0},
        {" +3 1", 0},
    };
    for (const Case& c : cases) {
        const std::string fen = std::string("4k3/8/8/8/3pP3/8/8/4K3 b - e3") + c.clock;
        ASSERT_TRUE(setup_position(fen.c_str())) << fen;
        EXPECT_EQ(cur->ply50, c.ply50) << fen;
        EXPECT_EQ(cur->ep_square, 20) << fen;
        EXPECT_EQ(key_count, 0) << fen;
        EXPECT_EQ(cur->key, derive().key) << fen;
    }
}

TEST(Position, MalformedFenIsRefusedAndBoardKept) {
    const char* bad[] = {
        "",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP",                         // truncated
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",                // no side to move
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",              // no castling field
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",         // no en passant field
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",   // rank too long
        "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",    // rank too short
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",  // too many squares
        "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",   // unknown piece
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",   // bad side
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1",   // bad castling
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1",  // bad en passant
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",     // black king missing
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1",     // two white kings
        "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",                             // pawn on the first rank
        "4k3/8/8/PPPPPPPP/P7/8/8/4K3 w - - 0 1",                      // nine pawns
        "4k3/8/8/8/8/NNNNNNNN/NNNNNNNN/4K3 w - - 0 1",                // seventeen pieces
        "4k2R/8/8/8/8/8/8/4K3 w - - 0 1",                             // side not to move in check
        "8/8/8/8/8/8/8/8/8/8/8/8 w - - 0 1",
    };
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    const Board before = board;
    const u64 key = cur->key;
    for (const char* fen : bad) {
        char why[96] = {0};
        EXPECT_FALSE(setup_position(fen, why, sizeof(why))) << fen;
        EXPECT_NE(why[0], 0) << fen;
        EXPECT_EQ(std::memcmp(&before, &board, sizeof(Board)), 0) << fen;
        EXPECT_EQ(cur->key, key);
    }
}

TEST(Position, CastlingRightsWithoutKingOrRookAreDropped) {
    ASSERT_TRUE(setup_position("r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1"));
    EXPECT_EQ(cur->castle_flags, 1 | 8);
}

TEST(Position, MoveText) {
    ASSERT_TRUE(setup_position("1r2k3/1P2P3/8/4pP2/8/8/8/R3K2R w KQ e6 0 1"));
    struct Case {
        const char* text;
        int move;
    } cases[] = {
        {"e7e8q", 0xC000 | (sq("e7") << 6) | sq("e8")},
        {"b7b8b", 0x8000 | (sq("b7") << 6) | sq("b8")},  // b8 is dark
        {"b7b8B", 0x8000 | (sq("b7") << 6) | sq("b8")},  // either case
        {"e7e8n", 0x4000 | (sq("e7") << 6) | sq("e8")},
        {"e7e8r", 0xA000 | (sq("e7") << 6) | sq("e8")},
        {"e1g1", 0x1106},
        {"e1c1", 0x1102},
        {"f5e6", 0x2000 | (sq("f5") << 6) | sq("e6")},
        {"a1a2", (sq("a1") << 6) | sq("a2")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_to_move(c.text), c.move) << c.text;
        char back[8];
        move_to_text(c.move, back);
        std::string expect(c.text);
        for (char& ch : expect) ch = char(ch | 0x20);
        EXPECT_EQ(back, expect);
    }
    ASSERT_TRUE(setup_position("2b1k3/2P5/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_EQ(text_to_move("c7c8b") & 0xF000, 0x6000);  // c8 is light
    // A knight landing on the en passant square stays an ordinary move.
    ASSERT_TRUE(setup_position("4k3/8/8/3pP1N1/8/8/8/4K3 w - d6 0 1"));
    EXPECT_EQ(text_to_move("g5e6") & 0xF000, 0);
}

TEST(Position, PositionCommandReplaysGames) {
    struct Case {
        const char* line;
        const char* fen;
    } cases[] = {
        {"position startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
        {"position startpos moves e2e4 e7e5 g1f3",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1"},
        // The king's move loses both rights, a rook's move its own.
        {"position startpos moves e2e4 e7e5 e1e2 a7a6 a2a3 a8a7",
         "1nbqkbnr/rppp1ppp/p7/4p3/4P3/P7/1PPPKPPP/RNBQ1BNR w k - 1"},
        // A rook captured at home takes the opponent's right with it.
        {"position startpos moves g2g3 b7b6 f1g2 c8b7 g2b7 b8c6 b7a8",
         "B2qkbnr/p1pppppp/1pn5/8/8/6P1/PPPPPP1P/RNBQK1NR b KQk - 0"},
        // En passant only when an enemy pawn can take.
        {"position startpos moves e2e4 d7d5 e4e5 f7f5",
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0"},
        {"position startpos moves e2e4 d7d5 e4d5 c7c5 d5c6",
         "rnbqkbnr/pp2pppp/2P5/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},
        // Castling both ways.
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 0"},
        // Promotions to every piece; the bishop takes the colour of its square.
        {"position fen 8/PPPP4/7k/8/8/8/8/4K3 w - - 0 1 moves a7a8q h6g5 b7b8r g5f5 c7c8b f5g4 "
         "d7d8n",
         "QRBN4/8/8/8/6k1/8/8/4K3 b - - 0"},
        {"position   startpos   moves  e2e4\te7e5 ",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0"},
    };
    for (const Case& c : cases) {
        position(c.line);
        EXPECT_TRUE(position_valid) << c.line;
        EXPECT_EQ(fen_now(), c.fen) << c.line;
        EXPECT_EQ(cur, state_stack);
    }
    position("position startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(last_own_move, text_to_move("e7e5") | 0);
    EXPECT_EQ(key_count, 1);
    EXPECT_EQ(key_history[1], cur->key);
    position("position startpos moves e2e4");
    EXPECT_EQ(last_own_move, 0);
}

TEST(Position, IllegalMovesRefuseTheWholeCommand) {
    const char* bad[] = {
        "position startpos moves e2e5",                      // pawn cannot go there
        "position startpos moves e2e4 e2e4",                 // moving an empty square
        "position startpos moves e1g1",                      // castling through pieces
        "position startpos moves e2e4 e7e5 d1h5 f7f6 h5e8",  // capturing the king
        "position fen 4k3/8/8/8/8/8/4r3/4K3 w - - 0 1 moves e1e2x",
        "position fen 4k3/8/8/8/8/8/3r4/4K3 w - - 0 1 moves e1d1",    // into check
        "position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3",  // pinned piece
        "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8",     // promotion letter missing
        "position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1 moves a1a2q",    // promotion letter on a rook
        "position startpos moves zz99",
        "position startpos moves e2",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
        "position banana",
    };
    for (const char* line : bad) {
        position("position startpos");
        ASSERT_TRUE(position_valid);
        position(line);
        EXPECT_FALSE(position_valid) << line;
        EXPECT_TRUE(board_consistent());
    }
    position("position startpos moves e2e4");
    EXPECT_TRUE(position_valid);
}

// A long reversible game must not overrun the key history, and keys of the
// game before the root stay visible to repetition tests.
TEST(Position, LongMoveListsKeepTheHistoryBounded) {
    std::string line = "position startpos moves";
    for (int i = 0; i < 1500; ++i) line += " g1f3 g8f6 f3g1 f6g8";
    position(line);
    ASSERT_TRUE(position_valid);
    EXPECT_EQ(cur->ply50, 255);
    EXPECT_LE(key_count, 255);
    EXPECT_EQ(key_history[key_count], cur->key);
    EXPECT_EQ(key_history[key_count - 4], cur->key);
    EXPECT_EQ(fen_now(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 255");
}

TEST(MakeMove, IncrementalFieldsAndUndoAreExact) {
    struct Case {
        const char* fen;
        int depth;
        u64 leaves;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 2, 264},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 2, 1486},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup_position(c.fen));
        EXPECT_EQ(checked_perft(c.depth), c.leaves) << c.fen;
    }
}

TEST(MakeMove, DoublePushAndNullMoveKeys) {
    ASSERT_TRUE(setup_position(StartFen));
    const u64 start = cur->key;
    make_move<White>(text_to_move("e2e4"));
    EXPECT_EQ(cur->ep_square, 0);  // no black pawn on d4 or f4
    EXPECT_EQ(cur->key,
              start ^ Zobrist[WhitePawn][sq("e2")] ^ Zobrist[WhitePawn][sq("e4")] ^ ZobristSide);
    undo_move<White>(text_to_move("e2e4"));

    ASSERT_TRUE(setup_position("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1"));
    make_move<White>(text_to_move("e2e4"));
    EXPECT_EQ(cur->ep_square, sq("e3"));
    const u64 with_ep = cur->key;
    const int count = key_count;
    make_null<Black>();
    EXPECT_EQ(cur->key, with_ep ^ ZobristSide ^ ZobristEp[4]);
    EXPECT_EQ(cur->ply50, 0);
    EXPECT_EQ(cur->eval_key, 0u);
    undo_null<Black>();
    EXPECT_EQ(cur->key, with_ep);
    EXPECT_EQ(key_count, count);
    make_move<Black>(text_to_move("e8d8"));  // any move removes the file key
    EXPECT_EQ(cur->key, derive().key);
}

TEST(MakeMove, MaterialOverflowComesAndGoes) {
    // Promotion to a third queen overflows; taking one back clears it.
    ASSERT_TRUE(setup_position("3rk3/P7/8/8/8/8/8/QQ2K3 w - - 0 1"));
    EXPECT_FALSE(cur->material & MaterialOverflow);
    make_move<White>(text_to_move("a7a8q"));
    EXPECT_TRUE(cur->material & MaterialOverflow);
    make_move<Black>(text_to_move("d8a8"));
    EXPECT_FALSE(cur->material & MaterialOverflow);
    EXPECT_EQ(cur->material, derive().material);
    // A second dark-square bishop keeps it set after a queen is taken.
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/2B1B3/2r5/QQQ4K b - - 0 1"));
    EXPECT_TRUE(cur->material & MaterialOverflow);
    make_move<Black>(text_to_move("c2c1"));
    EXPECT_TRUE(cur->material & MaterialOverflow);
}

}  // namespace
