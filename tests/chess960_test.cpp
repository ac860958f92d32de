// Chess960: perft from start positions and game positions against counts
// from an independent source (tests/data/chess960_perft.epd), the castling
// field read and written in its three forms, castling move text in both
// notations, the keys of the castling rooks' files, and the option through
// the binary.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/castling.h"
#include "board/geometry.h"
#include "board/legal_moves.h"
#include "engine/perft.h"
#include "engine/position.h"
#include "eval/eval.h"
#include "tests/engine_process.h"
#include "tests/support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

struct PerftLine {
    std::string kind, what, fen;
    std::vector<u64> leaves;  // by depth, from 1
};

std::vector<PerftLine> perft_table() {
    std::ifstream in(VARD_SOURCE_DIR "/tests/data/chess960_perft.epd");
    std::vector<PerftLine> table;
    std::string comment;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            comment = line.substr(2);
            continue;
        }
        if (line.empty()) continue;
        PerftLine p;
        const std::size_t colon = comment.find(": ");
        p.kind = comment.substr(0, colon);
        p.what = colon == std::string::npos ? "" : comment.substr(colon + 2);
        p.fen = line.substr(0, line.find(" ;D"));
        for (std::size_t at = line.find(" ;D"); at != std::string::npos;
             at = line.find(" ;D", at + 1))
            p.leaves.push_back(std::stoull(line.substr(line.find(' ', at + 1) + 1)));
        table.push_back(p);
    }
    return table;
}

// Every position of the table at a depth the suite can afford (the deepest
// counts run in tests/perft_bench.sh): start positions to 4 plies, the
// game and set positions to 3; under the sanitizers 3 and 2.
TEST(Chess960, PerftMatchesTheReferenceCounts) {
    const std::vector<PerftLine> table = perft_table();
    int starts = 0, games = 0;
    for (const PerftLine& p : table) {
        const bool start = p.kind == "start";
        starts += start;
        games += p.kind == "game";
        const int depth = (start ? 4 : 3) - (Sanitized ? 1 : 0);
        ASSERT_GE(int(p.leaves.size()), depth) << p.fen;
        ASSERT_TRUE(setup_position(p.fen.c_str())) << p.fen;
        EXPECT_EQ(perft(depth), p.leaves[depth - 1]) << p.kind << ": " << p.what << "\n" << p.fen;
        EXPECT_EQ(cur, state_stack) << p.fen;
    }
    EXPECT_GE(starts, 50);
    EXPECT_GE(games, 20);
}

std::string fen_now() {
    char buffer[160];
    position_to_fen(buffer, sizeof(buffer));
    return buffer;
}

// The FEN fields up to the castling field and en passant: what the writer
// and the reader must agree on.
std::string first_fields(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    in >> placement >> side >> castling >> ep;
    return placement + " " + side + " " + castling + " " + ep;
}

struct OptionScope {
    explicit OptionScope(bool on) : saved(chess960) { chess960 = on; }
    ~OptionScope() { chess960 = saved; }
    bool saved;
};

// Every form of the castling field is read, and written back in the form
// the option asks for: Shredder-FEN with it on when a rook is off its
// corner, KQkq otherwise, with the file of an inner castling rook.
TEST(Chess960, CastlingFieldRoundTrips) {
    struct Case {
        const char* fen;
        const char* off;  // the castling field written with the option off
        const char* on;   // and on
    } cases[] = {
        // Rooks on f and h, the king between them on g.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "KQkq", "HFhf"},
        // The same in X-FEN.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", "KQkq", "HFhf"},
        // Standard chess stays as it is, in both notations.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "KQkq", "KQkq"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "KQkq", "KQkq"},
        // A king off the e-file with its rooks in the corners.
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "KQkq", "KQkq"},
        // Two rooks on one wing: the inner one castles, X-FEN names its file.
        {"4k3/8/8/8/8/8/8/4KRR1 w F - 0 1", "F", "F"},
        {"4k3/8/8/8/8/8/8/4KRR1 w K - 0 1", "K", "G"},
        // Some rights only, mixed forms.
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 b Gb - 0 1", "Kq", "Gb"},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 b Kq - 0 1", "Kq", "Gb"},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 b - - 0 1", "-", "-"},
    };
    for (const Case& c : cases)
        for (const bool on : {false, true}) {
            OptionScope option(on);
            ASSERT_TRUE(setup_position(c.fen)) << c.fen;
            const u64 key = cur->key;
            const std::string written = fen_now();
            std::istringstream fields(written);
            std::string placement, side, castling;
            fields >> placement >> side >> castling;
            EXPECT_EQ(castling, on ? c.on : c.off) << c.fen;
            // What was written reads back as the same position and rules.
            const CastlingSquares squares = castling_squares;
            const int rights = cur->castle_flags;
            ASSERT_TRUE(setup_position(written.c_str())) << written;
            EXPECT_EQ(cur->key, key) << written;
            EXPECT_EQ(cur->castle_flags, rights) << written;
            EXPECT_TRUE(castling_squares == squares) << written;
            EXPECT_EQ(first_fields(fen_now()), first_fields(written));
        }
}

TEST(Chess960, BadCastlingFieldsAreRefusedWithTheReason) {
    struct Case {
        const char* fen;
        const char* reason;
    } cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HGhf - 2 9",
         "castling right G: no rook on g1"},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhe - 2 9",
         "castling right e: no rook on e8"},
        // Both rooks on the king's wing claimed: a second rook on one wing.
        {"4k3/8/8/8/8/8/8/4KRR1 w FG - 0 1", "castling right G: a second rook on the king's wing"},
        {"4k3/8/8/8/8/8/8/RR2K3 w AB - 0 1", "castling right B: a second rook on the queen's wing"},
        {"4k3/8/8/8/8/8/4K3/R6R w H - 0 1", "castling right H: the king is not on its first rank"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w HA - 0 1",
         "each side needs exactly one king"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", "bad castling field"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq- - 0 1", "bad castling field"},
    };
    ASSERT_TRUE(
        setup_position("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"));
    const u64 key = cur->key;
    const CastlingSquares squares = castling_squares;
    for (const Case& c : cases) {
        char why[96] = {0};
        EXPECT_FALSE(setup_position(c.fen, why, sizeof(why))) << c.fen;
        EXPECT_STREQ(why, c.reason) << c.fen;
        // The game's position and castling rules stay.
        EXPECT_EQ(cur->key, key) << c.fen;
        EXPECT_TRUE(castling_squares == squares) << c.fen;
    }
    // KQkq letters without a rook on their wing are dropped, as ever.
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/R3K3 w KQkq - 0 1"));
    EXPECT_EQ(cur->castle_flags, CastleWhiteLong);
}

// Castling move text: the king's target or the king taking its rook, both
// read in either notation; written as the option says, and as the king
// taking its rook whenever the king moves less than two files.
TEST(Chess960, CastlingMoveText) {
    struct Case {
        const char* fen;
        const char* king_to;  // the text naming the king's target
        const char* rook;     // the text of the king taking its rook
        Square target;
        bool standard_text;  // written as king_to with the option off
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1h1", G1, true},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8a8", C8, true},
        {"rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", "b1g1", "b1h1", G1, true},
        // The king stays on g1: only the rook moves.
        {"k7/8/8/8/8/8/8/4R1KR w H - 0 1", "g1g1", "g1h1", G1, false},
        // King and rook swap.
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", "e1c1", "e1d1", C1, true},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "", "f1g1", G1, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup_position(c.fen)) << c.fen;
        const Square king = lsb(board.bb[WhiteKing + cur->turn]);
        const Move castling = make_move_code(king, c.target, FlagCastling);
        evaluate();
        ASSERT_TRUE(is_legal_move(castling)) << c.fen;
        EXPECT_EQ(text_to_move(c.rook), castling) << c.fen;
        if (*c.king_to) {
            EXPECT_EQ(text_to_move(c.king_to), castling) << c.fen;
        }
        char text[8];
        {
            OptionScope option(true);
            move_to_text(castling, text);
            EXPECT_STREQ(text, c.rook) << c.fen;
        }
        OptionScope option(false);
        move_to_text(castling, text);
        EXPECT_STREQ(text, c.standard_text ? c.king_to : c.rook) << c.fen;
    }
    // A king's step onto the castling target stays a step.
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/5K1R w H - 0 1"));
    EXPECT_EQ(text_to_move("f1g1"), make_move_code(F1, G1));
    EXPECT_EQ(text_to_move("f1h1"), make_move_code(F1, G1, FlagCastling));
}

// The rooks' files are part of the key while the rights last; standard
// chess keeps its keys.
TEST(Chess960, KeysTellCastlingRookFilesApart) {
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/4KRR1 w F - 0 1"));
    const u64 inner = cur->key;
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/4KRR1 w G - 0 1"));
    const u64 outer = cur->key;
    EXPECT_NE(inner, outer);
    // White's and Black's file terms do not cancel each other.
    ASSERT_TRUE(setup_position("4k1rr/8/8/8/8/8/8/4K1RR w Gg - 0 1"));
    const u64 both_inner = cur->key;
    ASSERT_TRUE(setup_position("4k1rr/8/8/8/8/8/8/4K1RR w Hh - 0 1"));
    EXPECT_NE(both_inner, cur->key);
    // Without the rights the files no longer matter.
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/4KRR1 w - - 0 1"));
    const u64 none = cur->key;
    ASSERT_TRUE(setup_position("4k3/8/8/8/8/8/8/4KRR1 w F - 0 1"));
    play_move(make_move_code(E1, E2));
    EXPECT_EQ(cur->key, none ^ Zobrist[WhiteKing][E1] ^ Zobrist[WhiteKing][E2] ^ ZobristSide);
    // The standard keys are as they always were.
    ASSERT_TRUE(setup_position(StartFen));
    u64 key = ZobristCastle[15];
    for (Square s = 0; s < 64; ++s) key ^= Zobrist[board.square[s]][s];
    EXPECT_EQ(cur->key, key);
}

// Make and undo of every kind of castling restore the board, and the
// position made is the one set up from its FEN: board, keys and sums.
TEST(Chess960, CastlingMakeAndUndoAreExact) {
    const char* fens[] = {
        "k7/8/8/8/8/8/8/4R1KR w H - 0 1",    // the king stays on g1
        "4k3/8/8/8/8/8/8/5KR1 w G - 0 1",    // king and rook swap
        "4k3/8/8/8/8/8/8/R1K4R w HA - 0 1",  // the king stays on c1, or goes to g1
        "2r1k3/8/8/8/8/8/8/4K3 b c - 0 1",   // the king lands on its rook's square
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    };
    for (const char* fen : fens) {
        ASSERT_TRUE(setup_position(fen)) << fen;
        evaluate();
        std::vector<Move> found;
        for_side_to_move([&]<int Me>() {
            for_each_legal_move<Me>([&](Move m) {
                if (is_castling(m)) found.push_back(m);
            });
        });
        ASSERT_FALSE(found.empty()) << fen;
        for (Move m : found) {
            ASSERT_TRUE(setup_position(fen));
            const Board before = board;
            const u64 key = cur->key;
            play_move(m);
            char text[160];
            position_to_fen(text, sizeof(text));
            const PlyState made = *cur;
            const Board after = board;
            take_back(m);
            EXPECT_EQ(std::memcmp(&before, &board, sizeof(Board)), 0) << fen;
            EXPECT_EQ(cur->key, key) << fen;
            ASSERT_TRUE(setup_position(text)) << text;
            EXPECT_EQ(std::memcmp(&after, &board, sizeof(Board)), 0) << text;
            EXPECT_EQ(cur->key, made.key) << text;
            EXPECT_EQ(cur->pawn_key, made.pawn_key) << text;
            EXPECT_EQ(cur->pst, made.pst) << text;
            EXPECT_EQ(cur->castle_flags, made.castle_flags) << text;
            EXPECT_EQ(made.ply50, 0) << text;
        }
    }
}

// Through the binary, as a GUI drives it: the option, refusals, castling
// in the position command and in the bestmove, and the FEN of d.
TEST(Chess960, OptionThroughTheEngine) {
    struct Case {
        bool on;
        const char* position;
        const char* searchmoves;  // the castling, in the notation the option gives
        const char* fen_after;    // d after the position with the castling played
    } cases[] = {
        {true, "fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1",
         "Fen: r3k2r/8/8/8/8/8/8/R4RK1 b kq -"},
        {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1",
         "Fen: r3k2r/8/8/8/8/8/8/R4RK1 b kq -"},
        {true, "fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1b1",
         "Fen: 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 b gb -"},
        {false, "fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1c1",
         "Fen: 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 b kq -"},
        // The king stays: written as the king taking its rook in both.
        {false, "fen 4k3/pppppppp/8/8/8/8/PPPPPPPP/4R1KR w K - 0 1", "g1h1",
         "Fen: 4k3/pppppppp/8/8/8/8/PPPPPPPP/4RRK1 b - -"},
    };
    for (const Case& c : cases) {
        const std::string position = std::string("position ") + c.position;
        const EngineRun run = run_engine(
            std::string("setoption name Threads value 1\nsetoption name UCI_Chess960 value ") +
            (c.on ? "true" : "false") + "\n" + position + " moves " + c.searchmoves + "\nd\n" +
            position + "\ngo depth 3 searchmoves " + c.searchmoves + "\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(count_lines_starting(run.output, "info string"), 0) << run.output;
        EXPECT_NE(run.output.find(c.fen_after), std::string::npos) << c.fen_after << run.output;
        EXPECT_EQ(line_starting(run.output, "bestmove "),
                  std::string("bestmove ") + c.searchmoves +
                      line_starting(run.output, "bestmove ").substr(13))
            << run.output;
    }
    const EngineRun refused = run_engine(
        "position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HGhf - 2 9\n"
        "d\n");
    EXPECT_NE(
        refused.output.find("info string position refused: castling right G: no rook on g1\n"),
        std::string::npos)
        << refused.output;
}

}  // namespace
