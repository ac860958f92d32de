// The endgame tables through the real binary, as a GUI uses them: the
// SyzygyPath option and its info string, root play from won and drawn
// positions, the table hits in the info lines, damaged files beside good
// ones, and several processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/types.h"
#include "engine/position.h"
#include "tablebase/syzygy.h"
#include "tablebase/tb_position.h"
#include "tests/engine_process.h"
#include "tests/syzygy_support.h"

namespace {

namespace fs = std::filesystem;

// One process, so that a search is the same in every run (or `threads`),
// then the tables.
std::string set_path(const std::string& folder, int threads = 1) {
    return "setoption name Threads value " + std::to_string(threads) +
           "\nsetoption name SyzygyPath value " + folder + "\n";
}

// The lines of a transcript that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

std::string bestmove_of(const std::string& text) {
    const std::string line = line_starting(text, "bestmove ");
    return line.empty()
               ? ""
               : line.substr(9, line.find(' ', 9) == std::string::npos ? std::string::npos
                                                                       : line.find(' ', 9) - 9);
}

// The score of the closing info line, in centipawns (mates as +-MATE-ish).
int closing_score(const std::string& text) {
    const std::string line = closing_line(text);
    const std::size_t at = line.find(" score ");
    if (at == std::string::npos) return 0;
    std::istringstream words(line.substr(at + 7));
    std::string kind;
    int v = 0;
    words >> kind >> v;
    return kind == "mate" ? (v > 0 ? 32000 : -32000) : v;
}

// The WDL of the position after `move` (UCI text) from the root side's
// point of view, read in this process with the same tables.
int result_after(const std::string& fen, const std::string& move) {
    position_command(("position fen " + fen).c_str());
    const tb::TbPosition root = tb::position_from_board();
    tb::TbMove moves[tb::MaxTbMoves];
    const int n = tb::legal_moves(root, moves, false);
    for (int i = 0; i < n; ++i) {
        const tb::TbMove& m = moves[i];
        std::string text;
        text += char('a' + file_of(m.from));
        text += char('1' + rank_of(m.from));
        text += char('a' + file_of(m.to));
        text += char('1' + rank_of(m.to));
        if (m.promotion) text += " nbrq"[m.promotion - 1];
        if (text != move) continue;
        const tb::Wdl w = tb::probe_wdl(tb::after_move(root, m));
        EXPECT_TRUE(w.ok);
        return -w.value;
    }
    ADD_FAILURE() << move << " is no legal move in " << fen;
    return -9;
}

class SyzygyUci : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_SYZYGY();
        use_syzygy_folder();
    }
};

TEST_F(SyzygyUci, SettingThePathSaysWhatWasFound) {
    const EngineRun run = run_engine("setoption name SyzygyPath value " + syzygy_folder() + "\n" +
                                     "setoption name SyzygyPath value\n" +
                                     "setoption name SyzygyPath value <empty>\n" +
                                     "setoption name SyzygyPath value /no/such/folder\nquit\n");
    const std::vector<std::string> notes = lines_starting(run.output, "info string ");
    ASSERT_EQ(notes.size(), 5u) << run.output;
    int tables = 0, wdl = 0, dtz = 0, men = 0;
    ASSERT_EQ(std::sscanf(notes[0].c_str(),
                          "info string Syzygy tables: %d found (%d WDL and %d DTZ files), up to "
                          "%d men",
                          &tables, &wdl, &dtz, &men),
              4)
        << notes[0];
    EXPECT_EQ(tables, tb::set_folders(syzygy_folder().c_str()).tables);
    EXPECT_EQ(men, tb::largest);
    EXPECT_EQ(notes[1], "info string Syzygy tables off");
    EXPECT_EQ(notes[2], "info string Syzygy tables off");
    EXPECT_NE(notes[3].find("/no/such/folder"), std::string::npos) << notes[3];
    EXPECT_EQ(notes[4], "info string Syzygy tables: 0 found (0 WDL and 0 DTZ files), up to 0 men");
}

// Without tables the info lines carry no tbhits; with them, every line does
// and the count grows.
TEST_F(SyzygyUci, InfoLinesCountTableHits) {
    const std::string go = "position fen 8/8/8/4k3/8/2r5/1Q6/K7 w - - 0 1\ngo depth 8\n";
    const EngineRun without = run_engine(go);
    EXPECT_EQ(without.output.find("tbhits"), std::string::npos);
    const EngineRun with = run_engine(set_path(syzygy_folder()) + go);
    const std::vector<std::string> infos = lines_starting(with.output, "info depth 8 seldepth");
    ASSERT_FALSE(infos.empty()) << with.output;
    for (const std::string& line : infos) EXPECT_NE(line.find(" tbhits "), std::string::npos);
    EXPECT_NE(closing_line(with.output).find(" tbhits "), std::string::npos);
}

// From a won root the engine keeps the win and shows it; from a drawn one it
// keeps the draw; from a lost one it shows the loss. With one process and
// with four alike.
TEST_F(SyzygyUci, RootPlaysTheTablesResult) {
    struct Case {
        const char* what;
        const char* fen;
        int result;  // of the position for the side to move
    };
    const Case cases[] = {
        {"queen against rook", "8/5K2/8/1Q6/7r/8/3k4/8 w - - 0 1", 2},
        {"Lucena", "1K6/1P1k4/8/8/8/8/r7/2R5 w - - 0 1", 2},
        {"bishop and knight", "8/8/8/8/4k3/8/8/2BNK3 w - - 0 1", 2},
        {"Philidor", "3k4/1R6/r7/3PK3/8/8/8/8 b - - 0 1", 0},
        {"rook against bishop", "8/8/8/3k4/8/3b4/8/R3K3 w - - 0 1", 0},
        {"queen against rook, lost", "8/5K2/8/1Q6/7r/8/3k4/8 b - - 0 1", -2},
    };
    for (int threads : {1, 4})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", Threads " + std::to_string(threads));
            const EngineRun run = run_engine(set_path(syzygy_folder(), threads) + "position fen " +
                                             c.fen + "\ngo depth 10\n");
            const std::string best = bestmove_of(run.output);
            ASSERT_FALSE(best.empty()) << run.output;
            EXPECT_EQ(result_after(c.fen, best), c.result) << best;
            const int shown = closing_score(run.output);
            if (c.result > 0) {
                EXPECT_GT(shown, 20000);
            } else if (c.result == 0) {
                EXPECT_EQ(shown, 0);
            } else {
                EXPECT_LT(shown, -20000);
            }
        }
}

// Near the end of the fifty moves only moves that still win in time are
// played: KBNvK with a count such that only the quickest moves remain.
TEST_F(SyzygyUci, WinsAreConvertedWithinTheFiftyMoveRule) {
    const char* fen = "8/8/8/8/4k3/8/8/2BNK3 w - - 0 1";
    position_command((std::string("position fen ") + fen).c_str());
    const tb::Dtz root = tb::probe_dtz(tb::position_from_board());
    ASSERT_TRUE(root.ok && root.wdl == 2);
    // The count at which the win just holds.
    const int counter = 100 - root.plies - (root.exact ? 0 : 1);
    const std::string late =
        std::string("8/8/8/8/4k3/8/8/2BNK3 w - - ") + std::to_string(counter) + " 80";
    const EngineRun run =
        run_engine(set_path(syzygy_folder()) + "position fen " + late + "\ngo depth 8\n");
    const std::string best = bestmove_of(run.output);
    ASSERT_FALSE(best.empty()) << run.output;
    // The move played is one of the quickest: the position after it is
    // lost for Black in one ply less (or it mates).
    position_command(("position fen " + late + " moves " + best).c_str());
    const tb::Dtz after = tb::probe_dtz(tb::position_from_board());
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.wdl, -2);
    EXPECT_LE(after.plies + 1 + counter, 100 + (after.exact ? 0 : 1));
    // With the rule off the same position is a plain win.
    const EngineRun off = run_engine(set_path(syzygy_folder()) +
                                     "setoption name Syzygy50MoveRule value false\nposition fen " +
                                     late + "\ngo depth 8\n");
    EXPECT_GT(closing_score(off.output), 20000);
}

// Damaged copies of KRvKB beside good tables: the file is named, and every
// search gives what the engine gives without that table.
TEST_F(SyzygyUci, DamagedFilesSearchAsIfAbsent) {
    const fs::path base =
        fs::temp_directory_path() / ("vard_syzygy_uci_" + std::to_string(getpid()));
    const fs::path without = base / "without", damaged = base / "damaged";
    fs::remove_all(base);
    fs::create_directories(without);
    for (const fs::directory_entry& e : fs::directory_iterator(syzygy_folder())) {
        const std::string name = e.path().filename().string();
        if (name.find("KRvKB.") == 0 || e.path().extension() == ".txt") continue;
        if (name.find(".rtb") == std::string::npos) continue;
        fs::copy_file(e.path(), without / name);
    }
    std::vector<char> good;
    {
        std::ifstream in(fs::path(syzygy_folder()) / "KRvKB.rtbw", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Positions that reach KRvKB: at the root, and by a capture in the tree.
    // One engine run for each: a command sent while a search runs would be
    // read (and refused) at a moment that depends on the clock.
    const char* const positions[] = {"8/8/8/3k4/8/3b4/8/R3K3 w - - 0 1",
                                     "8/8/2n5/3k4/8/3b4/8/R3K3 w - - 0 1"};
    auto search_all = [&](const fs::path& folder) {
        std::string out;
        for (const char* fen : positions)
            out += run_engine(set_path(folder.string()) + "position fen " + fen + "\ngo depth 9\n")
                       .output;
        return out;
    };
    // Lines that may differ between two runs: notes, speeds and times.
    auto comparable = [](const std::string& text) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("info string", 0) == 0) continue;
            for (const char* clock_field : {" nps ", " time "}) {
                const std::size_t at = line.find(clock_field);
                if (at != std::string::npos)
                    line.erase(at, line.find(' ', at + std::strlen(clock_field)) - at);
            }
            out += line + "\n";
        }
        return out;
    };
    const std::string reference = comparable(search_all(without));
    struct Damage {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<Damage> damages{
        {"truncated", {good.begin(), good.end() - 64}}, {"magic", good}, {"flipped", good}};
    damages[1].bytes[0] ^= 0x01;
    damages[2].bytes[9] ^= 0x5A;
    damages[2].bytes[30] ^= 0xA5;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        fs::remove_all(damaged);
        fs::create_directories(damaged);
        for (const fs::directory_entry& e : fs::directory_iterator(without))
            fs::copy_file(e.path(), damaged / e.path().filename());
        {
            std::ofstream out(damaged / "KRvKB.rtbw", std::ios::binary);
            out.write(d.bytes.data(), std::streamsize(d.bytes.size()));
        }
        fs::copy_file(fs::path(syzygy_folder()) / "KRvKB.rtbz", damaged / "KRvKB.rtbz");
        const std::string output = search_all(damaged);
        int named = 0;
        for (const std::string& note : lines_starting(output, "info string Syzygy file"))
            named += note.find("KRvKB.rtbw") != std::string::npos;
        // Once in each run.
        EXPECT_EQ(named, 2) << output;
        EXPECT_EQ(comparable(output), reference);
    }
    fs::remove_all(base);
}

// Every process holds the same tables: the children list the folders as
// the parent does, probe in the searches they join, and a child started
// later (after a Threads change) finds the same tables. The search's
// tbhits counts the hits of all processes.
TEST_F(SyzygyUci, EveryProcessProbesTheSameTables) {
    EngineSession engine;
    // The report of every process, by index: its tables, men and hits.
    auto reports = [&](int processes) { return process_reports(engine, processes); };
    auto settled = [&](int processes) {
        for (int tries = 0; tries < 50; ++tries) {
            auto r = reports(processes);
            bool all = r.size() == std::size_t(processes);
            for (auto& [p, fields] : r) all &= fields["men"] == tb::largest;
            if (all) return r;
            usleep(100000);
        }
        return reports(processes);
    };
    engine.send("setoption name Threads value 4");
    engine.send("setoption name SyzygyPath value " + syzygy_folder());
    engine.send("isready");
    ASSERT_FALSE(engine.wait_for("readyok", 20000).empty());
    auto before = settled(4);
    ASSERT_EQ(before.size(), 4u) << engine.transcript();
    for (auto& [p, fields] : before) {
        EXPECT_EQ(fields["tables"], tb::found_tables.tables) << "process " << p;
        EXPECT_EQ(fields["men"], tb::largest) << "process " << p;
    }
    // Five men without a table of their own: the hits come from captures
    // into the 4-man tables, in whichever process searches them.
    engine.send("position fen 8/8/3k4/8/8/2N5/r7/4K2R w - - 0 1");
    engine.send("go movetime 1500");
    const std::string done = engine.wait_for("bestmove", 20000);
    ASSERT_FALSE(done.empty());
    const std::string closing = closing_line(engine.transcript());
    const std::size_t at = closing.find(" tbhits ");
    ASSERT_NE(at, std::string::npos) << closing;
    const long long total = std::stoll(closing.substr(at + 8));
    auto after = reports(4);
    ASSERT_EQ(after.size(), 4u);
    long long sum = 0, children = 0;
    for (auto& [p, fields] : after) {
        sum += fields["tbhits"];
        if (p > 0) children += fields["tbhits"] > 0;
    }
    EXPECT_GE(children, 1) << "no child probed";
    // The children's counts run on from earlier searches and reach the
    // shared counter in batches: the line shows no more than they hold.
    EXPECT_GT(total, 0);
    EXPECT_LE(total, sum);
    // New children after a restart take the tables up too.
    engine.send("setoption name Threads value 3");
    engine.send("isready");
    ASSERT_FALSE(engine.wait_for("readyok", 20000).empty());
    auto restarted = settled(3);
    ASSERT_EQ(restarted.size(), 3u);
    for (auto& [p, fields] : restarted) EXPECT_EQ(fields["men"], tb::largest) << "process " << p;
}

}  // namespace
