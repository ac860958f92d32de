// What match runners record from the engine's lines, through the real
// binary: every principal variation replayed from the game is legal and
// stops where the game ends by its rules (checkmate, stalemate, the
// fifty-move rule, the third occurrence of a position, counting the moves
// played before the search); the ponder move never follows a move that ends
// the game; the closing line before bestmove repeats the depth, selective
// depth, score and bound of the line it reports; and searchmoves keeps the
// under-promotions that the search's generators never make.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/legal_moves.h"
#include "board/position.h"
#include "engine/position.h"
#include "eval/eval.h"
#include "tests/engine_process.h"
#include "tests/support.h"

namespace {

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (!part.empty()) out.push_back(part);
    return out;
}

// The words after " pv " of an info line.
std::vector<std::string> pv_of(const std::string& line) {
    const std::size_t at = line.find(" pv ");
    return at == std::string::npos ? std::vector<std::string>{} : split(line.substr(at + 4), ' ');
}

// The game as the rules see it, kept beside the engine's board: what
// occurred before (the pieces, the side to move, castling and en passant
// rights, independent of the engine's keys) and the plies since the last
// capture or pawn move.
struct Game {
    std::map<std::string, int> seen;
    int reversible = 0;

    static std::string identity() {
        std::string id(reinterpret_cast<const char*>(board.square), 64);
        id += char(cur->turn);
        id += char(cur->castle_flags);
        id += char(cur->ep_square);
        return id;
    }

    // Sets up "position <text>" in this process, the game's moves included.
    // The text is split at " moves " so that each move is counted here.
    void start(const std::string& position, int fen_clock) {
        const std::size_t at = position.find(" moves ");
        position_command(("position " + position.substr(0, at)).c_str());
        reversible = fen_clock;
        ++seen[identity()];
        if (at != std::string::npos)
            for (const std::string& m : split(position.substr(at + 7), ' ')) play(m);
    }

    // Plays a move; false when it is not legal here.
    bool play(const std::string& text) {
        evaluate();
        const Move m = text_to_move(text.c_str());
        if (!is_legal_move(m)) return false;
        const bool resets = board.square[move_from(m)] <= BlackPawn || board.square[move_to(m)] ||
                            (m & FlagEnPassant);
        play_move(m);
        reversible = resets ? 0 : reversible + 1;
        ++seen[identity()];
        return true;
    }

    // How the game stands: "" while it goes on, else how it ended.
    std::string over() {
        evaluate();
        if (!has_legal_move()) {
            const int me = cur->turn;
            return cur->att[me ^ 1] & board.bb[WhiteKing + me] ? "mate" : "stalemate";
        }
        if (reversible >= 100) return "fifty";
        if (seen[identity()] >= 3) return "threefold";
        return "";
    }
};

int fen_clock(const std::string& position) {
    const std::vector<std::string> words = split(position.substr(0, position.find(" moves ")), ' ');
    return words.size() >= 6 && words[0] == "fen" ? std::stoi(words[5]) : 0;
}

struct Replay {
    std::string error;  // "" when the line is legal and ends no later than the game
    std::string end;    // how the game stands after the line's last move
};

// Replays a PV from the game's position: each move legal, none played after
// the game has ended.
Replay replay(const std::string& position, const std::vector<std::string>& pv) {
    Game game;
    game.start(position, fen_clock(position));
    Replay r;
    for (std::size_t i = 0; i < pv.size(); ++i) {
        const std::string before = game.over();
        if (!before.empty()) {
            r.error = "move " + std::to_string(i + 1) + " " + pv[i] + " after " + before;
            return r;
        }
        if (!game.play(pv[i])) {
            r.error = "illegal move " + std::to_string(i + 1) + " " + pv[i];
            return r;
        }
    }
    r.end = game.over();
    return r;
}

std::string run(const std::string& position, const std::string& go, const std::string& options) {
    return run_engine("setoption name Threads value 1\n" + options + "position " + position + "\n" +
                      go + "\nisready\n")
        .output;
}

}  // namespace

// Each way a game ends, reached at the root, by the first move of the line
// or by a later one.
TEST(MatchOutput, PvEndsWhereTheGameEnds) {
    // White's king shuttles between g1 and h1 behind a blocked h-pawn; Black's
    // king has the whole board. On h1 White's only legal move is Kg1.
    const std::string shuttle = "fen k7/8/8/8/8/7p/7P/6K1 b - - 0 1 moves a8b8 g1h1 b8a8";
    const std::string again = " h1g1 a8b8 g1h1 b8a8";
    struct Case {
        std::string name, position, go;
        const char* end;      // how the last line ends: "" for any, "root" for no line at all
        std::size_t longest;  // most moves a line may have (0: any)
        int ponder;           // the bestmove has a ponder move: 1, 0, or -1 for either
    } cases[] = {
        {"mate in two", "fen 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", "go depth 8", "mate", 3, 1},
        {"stalemate by the only legal move", "fen 7k/7P/6PP/8/8/8/P7/Kr6 w - - 0 1", "go depth 8",
         "stalemate", 1, 0},
        {"the first move reaches the fifty-move rule", "fen k7/8/8/8/8/7p/7P/6K1 w - - 99 1",
         "go depth 8", "fifty", 1, 0},
        {"a later move reaches the fifty-move rule", "fen k7/8/8/8/8/7p/7P/6K1 w - - 97 1",
         "go depth 8", "", 3, 1},
        {"the fifty-move rule before the search", "fen k7/8/8/8/8/7p/7P/6K1 w - - 100 1",
         "go depth 8", "root", 0, 0},
        {"the third occurrence through the game's moves", shuttle + again, "go depth 8",
         "threefold", 1, 0},
        {"the third occurrence before the search", shuttle + again + again, "go depth 8", "root", 0,
         0},
        {"repetitions on the line itself", shuttle + " h1g1 a8b8 g1h1", "go depth 10", "", 0, -1},
        {"a line that runs on", "startpos moves e2e4 e7e5 g1f3", "go depth 9", "", 0, 1},
    };
    for (const Case& c : cases) {
        const std::string out = run(c.position, c.go, "");
        const std::string what = c.name + "\n" + out;
        const std::string best = line_starting(out, "bestmove ");
        ASSERT_NE(best, "") << what;
        EXPECT_NE(best, "bestmove (none)") << what;
        std::string last_end = "root";
        int lines = 0;
        for (const std::string& line : split(out, '\n')) {
            if (line.find(" score ") == std::string::npos || is_closing_line(line)) continue;
            const std::vector<std::string> pv = pv_of(line);
            if (pv.empty()) continue;
            ++lines;
            const Replay r = replay(c.position, pv);
            EXPECT_EQ(r.error, "") << line << "\n" << what;
            if (c.longest) {
                EXPECT_LE(pv.size(), c.longest) << line << "\n" << what;
            }
            last_end = r.end;
        }
        if (std::string(c.end) == "root") {
            EXPECT_EQ(lines, 0) << what;
        } else {
            EXPECT_GT(lines, 0) << what;
            if (*c.end) {
                EXPECT_EQ(last_end, c.end) << what;
            }
        }
        const bool has_ponder = best.find(" ponder ") != std::string::npos;
        if (c.ponder >= 0) {
            EXPECT_EQ(has_ponder, c.ponder == 1) << what;
        }
        // A ponder move is the reply the line shows, and legal after the best move.
        if (has_ponder) {
            const std::vector<std::string> words = split(best, ' ');
            ASSERT_EQ(words.size(), 4u) << what;
            EXPECT_EQ(replay(c.position, {words[1], words[3]}).error, "") << what;
        }
    }
}

// MultiPV lines end with the game as the single line does.
TEST(MatchOutput, MultiPvLinesEndWhereTheGameEnds) {
    const std::string position =
        "fen k7/8/8/8/8/7p/7P/6K1 b - - 0 1 moves a8b8 g1h1 b8a8 h1g1 a8b8 g1h1";
    const std::string out = run(position, "go depth 9", "setoption name MultiPV value 3\n");
    int lines = 0;
    for (const std::string& line : split(out, '\n')) {
        if (line.rfind("info multipv ", 0) != 0) continue;
        ++lines;
        EXPECT_EQ(replay(position, pv_of(line)).error, "") << line << "\n" << out;
        // b8a8 brings the position before Kh1 back a third time.
        if (!pv_of(line).empty() && pv_of(line)[0] == "b8a8") {
            EXPECT_EQ(pv_of(line).size(), 1u) << line;
        }
    }
    EXPECT_GT(lines, 0) << out;
}

// The closing line names the depth, selective depth and bound of the line
// whose score it repeats: the last line that gave a new best score (an
// upper bound never does: it is the first move failing low, and the best
// score stays). Stopping right after lines with a lower bound shows the
// bound carried over.
TEST(MatchOutput, ClosingLineCarriesDepthAndBound) {
    const std::string position =
        "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8";
    // The fields the closing line repeats, from an iteration line.
    auto fields = [](const std::string& line) {
        std::string depth, seldepth, score, bound = "exact";
        const std::vector<std::string> w = split(line, ' ');
        for (std::size_t i = 0; i + 1 < w.size(); ++i) {
            if (w[i] == "depth") depth = w[i + 1];
            if (w[i] == "seldepth") seldepth = w[i + 1];
            if (w[i] == "score") score = w[i + 1] + " " + w[i + 2];
            if (w[i] == "lowerbound" || w[i] == "upperbound") bound = w[i];
            if (w[i] == "pv") break;
        }
        if (!w.empty() && (w.back() == "lowerbound" || w.back() == "upperbound")) bound = w.back();
        return depth + " " + seldepth + " " + score + " " + bound;
    };
    auto check = [&](const std::string& out, const std::string& what) {
        std::string reported;
        for (const std::string& line : split(out, '\n'))
            if (line.find(" pv ") != std::string::npos &&
                line.find("upperbound") == std::string::npos)
                reported = fields(line);
        const std::string closing = closing_line(out);
        ASSERT_NE(closing, "") << what << "\n" << out;
        EXPECT_EQ(closing.rfind("info depth ", 0), 0u) << what << "\n" << out;
        EXPECT_EQ(fields(closing), reported) << what << "\n" << out;
    };
    const std::string full = run(position, "go depth 16", "");
    check(full, "go depth 16");
    // Node counts of the lines with a lower bound, and a search stopped by a
    // node limit just after each.
    std::vector<unsigned long long> after_fail_high;
    for (const std::string& line : split(full, '\n'))
        if (line.find(" lowerbound ") != std::string::npos &&
            line.find(" pv ") != std::string::npos)
            after_fail_high.push_back(nodes_of(line) + 64);
    ASSERT_FALSE(after_fail_high.empty()) << full;
    int ended_on_bound = 0;
    for (unsigned long long n : after_fail_high) {
        const std::string out = run(position, "go nodes " + std::to_string(n), "");
        check(out, "go nodes " + std::to_string(n));
        ended_on_bound += closing_line(out).find(" lowerbound") != std::string::npos;
    }
    EXPECT_GT(ended_on_bound, 0) << "no search stopped on a lower bound";
    // Before any iteration has reported, the closing line has no depth.
    const std::string idle = run_engine("stop\n").output;
    EXPECT_EQ(closing_line(idle), "info nodes 0 score cp 0") << idle;
}

// A named under-promotion is searched at the root and answered, though the
// generators never make it: rook and bishop promotions, and a knight
// promotion that gives no check, for both colours (the bishop's code
// follows its square's colour: d8 is dark, d1 light).
TEST(MatchOutput, SearchmovesKeepsUnderPromotions) {
    struct Case {
        const char* fen;
        const char* moves;
        const char* best;
    } cases[] = {
        {"8/3P4/8/8/8/8/k7/2K5 w - - 0 1", "d7d8r", "d7d8r"},
        {"8/3P4/8/8/8/8/k7/2K5 w - - 0 1", "d7d8b", "d7d8b"},
        {"8/3P4/8/8/8/8/k7/2K5 w - - 0 1", "d7d8n", "d7d8n"},
        {"2k5/K7/8/8/8/8/3p4/8 b - - 0 1", "d2d1r", "d2d1r"},
        {"2k5/K7/8/8/8/8/3p4/8 b - - 0 1", "d2d1b", "d2d1b"},
        {"2k5/K7/8/8/8/8/3p4/8 b - - 0 1", "d2d1n", "d2d1n"},
        // The queen promotion is best of those named.
        {"8/3P4/8/8/8/8/k7/2K5 w - - 0 1", "d7d8n d7d8b d7d8q d7d8r", "d7d8q"},
        // Named twice, searched once; an illegal name is left out.
        {"8/3P4/8/8/8/8/k7/2K5 w - - 0 1", "d7d8r d7d8r d7d6", "d7d8r"},
    };
    for (const Case& c : cases) {
        const std::string out =
            run(std::string("fen ") + c.fen, std::string("go depth 5 searchmoves ") + c.moves, "");
        const std::vector<std::string> best = split(line_starting(out, "bestmove "), ' ');
        ASSERT_GE(best.size(), 2u) << c.moves << "\n" << out;
        EXPECT_EQ(best[1], c.best) << c.moves << "\n" << out;
    }
}

namespace {

// The number after " <field> " in an info line, -1 when it has none.
long long field_of(const std::string& line, const std::string& field) {
    const std::size_t at = line.find(" " + field + " ");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + field.size() + 2));
}

}  // namespace

// Every line with a score, of the iterations, of MultiPV and the closing
// one, gives the milliseconds since go and the table's fill in per mille;
// nps is the nodes over that time, and the time never runs backwards.
TEST(MatchOutput, ScoreLinesCarryTimeAndHashfull) {
    for (const char* options : {"", "setoption name MultiPV value 3\n"}) {
        const std::string out = run("startpos moves e2e4 c7c5", "go depth 14",
                                    std::string(options) + "setoption name Hash value 1\n");
        SCOPED_TRACE(out);
        long long last_time = 0, last_hashfull = 0;
        int lines = 0, closing = 0;
        for (const std::string& line : split(out, '\n')) {
            if (line.find(" score ") == std::string::npos) continue;
            ++lines;
            closing += is_closing_line(line);
            const long long time = field_of(line, "time"), hashfull = field_of(line, "hashfull");
            EXPECT_GE(time, last_time) << line;
            EXPECT_GE(hashfull, 0) << line;
            EXPECT_LE(hashfull, 1000) << line;
            if (!is_closing_line(line) && time > 0) {
                EXPECT_EQ(field_of(line, "nps"), field_of(line, "nodes") * 1000 / time) << line;
            }
            last_time = time;
            last_hashfull = hashfull;
        }
        EXPECT_GT(lines, 5);
        EXPECT_EQ(closing, 1);
        // Depth 14 fills much of a 1 MB table (65536 entries).
        EXPECT_GT(last_hashfull, 100);
        if (*options) {
            EXPECT_GT(count_lines_starting(out, "info multipv 3 "), 0);
        }
    }
}
