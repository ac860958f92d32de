// The epd test run: its arithmetic, the run inside the test process (depths,
// an abandoned search) and the real binary on files of its own, each in a
// directory of its own so that parallel test runs never share an op.epd.
#include "engine/epd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/go.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/session.h"
#include "engine/time_control.h"
#include "engine/uci.h"
#include "parallel/shared_block.h"
#include "search/control.h"
#include "tests/engine_process.h"
#include "tests/support.h"

namespace {

constexpr const char* Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
constexpr const char* Kings = "4k3/8/8/8/8/8/8/4K3 w - -";
// Black to move has no legal move: every depth of its search ends at once.
constexpr const char* Stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - -";

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               ("vard_epd_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file() const { return (path / "op.epd").string(); }
    void write(const std::string& text) const {
        std::ofstream out(file(), std::ios::binary);
        out << text;
    }
    EngineRun run(const std::string& input, int seconds = 120) const {
        return run_engine(input, "", path.string(), seconds);
    }
};

struct PositionLine {
    int number, ms, mean, speed;
};

// Every "Position" line of the output, each checked to be exactly the line
// the format gives for its values.
std::vector<PositionLine> position_lines(const std::string& output) {
    std::vector<PositionLine> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Position", 0) != 0) continue;
        PositionLine p{};
        EXPECT_EQ(std::sscanf(line.c_str(), "Position %d: %d [%d, %d]", &p.number, &p.ms, &p.mean,
                              &p.speed),
                  4)
            << line;
        char again[96];
        std::snprintf(again, sizeof(again), "Position %d: %d [%d, %d]", p.number, p.ms, p.mean,
                      p.speed);
        EXPECT_EQ(line, again);
        found.push_back(p);
    }
    return found;
}

// The lines that mark the engine's progress through a script, in order.
std::vector<std::string> landmarks(const std::string& output) {
    std::vector<std::string> marks;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        for (const char* word :
             {"Position", "readyok", "uciok", "bestmove", "File not found", "Empty file"})
            if (line.rfind(word, 0) == 0) marks.push_back(word);
    }
    return marks;
}

std::string repeat_lines(const char* line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(line) + "\n";
    return text;
}

TEST(EpdTotals, TimesGeometricMeanAndSpeed) {
    // The total time starts at 1 ms; a time of 0 ms counts as 1.
    struct Row {
        u32 elapsed;
        u64 nodes;
        const char* line;
    };
    const Row rows[] = {
        {10, 1000, "Position 1: 10 [10, 90909]\n"},  // 1000 nodes in 1 + 10 ms
        {1000, 5000, "Position 2: 1000 [100, 5934]\n"},
        {100, 0, "Position 3: 100 [100, 5400]\n"},  // (10 * 1000 * 100) ^ (1/3)
        {0, 7, "Position 4: 1 [32, 5401]\n"},
        {1, 0, "Position 5: 1 [16, 5397]\n"},
    };
    EpdTotals totals;
    for (const Row& r : rows) {
        const int t = totals.add(r.elapsed, r.nodes);
        char text[96];
        format_epd_line(totals, t, text, sizeof(text));
        EXPECT_STREQ(text, r.line);
    }
}

class EpdInProcess : public ::testing::Test {
  protected:
    void TearDown() override {
        new_game(true);
        input_polling = true;
    }
    // The run over `text`, its output captured.
    std::string run(const TempDir& dir, const std::string& text, int n,
                    void (*check)() = tree_time_check) {
        dir.write(text);
        testing::internal::CaptureStdout();
        epd_run(dir.file().c_str(), n, check);
        return testing::internal::GetCapturedStdout();
    }
    void expect_idle_after_run() {
        EXPECT_FALSE(searching);
        EXPECT_EQ(shared->busy_mask & 1, 0u);
        EXPECT_EQ(cur, state_stack);
        EXPECT_TRUE(input_polling);
        EXPECT_FALSE(output_enabled);
    }
};

TEST_F(EpdInProcess, DepthFollowsTheNumberOfPlies) {
    // Depth 4 half plies at least, then up to 2 N; beyond 63 plies the
    // search stops at 126.
    struct Row {
        const char* fen;
        int n, last_depth;
    };
    const Row rows[] = {{Stalemate, -3, 4},    {Stalemate, 0, 4}, {Stalemate, 2, 4},
                        {Kings, 3, 6},         {Start, 5, 10},    {Stalemate, 64, 126},
                        {Stalemate, 1000, 126}};
    TempDir dir;
    for (const Row& r : rows) {
        const std::string out = run(dir, std::string(r.fen) + "\n", r.n);
        EXPECT_EQ(root_memory.last_depth, r.last_depth) << r.fen << " n " << r.n;
        EXPECT_EQ(position_lines(out).size(), 1u) << out;
        expect_idle_after_run();
    }
}

TEST_F(EpdInProcess, EachPositionStartsFromTheSameSearchState) {
    // What a go before the run leaves behind (its score, its searchmoves, a
    // node limit) does not change the run's searches.
    TempDir dir;
    auto nodes_after = [&](void (*leave)()) {
        new_game(true);
        leave();
        run(dir, std::string(Start) + "\n", 7);
        return node_count;
    };
    const u64 clean = nodes_after([] {});
    EXPECT_GT(clean, 1000u);
    void (*const leftovers[])() = {
        [] { search_run.prev_score = 30000; },
        [] {
            search_request.searchmoves_given = true;
            search_request.searchmoves_count = 1;
            search_request.searchmoves[0] = text_to_move("e2e4");
        },
        [] { node_checks.node_limit = 1000; },
    };
    for (auto leave : leftovers) EXPECT_EQ(nodes_after(leave), clean);
}

int checks_seen;
bool abort_armed;
u64 abandoned_root;
// A time check that abandons the search the first time it is called, the
// way a stop or the clock would.
void abandon_once() {
    ++checks_seen;
    if (!abort_armed) return;
    abort_armed = false;
    abandoned_root = state_stack[0].key;
    stop_requested = true;
    std::longjmp(root_abort, 1);
}

TEST_F(EpdInProcess, AnAbandonedSearchStillCountsAndTheRunGoesOn) {
    // Depth 16 from the start position passes the first time check.
    ASSERT_TRUE(setup_position(Start));
    const u64 start_key = state_stack[0].key;
    TempDir dir;
    for (const char* second : {"", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -"}) {
        new_game(true);  // no table help from the row before
        checks_seen = 0;
        abort_armed = true;
        const std::string out =
            run(dir, std::string(Start) + "\n" + second + "\n", 8, abandon_once);
        EXPECT_GT(checks_seen, 0) << "the search never reached a time check";
        EXPECT_FALSE(abort_armed);
        EXPECT_EQ(abandoned_root, start_key) << "the first position is the one abandoned";
        const auto lines = position_lines(out);
        ASSERT_EQ(lines.size(), *second ? 2u : 1u) << out;
        EXPECT_GE(lines[0].ms, 1);
        expect_idle_after_run();
        if (*second) {
            EXPECT_EQ(root_memory.last_depth, 16) << "the second position runs to its full depth";
        }
        // The board is back on the last position as it was set up, not on
        // wherever the abandoned search left it.
        const Board after = board;
        const u64 key = state_stack[0].key;
        const int count = key_count;
        ASSERT_TRUE(setup_position(*second ? second : Start));
        EXPECT_EQ(std::memcmp(&after, &board, sizeof(Board)), 0) << second;
        EXPECT_EQ(key, state_stack[0].key);
        EXPECT_EQ(count, key_count);
    }
}

TEST(EpdRun, ThreePositionsGiveThreeNumberedLines) {
    // EPD operations, a full FEN with its counters and a Windows line end.
    TempDir dir;
    dir.write(std::string(Start) + " bm e4; id \"start\";\n" +
              "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\n" + Kings +
              "\r\n");
    const EngineRun run = dir.run("epd 3\nisready\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto lines = position_lines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    int low = 1 << 30, high = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].number, i + 1);
        EXPECT_GE(lines[i].ms, 1);
        low = std::min(low, lines[i].ms);
        high = std::max(high, lines[i].ms);
        // A geometric mean lies between the smallest and the largest time.
        EXPECT_GE(lines[i].mean, low);
        EXPECT_LE(lines[i].mean, high);
        EXPECT_GT(lines[i].speed, 0);
    }
    EXPECT_EQ(count_lines_starting(run.output, "info"), 0) << run.output;
    EXPECT_EQ(count_lines_starting(run.output, "bestmove"), 0);
    EXPECT_EQ(landmarks(run.output),
              (std::vector<std::string>{"Position", "Position", "Position", "readyok"}));
}

TEST(EpdRun, MissingEmptyAndUselessFiles) {
    // After a missing file the output is still on; a run that opened its
    // file has switched it off, whether or not it found a position.
    struct Row {
        const char* content;  // null: no file
        int skipped;
        std::vector<std::string> marks;
    };
    const Row rows[] = {
        {nullptr, 0, {"File not found", "readyok", "bestmove"}},
        {"", 0, {"Empty file", "readyok"}},
        {"\n   \n\t\n", 0, {"Empty file", "readyok"}},
        {"garbage\n8/8/8/8/8/8/8/8 w - -\n", 2, {"Empty file", "readyok"}},
    };
    for (const Row& r : rows) {
        TempDir dir;
        if (r.content) dir.write(r.content);
        const EngineRun run = dir.run("epd 2\nisready\ngo depth 1\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(landmarks(run.output), r.marks) << run.output;
        EXPECT_EQ(count_lines_starting(run.output, "info string epd line"), r.skipped);
    }
}

TEST(EpdRun, MalformedLinesAreReportedAndSkipped) {
    TempDir dir;
    std::string text = std::string(Start) + " bm e4;\n";
    text += "not a position\n";
    text += std::string(100000, 'x') + "\n";
    text += std::string("4k3/8/8/8") + '\0' + "/8/8/8/4K3 w - -\n";
    text += "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\n";
    text += "4k3/8/8/8/8/8/8/4K2R w K -";  // the last line has no line end
    dir.write(text);
    const EngineRun run = dir.run("epd 2\nisready\nd\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto lines = position_lines(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[1].number, 2);
    std::istringstream out(run.output);
    std::vector<int> reported;
    for (std::string line; std::getline(out, line);) {
        int n = 0;
        if (std::sscanf(line.c_str(), "info string epd line %d skipped:", &n) == 1)
            reported.push_back(n);
    }
    EXPECT_EQ(reported, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(line_starting(run.output, "Fen: "), "Fen: 4k3/8/8/8/8/8/8/4K2R w K - 0");
}

TEST(EpdRun, TheRunStopsAfter4000Positions) {
    // 4500 positions and then 500 lines that would be reported if they were
    // ever read.
    TempDir dir;
    dir.write(repeat_lines(Kings, 4500) + repeat_lines("broken", 500));
    const EngineRun run = dir.run("epd 1\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto lines = position_lines(run.output);
    ASSERT_EQ(lines.size(), 4000u);
    EXPECT_EQ(lines.back().number, 4000);
    EXPECT_EQ(count_lines_starting(run.output, "info string"), 0);
}

TEST(EpdRun, AfterTheRunSearchesAreSilentUntilANewGame) {
    // A search reads the lines after its go while it runs, so each script
    // ends with the go it is about.
    struct Row {
        const char* script;
        int bestmoves;
    };
    const Row rows[] = {
        {"epd 1\ngo depth 2\n", 0},
        {"epd 1\nposition fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\ngo depth 3\n", 0},
        {"epd 1\nucinewgame\ngo depth 2\n", 1},
        {"epd 1\nuci\ngo depth 2\n", 1},
        {"epd 1\nsetoption name Clear Hash\ngo depth 2\n", 1},
    };
    TempDir dir;
    dir.write(std::string(Start) + "\n");
    for (const Row& r : rows) {
        const EngineRun run = dir.run(r.script);
        EXPECT_EQ(run.exit_code, 0) << r.script;
        EXPECT_EQ(count_lines_starting(run.output, "Position 1:"), 1) << r.script;
        EXPECT_EQ(count_lines_starting(run.output, "bestmove"), r.bestmoves) << r.script;
        if (!r.bestmoves) {
            EXPECT_EQ(count_lines_starting(run.output, "info"), 0) << run.output;
        }
    }
}

TEST(EpdRun, AStopStillEndsAnInfiniteSearchAfterTheRun) {
    // Input is read again during searches once the run is over: the stop
    // ends the search, which (silent) writes nothing; without it the engine
    // would search forever and be killed.
    TempDir dir;
    dir.write(std::string(Start) + "\n");
    const EngineRun run =
        dir.run("epd 1\ngo infinite\nstop\nisready\nucinewgame\ngo depth 1\n", 20);
    EXPECT_EQ(run.exit_code, 0) << "124: the engine never saw the stop";
    EXPECT_EQ(landmarks(run.output), (std::vector<std::string>{"Position", "readyok", "bestmove"}))
        << run.output;
}

TEST(EpdRun, ANumberBeyondAnyDepthIsSafe) {
    TempDir dir;
    dir.write(std::string(Stalemate) + "\n");
    const EngineRun run = dir.run("epd 99999999999999999999\nepd -7\nepd\nisready\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(landmarks(run.output),
              (std::vector<std::string>{"Position", "Position", "Position", "readyok"}));
}

// The short opening book that the README's match commands use: every line
// is a position the engine reads (the match runners read the same four
// fields), and no two are the same.
TEST(EpdRun, TheOpeningBookHoldsOnlyPositions) {
    std::ifstream book(std::string(VARD_SOURCE_DIR) + "/tools/openings.epd");
    ASSERT_TRUE(book) << "tools/openings.epd";
    std::stringstream text;
    text << book.rdbuf();
    std::vector<std::string> lines;
    std::istringstream split(text.str());
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    TempDir dir;
    dir.write(text.str());
    EngineRun run = dir.run("epd 2\n");
    EXPECT_EQ(count_lines_starting(run.output, "Position "), int(lines.size())) << run.output;
    EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
}

}  // namespace
