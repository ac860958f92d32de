// The UCI spine, driven through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine_process.h"

namespace {

TEST(Uci, IdentificationAndReadiness) {
    for (const char* input : {"uci\nisready\nquit\n", "uci\nisready\n"}) {
        EngineRun run = run_engine(input);
        EXPECT_EQ(run.exit_code, 0);
        std::istringstream lines(run.output);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "Vard " VARD_VERSION " x64");
        const char* fixed[] = {
            "id name Vard " VARD_VERSION " x64",
            "id author Quenlar",
            "option name Hash type spin min 1 max 65536 default 16",
            "option name Ponder type check default false",
            "option name MultiPV type spin min 1 max 64 default 1",
            "option name Clear Hash type button",
            "option name PV Hash type check default true",
            "option name Aspiration window type check default true",
        };
        for (const char* want : fixed) {
            std::getline(lines, line);
            EXPECT_EQ(line, want);
        }
        std::getline(lines, line);
        int max = 0, def = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "option name Threads type spin min 1 max %d default %d",
                              &max, &def),
                  2)
            << line;
        EXPECT_GE(max, 1);
        EXPECT_LE(max, 64);
        EXPECT_GE(def, 1);
        EXPECT_LE(def, max);
        std::getline(lines, line);
        EXPECT_EQ(line, "option name Large memory pages type check default true");
        // The newer options, after the first eight: Chess960 notation and
        // Move Overhead, then the endgame tables'.
        const char* newer[] = {
            "option name UCI_Chess960 type check default false",
            "option name Move Overhead type spin min 0 max 5000 default 0",
            "option name SyzygyPath type string default <empty>",
            "option name SyzygyProbeDepth type spin min 1 max 100 default 1",
            "option name Syzygy50MoveRule type check default true",
            "option name SyzygyProbeLimit type spin min 0 max 7 default 7",
        };
        for (const char* want : newer) {
            std::getline(lines, line);
            EXPECT_EQ(line, want);
        }
        std::getline(lines, line);
        EXPECT_EQ(line, "uciok");
        std::getline(lines, line);
        EXPECT_EQ(line, "readyok");
        EXPECT_FALSE(std::getline(lines, line)) << line;
    }
}

TEST(Uci, LineEndsAndSpacing) {
    // Windows line ends, trailing blanks and tabs are understood; a last line
    // without its newline is not carried out; unknown lines are ignored.
    EngineRun run = run_engine("isready\r\nisready \t\n\n  isready\nfoo bar\nisready");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), 3);
    EXPECT_EQ(run.output.find("foo"), std::string::npos);
}

TEST(Uci, OverLongLinesAreNotExecutedInPieces) {
    std::string input = "uci" + std::string(70000, ' ') + "\nisready\n";
    input += "position startpos moves" + std::string(70000, ' ') + "e2e4\nd\n";
    EngineRun run = run_engine(input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines_starting(run.output, "uciok"), 0);
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), 1);
    EXPECT_EQ(count_lines_starting(run.output, "info string input line longer"), 2);
    EXPECT_EQ(line_starting(run.output, "Fen: "),
              "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0");
}

// Started without standard input (and output), the engine must not take the
// first object it opens for them: it read its own shared block as commands.
// Without input it ends at once, as at the end of input.
TEST(Uci, StartedWithoutStandardStreams) {
    const std::string base = "/tmp/vard_test_streams_" + std::to_string(getpid());
    struct Case {
        const char *before, *after;  // the redirections around the output file
        const char* output;
    } cases[] = {{"<&- >", " 2>&1", "Vard " VARD_VERSION " x64\n"}, {"<&- >&- 2>", "", ""}};
    for (const Case& c : cases) {
        const std::string command =
            std::string("timeout 60 ") + VARD_BINARY + " " + c.before + base + c.after;
        const int status = std::system(command.c_str());
        std::ifstream out(base, std::ios::binary);
        std::stringstream text;
        text << out.rdbuf();
        std::remove(base.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        EXPECT_EQ(text.str(), c.output) << command;
    }
}

TEST(Uci, DebugBoardShowsTheEnginesState) {
    EngineRun run = run_engine(
        "position fen 4k3/8/8/8/3pP3/8/8/4K3 b - e3 12 40\nd\n"
        "position startpos moves e2e4 e7e6 e4e5 d7d5\nd\n");
    EXPECT_EQ(run.exit_code, 0);
    std::istringstream lines(run.output);
    std::string line, fens[2], keys[2];
    int f = 0, k = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Fen: ", 0) == 0 && f < 2) fens[f++] = line;
        if (line.rfind("Key: ", 0) == 0 && k < 2) keys[k++] = line;
    }
    EXPECT_EQ(fens[0], "Fen: 4k3/8/8/8/3pP3/8/8/4K3 b - e3 12");
    EXPECT_EQ(fens[1], "Fen: rnbqkbnr/ppp2ppp/4p3/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0");
    for (const std::string& key : keys) EXPECT_EQ(key.size(), 5u + 16u) << key;
    EXPECT_NE(keys[0], keys[1]);
}

TEST(Uci, RefusedPositionLeavesNoPositionSet) {
    EngineRun run = run_engine(
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1\nd\n"
        "position startpos moves e2e4 e7e5 e1e3\nd\n"
        "position startpos moves e2e4\nd\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines_starting(run.output, "info string position refused"), 2);
    EXPECT_EQ(count_lines_starting(run.output, "info string no position is set"), 2);
    EXPECT_EQ(count_lines_starting(run.output, "Fen: "), 1);
    EXPECT_NE(run.output.find("illegal move e1e3"), std::string::npos);
}

TEST(Uci, SetoptionIsParsedAndRecorded) {
    EngineRun run = run_engine(
        "setoption name Threads value 99999999999999999999\nsetoption name MultiPV value 3\n"
        "setoption name Hash value 100\nsetoption name Hash value 0\nsetoption name Clear Hash\n"
        "setoption name Ponder value true\nsetoption name PV Hash value false\n"
        "setoption name Nonsense value 5\nsetoption\nsetoption name\nuci\nisready\n");
    EXPECT_EQ(run.exit_code, 0);
    // Threads saturates and is clamped to its declared maximum; the option
    // line shows the value set.
    const std::string line = line_starting(run.output, "option name Threads");
    int max = 0, def = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "option name Threads type spin min 1 max %d default %d",
                          &max, &def),
              2);
    EXPECT_EQ(def, max);
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), 1);
}

// A value the GUI sent that is no number, out of range or no boolean is
// still taken the protocol's way (a non-number reads as 0, a spin is clamped,
// a check is true when it starts with t), but with a note naming what was
// used; good values pass without one.
TEST(Uci, BadOptionValuesAreNoted) {
    struct Case {
        const char* option;
        const char* note;  // nullptr: no note
    } cases[] = {
        {"Hash value abc", "info string Hash value \"abc\" is no number, 1 used"},
        {"Hash", "info string Hash value \"\" is no number, 1 used"},
        {"Hash value 1e30", "info string Hash value \"1e30\" is no number, 1 used"},
        {"Hash value -1", "info string Hash value -1 is out of range 1..65536, 1 used"},
        {"Hash value 2", nullptr},
        {"MultiPV value 0", "info string MultiPV value 0 is out of range 1..64, 1 used"},
        {"MultiPV value 99999999999999999999",
         "info string MultiPV value 99999999999999999999 is out of range 1..64, 64 used"},
        {"MultiPV value 3", nullptr},
        {"Threads value -1", "info string Threads value -1 is out of range 1.."},
        {"Ponder value yes",
         "info string Ponder value \"yes\" is neither true nor false, false used"},
        {"Ponder value TRUE", nullptr},
        {"PV Hash value", "info string PV Hash value \"\" is neither true nor false, false used"},
        {"Aspiration window value t", "info string Aspiration window value \"t\" is neither"},
    };
    for (const Case& c : cases) {
        EngineRun run = run_engine(std::string("setoption name Threads value 1\nsetoption name ") +
                                   c.option + "\nisready\n");
        EXPECT_EQ(count_lines_starting(run.output, "readyok"), 1) << c.option;
        if (c.note)
            EXPECT_EQ(count_lines_starting(run.output, c.note), 1) << c.option << run.output;
        else
            EXPECT_EQ(count_lines_starting(run.output, "info string"), 0) << c.option << run.output;
    }
}

// Random garbage must never crash the engine or stop it answering.
TEST(Uci, GarbagePositionLinesNeverCrash) {
    std::string input;
    u_int64_t seed = 0x1234567;
    auto next = [&]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    const char alphabet[] = "pnbrqkPNBRQK12345678/ -wbKQkqabcdefgh0123456789moves fen startpos\t";
    const std::string pieces[] = {
        "position fen ", "position startpos moves ", "position ",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves "};
    for (int i = 0; i < 300; ++i) {
        std::string line = pieces[next() % 4];
        int n = int(next() % 120);
        for (int k = 0; k < n; ++k) line += alphabet[next() % (sizeof(alphabet) - 1)];
        input += line + "\n";
        if (i % 10 == 0) input += "d\n";
    }
    input += "position startpos\nisready\n";
    EngineRun run = run_engine(input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), 1);
}

}  // namespace

namespace {

// The eval command writes exactly one line with the stored score, from the
// side to move's point of view.
TEST(Uci, EvalCommand) {
    EngineRun run = run_engine(
        "position fen 4k3/8/8/8/8/8/8/4K2Q w - - 0 1\neval\n"
        "position fen 4k3/8/8/8/8/8/8/4K2Q b - - 0 1\neval\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines_starting(run.output, "info string eval "), 2);
    int white = 0, black = 0;
    const std::size_t first = run.output.find("info string eval ");
    const std::size_t second = run.output.find("info string eval ", first + 1);
    ASSERT_NE(second, std::string::npos);
    std::sscanf(run.output.c_str() + first, "info string eval %d", &white);
    std::sscanf(run.output.c_str() + second, "info string eval %d", &black);
    EXPECT_GT(white, 500);
    EXPECT_EQ(black, -white);
}

}  // namespace

namespace {

// Random mixtures of every command's words never crash the engine or stop it
// answering. Search limits are kept short so the test stays quick.
TEST(Uci, RandomCommandMixturesNeverCrash) {
    const char* const words[] = {
        "go",         "stop",      "ponderhit",   "isready",
        "ucinewgame", "position",  "startpos",    "fen",
        "moves",      "setoption", "name",        "value",
        "Hash",       "Threads",   "MultiPV",     "Ponder",
        "Clear",      "PV",        "Aspiration",  "window",
        "e2e4",       "e7e5",      "g1f3",        "a7a8q",
        "e1g1",       "d",         "eval",        "-1",
        "0",          "3",         "17",          "99999999999",
        "true",       "false",     "searchmoves", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "w",          "b",         "KQkq",        "-",
        "e3"};
    const char* const limits[] = {"depth 2", "movetime 20", "nodes 3000", "mate 1",
                                  "wtime 50 btime 50"};
    u_int64_t seed = 0xC0FFEE;
    auto next = [&](int n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((seed >> 33) % u_int64_t(n));
    };
    const int word_count = int(sizeof(words) / sizeof(words[0]));
    std::string input;
    int gos = 0;
    for (int i = 0; i < 150; ++i) {
        std::string line;
        const int n = next(8);
        for (int k = 0; k < n; ++k) line += std::string(words[next(word_count)]) + " ";
        if (line.rfind("go ", 0) == 0) {
            line = std::string("go searchmoves e2e4 ") + limits[next(5)];
            ++gos;
        }
        input += line + "\n";
        if (line.rfind("go ", 0) == 0) input += "isready\n";
    }
    input += "isready\n";
    EngineRun run = run_engine(input);
    EXPECT_EQ(run.exit_code, 0);
    // A go read while a search runs is ignored, as the protocol expects a
    // GUI to wait for bestmove: at most one bestmove per go. Every isready
    // is answered, inside a search or after it.
    ASSERT_GT(gos, 0);
    EXPECT_GE(count_lines_starting(run.output, "bestmove"), 1);
    EXPECT_LE(count_lines_starting(run.output, "bestmove"), gos);
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), gos + 1);
}

}  // namespace
