// The engine plays: time plan, stop rules, and whole go commands through the
// real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine/go.h"
#include "engine/position.h"
#include "engine/time_control.h"
#include "engine/uci.h"
#include "tests/engine_process.h"
#include "tests/proc_info.h"
#include "tests/support.h"

namespace {

TEST(TimePlan, ClockExamples) {
    search_options.ponder = false;
    struct Case {
        int time, inc, movestogo, ply50, hard, target;
    } cases[] = {
        {60000, 0, 0, 0, 19666, 2440},    // 59000 ms after the reserve, 29 moves
        {500, 0, 0, 0, 83, 9},            // half kept back: 250 ms, per move 8
        {60000, 0, 1, 0, 59000, 59000},   // one move to go: all of the reserved time
        {60000, 0, 40, 0, 19666, 2440},   // a long movestogo is limited to 29 moves
        {60000, 0, 0, 60, 19666, 1444},   // ply50 60 plans 49 moves
        {60000, 0, 0, 90, 19666, 2082},   // ply50 90 plans 34 moves
        {60000, 0, 0, 100, 19666, 2440},  // ply50 100 plans 29 moves
        {60000, 0, 0, 200, 19666, 2440},  // from ply50 100 on the plan stays at 29 moves
        {0, 0, 0, 0, 0, 0},
        {1000, 2000000000, 0, 0, 500, 500},  // a huge increment does not wrap
        // A negative increment counts as none; a huge one wrapped the hard
        // limit round to hours.
        {60000, -1000000000, 0, 60, 19666, 1444},
    };
    for (const Case& c : cases) {
        const TimePlan plan = plan_time(c.time, c.inc, c.movestogo, c.ply50);
        EXPECT_EQ(plan.hard_limit, c.hard) << c.time << " " << c.movestogo << " " << c.ply50;
        EXPECT_EQ(plan.target_time, c.target) << c.time << " " << c.movestogo << " " << c.ply50;
    }
    search_options.ponder = true;
    EXPECT_EQ(plan_time(60000, 0, 0, 0).target_time, 2928);
    search_options.ponder = false;
}

// The go words as a request: every limit, the clock of each colour, the
// searchmoves list and the words it leaves out, and what the time plan makes
// of the request for the side to move.
TEST(GoWords, ParseAndPlan) {
    search_options.ponder = false;
    ASSERT_TRUE(setup_position(StartFen));
    struct Case {
        const char* line;
        int depth_limit, mate_limit;
        unsigned long long node_limit;
        bool bounded, clock_given, untimed_plan, movetime_plan;
        int hard_limit;
    } cases[] = {
        {"go", 128, 0, 0, false, false, true, false, 0},
        {"go depth 5", 12, 0, 0, true, false, true, false, 0},
        {"go depth +3", 8, 0, 0, true, false, true, false, 0},
        {"go depth 0", 4, 0, 0, true, false, true, false, 0},             // depth 1 at least
        {"go depth 99", 128, 0, 0, true, false, true, false, 0},          // no limit, but bounded
        {"go mate 40 depth 30", 62, 32, 0, true, false, true, false, 0},  // mate in 32 at most
        {"go mate 2 depth 30", 8, 2, 0, true, false, true, false, 0},     // the smaller limit
        {"go nodes 0", 128, 0, 1, true, false, true, false, 0},
        {"go nodes 99999999999999", 128, 0, 1000000000, true, false, true, false, 0},
        // White's clock for White to move; the other colour's is not read.
        {"go wtime 60000 btime 1000", 128, 0, 0, false, true, false, false, 19666},
        {"go btime 60000 winc 100", 128, 0, 0, false, true, false, false, 0},
        // A move time within the clock is searched in full, one beyond it
        // gives way to the clock; a negative one counts as 0.
        {"go movetime 500", 128, 0, 0, false, true, false, true, 500},
        {"go wtime 600 movetime 500", 128, 0, 0, false, true, false, false, 100},
        {"go movetime -5", 128, 0, 0, false, true, false, true, 0},
        // Analysis and pondering keep the time rules off.
        {"go ponder wtime 60000", 128, 0, 0, false, true, true, false, 19666},
        {"go wtime 60000 infinite", 128, 0, 0, false, true, true, false, 19666},
        // A word that takes a value takes the next word, whatever it is.
        {"go depth infinite", 4, 0, 0, true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SearchRequest r = parse_go(c.line).request;
        EXPECT_EQ(r.depth_limit, c.depth_limit);
        EXPECT_EQ(r.mate_limit, c.mate_limit);
        EXPECT_EQ(r.node_limit, c.node_limit);
        EXPECT_EQ(r.bounded, c.bounded);
        EXPECT_EQ(r.clock_given, c.clock_given);
        const TimePlan plan = plan_for(r, White, 0);
        EXPECT_EQ(plan.untimed, c.untimed_plan);
        EXPECT_EQ(plan.movetime, c.movetime_plan);
        EXPECT_EQ(plan.hard_limit, c.hard_limit);
    }

    // searchmoves: the moves up to the first word that does not start with a
    // square; words that start like a move but are none are listed, not
    // converted. Parsing changes nothing of the search in hand.
    search_request.depth_limit = 7;
    const GoParse go = parse_go("go searchmoves e2e4 e2e9 g1f3 d7 infinite depth 2");
    EXPECT_EQ(search_request.depth_limit, 7);
    search_request = SearchRequest{};
    EXPECT_TRUE(go.request.searchmoves_given);
    ASSERT_EQ(go.request.searchmoves_count, 2);
    EXPECT_EQ(go.request.searchmoves[0], text_to_move("e2e4"));
    EXPECT_EQ(go.request.searchmoves[1], text_to_move("g1f3"));
    ASSERT_EQ(go.ignored_count, 2);
    EXPECT_EQ(std::string(go.ignored[0].text, go.ignored[0].length), "e2e9");
    EXPECT_EQ(std::string(go.ignored[1].text, go.ignored[1].length), "d7");
    EXPECT_TRUE(go.request.infinite);
    EXPECT_EQ(go.request.depth_limit, 6);
}

// Move Overhead comes off a clock plan: the search ends at least that much
// before the plan without it would end it, and never later. A move time and
// analysis keep their plans.
TEST(TimePlan, MoveOverheadEndsTheSearchThatMuchEarlier) {
    search_options.ponder = false;
    ASSERT_TRUE(setup_position(StartFen));
    const char* lines[] = {
        "go wtime 1000 btime 1000",
        "go wtime 60000 btime 60000",
        "go wtime 300000 winc 3000",
        "go wtime 5000 movestogo 1",
        "go wtime 20000 winc 10 movestogo 5",
        "go wtime 50 btime 50",
        "go wtime 150 winc 10",
        "go wtime 0 winc 0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const SearchRequest r = parse_go(line).request;
        search_options.move_overhead = 0;
        const TimePlan plain = plan_for(r, White, 0);
        search_options.move_overhead = 100;
        const TimePlan kept = plan_for(r, White, 0);
        EXPECT_LE(kept.hard_limit, std::max(plain.hard_limit - 100, 0));
        EXPECT_GE(kept.hard_limit, 0);
        EXPECT_LE(kept.target_time, plain.target_time);
        EXPECT_LE(kept.target_time, kept.hard_limit);
    }
    // With 1000 ms on the clock the plan of 166 ms becomes 66.
    search_options.move_overhead = 100;
    EXPECT_EQ(plan_for(parse_go("go wtime 1000 btime 1000").request, White, 0).hard_limit, 66);
    // Move time and analysis are as without it.
    for (const char* line : {"go movetime 500", "go infinite", "go depth 5"}) {
        SCOPED_TRACE(line);
        const SearchRequest r = parse_go(line).request;
        const TimePlan kept = plan_for(r, White, 0);
        search_options.move_overhead = 0;
        const TimePlan plain = plan_for(r, White, 0);
        search_options.move_overhead = 100;
        EXPECT_EQ(kept.hard_limit, plain.hard_limit);
        EXPECT_EQ(kept.target_time, plain.target_time);
        EXPECT_EQ(kept.untimed, plain.untimed);
    }
    search_options.move_overhead = 0;
}

TEST(TimePlan, StopRules) {
    time_plan.untimed = false;
    time_plan.movetime = false;
    time_plan.hard_limit = 10000;
    time_plan.target_time = 1000;
    IterationStatus calm{0, 0, 0, 1, 0};
    IterationStatus unstable{0, 1, 0, 1, 0};
    IterationStatus dropped{1, 0, 0, 1, 0};
    IterationStatus singular{0, 0, 2, 1, 0};
    struct Case {
        IterationStatus s;
        int elapsed;
        bool in_tree, stop;
    } cases[] = {
        {calm, 10001, true, true},     // past the hard limit, even in the tree
        {calm, 9000, true, false},     // the tree checks only the hard limit
        {dropped, 5001, false, true},  // past half the hard limit
        {dropped, 1500, false, false},
        {calm, 1001, false, true},  // past the target
        {unstable, 800, false, false},
        {calm, 701, false, true},  // 70 %
        {calm, 601, false, true},  // 60 % with a stable best move
        {IterationStatus{0, 0, 0, 0, 0}, 650, false, false},
        {calm, 500, false, false},
        {singular, 201, false, true},  // 20 % with a doubly singular move
        {IterationStatus{0, 0, 1, 1, 0}, 250, false, false},
        {IterationStatus{0, 0, 1, 1, 0}, 301, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_to_stop(c.s, c.elapsed, c.in_tree), c.stop) << c.elapsed;
    time_plan.untimed = true;
    EXPECT_FALSE(time_to_stop(calm, 100000, false));
    // With movetime the target is a hundred times the move time: only the
    // hard limit ends the search before the move time.
    time_plan.untimed = false;
    time_plan.movetime = true;
    time_plan.hard_limit = 2000;
    time_plan.target_time = 200000;
    EXPECT_FALSE(time_to_stop(calm, 1999, false));
    EXPECT_TRUE(time_to_stop(calm, 2001, false));
    // Long move times and clocks: the percentage rules must not overflow.
    struct Long {
        bool movetime;
        int hard, target, elapsed;
        bool stop;
    } longs[] = {
        {true, 600000, 60000000, 1000, false},    // go movetime 600000
        {true, 600000, 60000000, 599000, false},  // still inside the move time
        {true, 600000, 60000000, 600001, true},       {true, 20000000, 2000000000, 30000000, true},
        {false, 900000000, 40000000, 1000, false},  // a clock of many hours
        {false, 900000000, 40000000, 28000001, true},
    };
    for (const Long& c : longs) {
        time_plan.movetime = c.movetime;
        time_plan.hard_limit = c.hard;
        time_plan.target_time = c.target;
        EXPECT_EQ(time_to_stop(calm, c.elapsed, false), c.stop) << c.hard << " " << c.elapsed;
    }
    time_plan.movetime = false;
    time_plan.untimed = true;
}

int count(const std::string& text, const std::string& prefix) {
    return count_lines_starting(text, prefix);
}

TEST(Play, DepthLimitedSearchWritesOneBestMove) {
    EngineRun run = run_engine("position startpos moves e2e4\ngo depth 5\nisready\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count(run.output, "bestmove "), 1);
    EXPECT_EQ(closing_lines(run.output).size(), 1u) << run.output;
    EXPECT_NE(run.output.find("info depth 5\n"), std::string::npos);
    EXPECT_EQ(run.output.find("info depth 6\n"), std::string::npos);
    EXPECT_EQ(count(run.output, "readyok"), 1);
}

TEST(Play, FindsMateAndReportsIt) {
    // Back-rank mate in one.
    EngineRun run = run_engine("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 4\n");
    EXPECT_NE(run.output.find("bestmove a1a8"), std::string::npos) << run.output;
}

TEST(Play, InfiniteSearchAndStop) {
    // A stop after go infinite writes exactly one closing pair; a stray stop
    // afterwards writes only the closing info line.
    EngineRun run = run_engine("position startpos\ngo infinite\nisready\nstop\nstop\nisready\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count(run.output, "bestmove "), 1) << run.output;
    EXPECT_EQ(closing_lines(run.output).size(), 2u) << run.output;
    EXPECT_EQ(count(run.output, "readyok"), 2);
    // The isready sent during the search is answered by the search itself.
    EXPECT_LT(run.output.find("readyok"), run.output.find("bestmove"));
}

TEST(Play, StrayStopWritesNoBestmove) {
    // Before any search a stop or ponderhit writes the info nodes line with
    // 0 nodes; after a finished depth search, no second bestmove.
    EngineRun run = run_engine("stop\nponderhit\nposition startpos\ngo depth 2\nstop\nisready\n");
    EXPECT_EQ(count(run.output, "bestmove "), 1);
    EXPECT_EQ(count(run.output, "info nodes 0 score cp 0"), 2);
}

TEST(Play, NoLegalMoveStillAnswers) {
    // Checkmate and stalemate: bestmove (none), at once or at the stop.
    EngineRun mate =
        run_engine("position fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1\ngo wtime 1000 btime 1000\n");
    EXPECT_NE(mate.output.find("bestmove (none)"), std::string::npos);
    EngineRun stale =
        run_engine("position fen 7k/5Q2/8/8/8/8/8/6K1 b - - 0 1\ngo infinite\nisready\nstop\n");
    EXPECT_EQ(count(stale.output, "bestmove (none)"), 1);
    EXPECT_LT(stale.output.find("readyok"), stale.output.find("bestmove"));
}

TEST(Play, RefusedPositionIsNotSearched) {
    EngineRun run = run_engine("position startpos moves e2e5\ngo depth 3\n");
    EXPECT_EQ(count(run.output, "bestmove (none)"), 1);
    EXPECT_NE(run.output.find("info string no position is set"), std::string::npos);
}

TEST(Play, SingleLegalMoveRepliesAtOnce) {
    EngineRun run =
        run_engine("position fen 7k/8/8/8/8/8/1q6/K7 w - - 0 1\ngo wtime 100000 btime 100000\n");
    EXPECT_NE(run.output.find("info depth 6 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("bestmove a1b2"), std::string::npos);
}

TEST(Play, TimedSearchEnds) {
    EngineRun run = run_engine("position startpos\ngo wtime 2000 btime 2000 winc 0 binc 0\n");
    EXPECT_EQ(count(run.output, "bestmove "), 1);
    EngineRun fixed = run_engine("position startpos\ngo movetime 300\n");
    EXPECT_EQ(count(fixed.output, "bestmove "), 1);
}

TEST(Play, MultiPvAnalysisAndClockedSearch) {
    // Analysis uses the option's three lines, also after ucinewgame; a search
    // with a clock reports one line.
    EngineRun run =
        run_engine("setoption name MultiPV value 3\nucinewgame\nposition startpos\ngo depth 4\n");
    EXPECT_NE(run.output.find("info multipv 3 depth 4 "), std::string::npos) << run.output;
    // The last three lines of the search are the three lines of its final
    // depth, best first.
    std::vector<int> scores;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        int k = 0, depth = 0, cp = 0;
        if (std::sscanf(line.c_str(), "info multipv %d depth %d score cp %d", &k, &depth, &cp) == 3)
            scores.push_back(cp);
    }
    ASSERT_GE(scores.size(), 3u);
    const std::size_t n = scores.size();
    EXPECT_GE(scores[n - 3], scores[n - 2]);
    EXPECT_GE(scores[n - 2], scores[n - 1]);
    EXPECT_EQ(run.output.find("info multipv 4 "), std::string::npos);
    EXPECT_EQ(count(run.output, "bestmove "), 1);
    // Fewer legal moves than lines (the king in check has two): each of them
    // is a line, and there is no third.
    EngineRun few = run_engine(
        "setoption name MultiPV value 3\nposition fen k7/8/8/8/8/8/8/K1r5 w - - 0 1\ngo depth 6\n");
    EXPECT_NE(few.output.find("info multipv 2 depth 6 "), std::string::npos) << few.output;
    EXPECT_EQ(few.output.find("info multipv 3 "), std::string::npos) << few.output;
    EXPECT_EQ(count(few.output, "bestmove "), 1);
    EngineRun timed =
        run_engine("setoption name MultiPV value 3\nposition startpos\ngo wtime 500 btime 500\n");
    EXPECT_EQ(timed.output.find("info multipv"), std::string::npos);
    EXPECT_EQ(count(timed.output, "bestmove "), 1);
}

TEST(Play, PonderThenPonderhit) {
    EngineRun run = run_engine(
        "position startpos moves e2e4 e7e5\ngo ponder wtime 1000 btime 1000\nisready\n"
        "ponderhit\nisready\n");
    EXPECT_EQ(count(run.output, "bestmove "), 1);
    EXPECT_EQ(count(run.output, "readyok"), 2);
}

TEST(Play, SearchmovesLimitTheRoot) {
    EngineRun run = run_engine("position startpos\ngo depth 3 searchmoves a2a3 h2h3\n");
    const std::string best = line_starting(run.output, "bestmove ");
    EXPECT_TRUE(best.rfind("bestmove a2a3", 0) == 0 || best.rfind("bestmove h2h3", 0) == 0) << best;
    // A single searchmove under a clock is the single-move reply.
    EngineRun one = run_engine("position startpos\ngo wtime 60000 btime 60000 searchmoves g2g4\n");
    EXPECT_NE(one.output.find("info depth 6 "), std::string::npos);
    EXPECT_NE(one.output.find("bestmove g2g4"), std::string::npos);
    // The word ending the list is read as a go word: depth 1 applies here.
    EngineRun after = run_engine("position startpos\ngo searchmoves e2e4 depth 1\n");
    EXPECT_NE(after.output.find("bestmove e2e4"), std::string::npos) << after.output;
    // Words that start with a square but are no move text are left out with
    // a note: f1f; was read as g1f3, its target spilling into the from bits.
    EngineRun bad = run_engine("position startpos\ngo depth 3 searchmoves a2a3 f1f; e2e9 e2e4xy\n");
    EXPECT_EQ(count(bad.output, "info string searchmoves: "), 3) << bad.output;
    EXPECT_NE(bad.output.find("bestmove a2a3"), std::string::npos) << bad.output;
}

TEST(Play, BadClocksGiveAQuickLegalMove) {
    for (const char* go :
         {"go wtime 0 btime 0", "go wtime -500 btime -500 winc -5", "go btime 1000",
          "go movetime 0", "go depth -3", "go nodes 1", "go movetime -99999999999999999999",
          "go wtime 1000 movetime -5000", "go wtime 1000 winc -99999999999999999999"}) {
        EngineRun run = run_engine(std::string("position startpos\n") + go + "\nisready\n");
        EXPECT_EQ(count(run.output, "bestmove "), 1) << go;
        EXPECT_EQ(run.output.find("bestmove (none)"), std::string::npos) << go;
        EXPECT_EQ(count(run.output, "readyok"), 1) << go;
        // The sanitizer build writes its reports into the output.
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << go << run.output;
    }
}

TEST(Play, NodesAndMateLimits) {
    EngineRun nodes = run_engine("position startpos\ngo nodes 20000\n");
    EXPECT_EQ(count(nodes.output, "bestmove "), 1);
    EXPECT_LT(nodes_of(closing_line(nodes.output)), 40000u) << nodes.output;
    // Mate in two with the rooks: the search ends at the first iteration
    // that proves it (3 plies), well before its depth limit.
    EngineRun mate = run_engine("position fen 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1\ngo mate 2\n");
    EXPECT_EQ(count(mate.output, "bestmove "), 1);
    EXPECT_NE(closing_line(mate.output).find(" score mate 2"), std::string::npos) << mate.output;
    EXPECT_EQ(mate.output.find("info depth 4\n"), std::string::npos) << mate.output;
}

TEST(Play, ReportsMateDistance) {
    struct Case {
        const char* fen;
        const char* mate;
    } cases[] = {
        // The two rooks' ladder against a king on the edge: one rook cuts a
        // rank, the other checks, from two, three and four ranks away.
        {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", "score mate 2"},
        {"1r4k1/r7/8/8/8/8/8/7K b - - 0 1", "score mate 2"},
        {"8/8/7k/1R6/8/8/8/R1K5 w - - 0 1", "score mate 3"},
        {"8/8/8/7k/1R6/8/8/R1K5 w - - 0 1", "score mate 4"},
        // Being mated is reported with a negative distance.
        {"7k/8/8/8/8/8/R7/1R4K1 b - - 0 1", "score mate -"},
    };
    for (const Case& c : cases) {
        EngineRun run = run_engine(std::string("position fen ") + c.fen + "\ngo depth 12\n");
        const std::string last_info = [&] {
            std::string last;
            std::istringstream lines(run.output);
            for (std::string line; std::getline(lines, line);)
                if (line.find(" score ") != std::string::npos && line.rfind("info depth", 0) == 0)
                    last = line;
            return last;
        }();
        EXPECT_NE(last_info.find(c.mate), std::string::npos) << c.fen << "\n" << run.output;
    }
}

// Depths out of range are clamped before they are narrowed to an int: a
// huge negative one wrapped round to a positive one and ran a bench of
// depth 62, which reads no input for hours.
TEST(Play, BenchDepthsOutOfRange) {
    const std::string one = line_starting(run_engine("", "bench 1").output, "Nodes searched  : ");
    ASSERT_FALSE(one.empty());
    struct Case {
        const char *input, *args;
    } cases[] = {
        {"bench -99999999999999999999\n", ""}, {"bench -1\n", ""}, {"bench x\n", ""},
        {"", "bench -99999999999999999999"},   {"", "bench -5"},   {"", "bench x"},
    };
    for (const Case& c : cases) {
        EngineRun run = run_engine(c.input, c.args, "", 60);
        EXPECT_EQ(run.exit_code, 0) << c.input << c.args;
        EXPECT_EQ(line_starting(run.output, "Nodes searched  : "), one) << c.input << c.args;
    }
}

TEST(Play, BenchIsDeterministic) {
    EngineRun a = run_engine("", "bench 4");
    EngineRun b = run_engine("", "bench 4");
    EXPECT_EQ(a.exit_code, 0);
    const std::string na = line_starting(a.output, "Nodes searched  : ");
    EXPECT_FALSE(na.empty());
    EXPECT_EQ(na, line_starting(b.output, "Nodes searched  : "));
    EXPECT_FALSE(line_starting(a.output, "Total time (ms) : ").empty());
    EXPECT_FALSE(line_starting(a.output, "Nodes/second    : ").empty());
    EXPECT_EQ(a.output.find("bestmove"), std::string::npos);
    // Inside a session the bench owes no best move: a stop or ponderhit
    // afterwards writes only the closing info line.
    for (const char* after : {"stop", "ponderhit"}) {
        EngineRun session = run_engine(std::string("bench 2\n") + after + "\nisready\n");
        EXPECT_EQ(closing_lines(session.output).size(), 1u) << after;
        EXPECT_EQ(session.output.find("bestmove"), std::string::npos) << after << session.output;
        EXPECT_EQ(count(session.output, "readyok"), 1);
    }
}

// How test farms read a bench (OpenBench runs `<engine> bench` on every
// build): the lines from the last one up, every character that is no letter
// or digit read as a space, in upper case; the first line with
// "NODES SEARCHED n", "n NODES" or "NODES n" gives the node count, the first
// with "NODES SECOND n", "n NPS" or "NPS n" the speed. -1 where none does.
struct BenchReading {
    long long nodes = -1, nps = -1;
    int nodes_line = -1, nps_line = -1;
};

BenchReading read_bench_as_test_farms(const std::vector<std::string>& lines) {
    const auto is_number = [](const std::string& w) {
        return !w.empty() &&
               std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    BenchReading r;
    for (int i = int(lines.size()) - 1; i >= 0 && (r.nodes_line < 0 || r.nps_line < 0); --i) {
        std::string text = lines[std::size_t(i)];
        for (char& c : text)
            c = std::isalnum(static_cast<unsigned char>(c))
                    ? char(std::toupper(static_cast<unsigned char>(c)))
                    : ' ';
        std::vector<std::string> w;
        std::istringstream words(text);
        for (std::string word; words >> word;) w.push_back(word);
        // The word at k, or "" past either end.
        const auto at = [&](std::size_t k) { return k < w.size() ? w[k] : std::string(); };
        long long nodes = -1, nps = -1;
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (nodes < 0 && at(k) == "NODES" && at(k + 1) == "SEARCHED" && is_number(at(k + 2)))
                nodes = std::stoll(at(k + 2));
            else if (nodes < 0 && is_number(at(k)) && at(k + 1) == "NODES")
                nodes = std::stoll(at(k));
            else if (nodes < 0 && at(k) == "NODES" && is_number(at(k + 1)))
                nodes = std::stoll(at(k + 1));
            if (nps < 0 && at(k) == "NODES" && at(k + 1) == "SECOND" && is_number(at(k + 2)))
                nps = std::stoll(at(k + 2));
            else if (nps < 0 && is_number(at(k)) && at(k + 1) == "NPS")
                nps = std::stoll(at(k));
            else if (nps < 0 && at(k) == "NPS" && is_number(at(k + 1)))
                nps = std::stoll(at(k + 1));
        }
        if (r.nodes_line < 0 && nodes >= 0) r.nodes = nodes, r.nodes_line = i;
        if (r.nps_line < 0 && nps >= 0) r.nps = nps, r.nps_line = i;
    }
    return r;
}

// The command-line bench as a test farm runs it: its last two lines are the
// node count and the speed, in the plain form ("Nodes searched : N",
// "Nodes/second : M", padded with spaces) and as the farm reads them, and
// the search runs in one process whatever Threads would start (a parallel
// search's count changes from run to run; the count must not). Its
// determinism is checked above, its running time by tests/package_test.sh.
TEST(Play, CommandLineBenchAsTestFarmsReadIt) {
    EngineSession engine({"bench", "8"});
    ASSERT_GT(engine.pid(), 0);
    std::size_t most_children = 0;
    for (const long long end = now_ms() + 60000;
         now_ms() < end && engine.find("Nodes/second") < 0;) {
        most_children = std::max(most_children, engine_children(engine.pid()).size());
        engine.listen(20);
    }
    const int status = engine.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << engine.transcript();
    EXPECT_EQ(most_children, 0u) << "child processes during the command-line bench";
    const std::vector<std::string>& lines = engine.lines();
    ASSERT_GE(lines.size(), 3u) << engine.transcript();
    const std::size_t n = lines.size();
    long long ms = -1, nodes = -1, nps = -1;
    char tail = 0;
    EXPECT_EQ(std::sscanf(lines[n - 3].c_str(), "Total time (ms) : %lld%c", &ms, &tail), 1)
        << lines[n - 3];
    EXPECT_EQ(std::sscanf(lines[n - 2].c_str(), "Nodes searched : %lld%c", &nodes, &tail), 1)
        << lines[n - 2];
    EXPECT_EQ(std::sscanf(lines[n - 1].c_str(), "Nodes/second : %lld%c", &nps, &tail), 1)
        << lines[n - 1];
    EXPECT_GT(nodes, 0);
    EXPECT_EQ(nps, ms > 0 ? nodes * 1000 / ms : nodes * 1000);
    const BenchReading farm = read_bench_as_test_farms(lines);
    EXPECT_EQ(farm.nodes, nodes);
    EXPECT_EQ(farm.nodes_line, int(n - 2));
    EXPECT_EQ(farm.nps, nps);
    EXPECT_EQ(farm.nps_line, int(n - 1));
    // The same search with one process inside a session counts the same.
    EngineRun session = run_engine("setoption name Threads value 1\nbench 8\n", "", "", 120);
    EXPECT_EQ(line_starting(session.output, "Nodes searched"), lines[n - 2]);
}

}  // namespace
