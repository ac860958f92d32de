// The protocol as match drivers and analysis GUIs use it, through a live
// engine process: limits that combine, searches that wait for stop, one
// bestmove per go, mate scores on every line, the FEN's clock, input read
// during any search, and moves that never outlast the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/engine_process.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// How late an answer may arrive after the moment the engine owes it: the
// time the system takes to run the engine and this test again and to pass a
// line through the pipe. The time bounds below come from it, except the
// clock itself: a move within the clock is the engine's own promise and has
// no margin for the client. The sanitizer build runs the engine several
// times slower and looks at its clock further apart.
constexpr double Late = Sanitized ? 200 : 50;
// A search that its depth, node or mate limit ends answers within this, long
// before its 100-second clock or move time could end it (the plan for such a
// clock stops after about four seconds).
constexpr double EndedByItsLimit = 10 * Late;

// The score text ("cp 31", "mate 2") of a line with " score ".
std::string score_of(const std::string& line) {
    const std::size_t at = line.find(" score ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + 7;
    const std::size_t space = line.find(' ', start);
    const std::size_t end = line.find(' ', space + 1);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string last_line_starting(const std::vector<std::string>& lines, const std::string& prefix,
                               const std::string& containing = "") {
    std::string last;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0 && l.find(containing) != std::string::npos) last = l;
    return last;
}

// Starts a session and waits until the engine is ready.
void start(EngineSession& e) {
    e.send("uci");
    ASSERT_NE(e.wait_for("uciok", 10000), "");
}

const char* const TwoRookMate = "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1";  // mate in 2
const char* const SingleMove = "7k/8/8/8/8/8/1q6/K7 w - - 0 1";     // only Kxb2
const char* const Checkmated = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
const char* const Stalemated = "7k/5Q2/8/8/8/8/8/6K1 b - - 0 1";

// Every limit of a go applies together, whatever the order of the words: the
// first one reached ends the search.
TEST(UciClient, LimitsCombineInAnyOrder) {
    struct Case {
        const char* position;
        const char* go;
        double within_ms;     // bestmove arrives within this time after go
        const char* deepest;  // an info line that must appear ("" for none)
        const char* beyond;   // an info line that must not appear
    } cases[] = {
        // The clock ends a search that asks for depth 40.
        {"startpos", "go wtime 200 btime 200 depth 40", 200, "", "info depth 40"},
        {"startpos", "go depth 40 wtime 200 btime 200", 200, "", "info depth 40"},
        {"startpos moves e2e4", "go wtime 100000 btime 200 depth 40", 200, "", "info depth 40"},
        {"startpos", "go movetime 150 depth 40", 150 + Late, "", "info depth 40"},
        {"startpos", "go depth 40 movetime 150", 150 + Late, "", "info depth 40"},
        {"startpos", "go nodes 300000000 wtime 300 btime 300", 300, "", "info depth 40"},
        // A move time longer than the clock allows gives way to the clock.
        {"startpos", "go wtime 200 btime 200 movetime 5000", 200, "", "info depth 40"},
        {"startpos", "go movetime 5000 wtime 200 btime 200", 200, "", "info depth 40"},
        {"startpos moves e2e4", "go btime 200 wtime 100000 movetime 5000", 200, "",
         "info depth 40"},
        // The depth, node and mate limits end a search with a long clock.
        {"startpos", "go depth 3 wtime 100000 btime 100000", EndedByItsLimit, "info depth 3",
         "info depth 4"},
        {"startpos", "go wtime 100000 btime 100000 depth 3", EndedByItsLimit, "info depth 3",
         "info depth 4"},
        {"startpos", "go movetime 100000 depth 2", EndedByItsLimit, "info depth 2", "info depth 3"},
        {"startpos", "go nodes 3000 movetime 100000", EndedByItsLimit, "info depth 1",
         "info depth 12"},
        {"fen 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", "go mate 2 wtime 100000 btime 100000",
         EndedByItsLimit, "info depth 2", "info depth 4"},
        {"fen 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", "go wtime 100000 btime 100000 mate 2",
         EndedByItsLimit, "info depth 2", "info depth 4"},
    };
    for (const Case& c : cases) {
        EngineSession e;
        start(e);
        e.send(std::string("position ") + c.position);
        e.send("isready");
        ASSERT_NE(e.wait_for("readyok", 5000), "");
        double took = 0;
        e.send(c.go);
        const std::string best = e.wait_for("bestmove ", 20000, &took);
        ASSERT_NE(best, "") << c.go;
        EXPECT_LT(took, c.within_ms) << c.go;
        EXPECT_NE(best, "bestmove (none)") << c.go;
        if (*c.deepest) {
            EXPECT_GE(e.find(c.deepest), 0) << c.go << "\n" << e.transcript();
        }
        EXPECT_LT(e.find(c.beyond), 0) << c.go << "\n" << e.transcript();
        e.send("isready");
        ASSERT_NE(e.wait_for("readyok", 5000), "");
        EXPECT_EQ(e.count("bestmove "), 1) << c.go;
    }
    // The node limit is kept close to: a few check intervals at most.
    EngineSession e;
    start(e);
    e.send("position startpos");
    e.send("go nodes 3000 movetime 100000");
    ASSERT_NE(e.wait_for("bestmove ", 20000), "");
    const unsigned long long nodes = nodes_of(closing_line(e.transcript()));
    EXPECT_GE(nodes, 2900u);  // the shared counter is added to every 16 nodes
    EXPECT_LT(nodes, 6000u);
}

// go infinite and go ponder write their bestmove only after stop (or
// ponderhit, then the normal end), also when their search ends early: on its
// depth, nodes or mate limit, a single legal move, or no legal move at all.
TEST(UciClient, InfiniteAndPonderWaitForStop) {
    struct Case {
        const char* position;
        const char* go;
        const char* meanwhile;  // sent while waiting, "" for nothing
        const char* release;    // stop or ponderhit
        const char* best;       // expected beginning of the bestmove line
    } cases[] = {
        {"startpos", "go infinite depth 2", "", "stop", "bestmove "},
        {"startpos", "go depth 2 infinite", "", "stop", "bestmove "},
        {"startpos", "go infinite nodes 2000", "", "stop", "bestmove "},
        {"fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go infinite mate 1", "", "stop",
         "bestmove a1a8"},
        {"fen 7k/8/8/8/8/8/1q6/K7 w - - 0 1", "go infinite depth 3", "", "stop", "bestmove a1b2"},
        {"fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "go infinite", "", "stop", "bestmove (none)"},
        {"fen 7k/5Q2/8/8/8/8/8/6K1 b - - 0 1", "go infinite", "", "stop", "bestmove (none)"},
        {"startpos moves e2e4 e7e5", "go ponder wtime 1000 btime 1000 depth 2", "", "ponderhit",
         "bestmove "},
        {"startpos moves e2e4 e7e5", "go ponder depth 2", "", "ponderhit", "bestmove "},
        {"fen 7k/8/8/8/8/8/1q6/K7 w - - 0 1", "go ponder wtime 100000 btime 100000", "",
         "ponderhit", "bestmove a1b2"},
        {"fen 7k/5Q2/8/8/8/8/8/6K1 b - - 0 1", "go ponder wtime 1000 btime 1000", "", "ponderhit",
         "bestmove (none)"},
        // A MultiPV change takes effect from the next go: the analysis goes
        // on and owes its bestmove to the stop.
        {"startpos", "go infinite", "setoption name MultiPV value 2", "stop", "bestmove "},
        {"startpos", "go infinite depth 2", "setoption name MultiPV value 2", "stop", "bestmove "},
        {"startpos moves e2e4", "go ponder wtime 5000 btime 5000", "setoption name MultiPV value 2",
         "ponderhit", "bestmove "},
    };
    for (const Case& c : cases) {
        EngineSession e;
        start(e);
        e.send(std::string("position ") + c.position);
        e.send(c.go);
        e.send("isready");
        ASSERT_NE(e.wait_for("readyok", 5000), "") << c.go;
        if (*c.meanwhile) e.send(c.meanwhile);
        // Time for the early endings to happen; then the engine must still
        // be silent about its move and answering.
        e.listen(300);
        e.send("isready");
        ASSERT_NE(e.wait_for("readyok", 5000), "") << c.go;
        EXPECT_EQ(e.count("bestmove"), 0) << c.go << "\n" << e.transcript();
        const std::size_t released = e.lines().size();
        e.send(c.release);
        const std::string best = e.wait_for("bestmove", 10000);
        EXPECT_EQ(best.rfind(c.best, 0), 0u) << c.go << ": " << best;
        e.send("isready");
        ASSERT_NE(e.wait_for("readyok", 5000), "") << c.go;
        EXPECT_EQ(e.count("bestmove"), 1) << c.go << "\n" << e.transcript();
        EXPECT_GE(e.find("bestmove", released), int(released)) << c.go;
        // Its closing line comes right before the bestmove.
        const int at = e.find("bestmove", released);
        ASSERT_GT(at, 0);
        EXPECT_TRUE(is_closing_line(e.lines()[at - 1])) << c.go << "\n" << e.transcript();
        if (*c.meanwhile) {
            // The next go searches the new number of lines.
            e.send("go depth 3");
            ASSERT_NE(e.wait_for("bestmove", 10000), "");
            EXPECT_GE(e.find("info multipv 2 ", std::size_t(at)), 0) << e.transcript();
        }
    }
    // After ponderhit a running ponder search ends by the clock, without stop.
    EngineSession e;
    start(e);
    e.send("position startpos moves e2e4");
    e.send("go ponder wtime 2000 btime 2000");
    e.listen(200);
    EXPECT_EQ(e.count("bestmove"), 0);
    e.send("ponderhit");
    EXPECT_NE(e.wait_for("bestmove ", 2000), "") << e.transcript();
}

// Whatever replaces a search that ended by itself and still owes its
// bestmove writes that bestmove first: exactly one per go, for the position
// the search was given.
TEST(UciClient, EveryGoGetsItsBestmove) {
    struct Held {
        const char* position;
        const char* go;
        const char* best;
    } held[] = {
        {Stalemated, "go infinite", "bestmove (none)"},
        {Checkmated, "go ponder wtime 1000 btime 1000", "bestmove (none)"},
        {SingleMove, "go infinite depth 2", "bestmove a1b2"},
    };
    struct Replacement {
        const char* line;
        const char* effect;  // a line the command writes after the owed bestmove
        int gos;             // go commands in the session after this one
    } replacements[] = {
        {"ucinewgame", "", 0},
        {"uci", "id name", 0},
        {"position startpos", "", 0},
        {"go depth 1", "", 1},
        {"setoption name Hash value 2", "", 0},
        {"setoption name Clear Hash", "", 0},
        {"setoption name Threads value 2", "", 0},
        {"setoption name Large memory pages value false", "", 0},
        {"bench 1", "Total time", 0},
        {"epd 1", "", 0},  // with or without an op.epd, the owed bestmove comes first
    };
    for (const Held& h : held) {
        for (const Replacement& r : replacements) {
            EngineSession e;
            e.send("setoption name Threads value 1");  // so that Threads 2 is a change
            start(e);
            e.send(std::string("position fen ") + h.position);
            e.send(h.go);
            e.listen(150);
            e.send("isready");
            ASSERT_NE(e.wait_for("readyok", 5000), "");
            ASSERT_EQ(e.count("bestmove"), 0) << h.go << "\n" << e.transcript();
            const std::size_t before = e.lines().size();
            e.send(r.line);
            e.send("isready");
            ASSERT_NE(e.wait_for("readyok", 20000), "") << r.line;
            const int first = e.find("bestmove", before);
            ASSERT_GE(first, 0) << h.go << " / " << r.line << "\n" << e.transcript();
            EXPECT_EQ(e.lines()[first].rfind(h.best, 0), 0u) << r.line << ": " << e.lines()[first];
            if (*r.effect) {
                EXPECT_GT(e.find(r.effect, before), first) << r.line;
            }
            EXPECT_EQ(e.count("bestmove"), 1 + r.gos) << h.go << " / " << r.line;
            // Nothing is owed any more: a stop writes no second bestmove.
            e.send("stop");
            e.send("isready");
            ASSERT_NE(e.wait_for("readyok", 5000), "");
            EXPECT_EQ(e.count("bestmove"), 1 + r.gos) << h.go << " / " << r.line;
        }
    }
    // The end of input and quit also flush what is owed.
    for (const char* last : {"quit\n", ""}) {
        EngineRun run =
            run_engine(std::string("position fen ") + Stalemated + "\ngo infinite\n" + last);
        EXPECT_EQ(count_lines_starting(run.output, "bestmove (none)"), 1) << last;
    }
}

// The closing line before bestmove writes a mate score as "mate N", exactly
// as the info lines write the same value.
TEST(UciClient, ClosingLineWritesMateScores) {
    struct Case {
        const char* fen;
        const char* score;
    } cases[] = {
        {TwoRookMate, "mate 2"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "mate 1"},
        {"7k/8/8/8/8/8/R7/1R4K1 b - - 0 1", "mate -3"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "cp "},
    };
    for (const Case& c : cases) {
        EngineRun run = run_engine(std::string("position fen ") + c.fen + "\ngo depth 8\n");
        std::vector<std::string> lines;
        std::istringstream text(run.output);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        const std::string closing = closing_line(run.output);
        const std::string last_info = last_line_starting(lines, "info depth ", " score ");
        EXPECT_EQ(score_of(closing).rfind(c.score, 0), 0u) << c.fen << "\n" << run.output;
        EXPECT_EQ(score_of(closing), score_of(last_info)) << c.fen << "\n" << run.output;
    }
}

// The closing line counts every node searched, also those of PV nodes and
// quiescence, where a shallow search spends all of its time.
TEST(UciClient, ClosingLineCountsEveryNode) {
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "kqqqqqqq/qq6/8/8/8/8/QQ6/KQQQQQQQ w - - 0 1",
    };
    for (const char* fen : fens)
        for (const char* go : {"go depth 1", "go depth 2"}) {
            EngineRun run = run_engine(std::string("position fen ") + fen + "\n" + go + "\n");
            const std::string closing = closing_line(run.output);
            ASSERT_NE(closing, "") << fen << "\n" << run.output;
            EXPECT_GT(nodes_of(closing), 0u) << fen << " " << go << "\n" << run.output;
        }
}

// The FEN's half-move clock is the position's fifty-move counter: d shows it,
// moves count on from it, and the fifty-move rule sees it.
TEST(UciClient, FenClockCounts) {
    struct Case {
        const char* position;
        const char* fen_line;
    } cases[] = {
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - - 57 80", "Fen: 4k3/8/8/8/8/8/8/KQ6 w - - 57"},
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - -", "Fen: 4k3/8/8/8/8/8/8/KQ6 w - - 0"},
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - - x 80", "Fen: 4k3/8/8/8/8/8/8/KQ6 w - - 0"},
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - - 999 80", "Fen: 4k3/8/8/8/8/8/8/KQ6 w - - 255"},
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - - 98 80 moves b1b2 e8d8",
         "Fen: 3k4/8/8/8/8/8/1Q6/K7 w - - 100"},
        {"fen 4k3/8/8/8/8/8/8/KQ6 w - - 98 80 moves b1e4 e8d8",
         "Fen: 3k4/8/8/8/4Q3/8/8/K7 w - - 100"},
    };
    for (const Case& c : cases) {
        EngineRun run = run_engine(std::string("position ") + c.position + "\nd\n");
        EXPECT_EQ(line_starting(run.output, "Fen: "), c.fen_line) << c.position;
    }
    // A queen up with 99 reversible plies behind: every move reaches the
    // fifty-move rule (no capture or pawn move exists), so the game is drawn.
    struct Score {
        const char* fen;
        bool drawn;
    } scores[] = {
        {"7k/8/8/8/8/8/8/KQ6 w - - 99 1", true},
        {"7k/8/8/8/8/8/8/KQ6 w - - 0 1", false},
        {"7k/8/8/8/8/8/8/KQ6 w - - 200 1", true},
    };
    for (const Score& s : scores) {
        EngineRun run = run_engine(std::string("position fen ") + s.fen + "\ngo depth 6\n");
        const std::string closing = closing_line(run.output);
        if (s.drawn)
            EXPECT_EQ(score_of(closing), "cp 0") << s.fen << "\n" << run.output;
        else
            EXPECT_NE(score_of(closing), "cp 0") << s.fen << "\n" << run.output;
    }
    // A large clock with a short move list: the draw test walks back only as
    // far as the game's keys reach (the sanitizer build checks the bounds).
    EngineRun long_clock = run_engine(
        "position fen 7k/8/8/8/8/8/8/KQ6 w - - 90 1 moves b1b2 h8g8 b2b1 g8h8 b1b2\n"
        "go depth 8\n");
    EXPECT_EQ(count_lines_starting(long_clock.output, "bestmove "), 1);
}

// Analysis always listens: isready and stop are answered promptly while
// MultiPV lines are searched in positions crowded with queens.
TEST(UciClient, AnalysisAnswersAtOnce) {
    struct Case {
        const char* fen;
        int multipv;
    } cases[] = {
        {"qqqqqqqk/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQQQQK w - - 0 1", 3},
        {"qqqqqqqk/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQQQQK w - - 0 1", 1},
        {"kqqqqqqq/qq6/8/8/8/8/QQ6/KQQQQQQQ w - - 0 1", 3},
    };
    for (const Case& c : cases) {
        EngineSession e;
        start(e);
        e.send("setoption name MultiPV value " + std::to_string(c.multipv));
        e.send(std::string("position fen ") + c.fen);
        e.send("go infinite");
        double worst = 0;
        for (int i = 0; i < 5; ++i) {
            e.listen(100);
            double took = 0;
            e.send("isready");
            ASSERT_NE(e.wait_for("readyok", 10000, &took), "") << c.fen;
            if (took > worst) worst = took;
        }
        EXPECT_LT(worst, Late) << c.fen << " multipv " << c.multipv;
        double took = 0;
        e.send("stop");
        ASSERT_NE(e.wait_for("bestmove ", 10000, &took), "");
        EXPECT_LT(took, Late) << c.fen << " multipv " << c.multipv;
    }
}

// No move outlasts a short clock: from the go to the bestmove the engine
// takes less than the time left, with no margin for the client. One process
// searches: what is judged is how often the tree looks at the clock, and a
// child per core would only compete for the processors with the other tests
// (the parallel stress script judges the lateness of parallel searches).
TEST(UciClient, ShortClocksAreKept) {
    const char* const positions[] = {
        "startpos",
        "fen r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "fen qqqqqqqk/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQQQQK w - - 0 1",
    };
    const int clocks[] = {15, 30, 60};
    EngineSession e;
    start(e);
    e.send("setoption name Threads value 1");
    for (const char* position : positions) {
        for (int clock : clocks) {
            e.send("ucinewgame");
            e.send(std::string("position ") + position);
            e.send("isready");
            ASSERT_NE(e.wait_for("readyok", 5000), "");
            double took = 0;
            e.send("go wtime " + std::to_string(clock) + " btime " + std::to_string(clock) +
                   " winc 10 binc 10");
            ASSERT_NE(e.wait_for("bestmove ", 5000, &took), "");
            EXPECT_LT(took, clock) << position << " clock " << clock;
        }
    }
}

}  // namespace
