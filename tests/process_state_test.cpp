// What every engine process holds, seen through the `processes` debug
// command of the real binary with several processes: after a new game every
// child's tables are as fresh as the parent's, an option that the children's
// searches read holds in every process (also in children started after it
// was set), and a child rebuilds a split node over the parent's record below
// it, from which the node's evaluation learns the gain of the move into it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/engine_process.h"

namespace {

using Report = ProcessReportFields;

const char* const Middlegame =
    "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8";

// Starts `threads` processes and waits until every child answers from its
// loop.
bool start_processes(EngineSession& engine, int threads) {
    engine.send(std::string("setoption name Threads value ") + std::to_string(threads));
    engine.send("isready");
    if (engine.wait_for("readyok", 20000).empty()) return false;
    for (int tries = 0; tries < 20; ++tries) {
        if (process_reports(engine, threads).size() == std::size_t(threads)) return true;
        usleep(100000);
    }
    return false;
}

// A search long enough for every child to join many split points.
void search(EngineSession& engine) {
    engine.send(Middlegame);
    engine.send("go movetime 1000");
    ASSERT_NE(engine.wait_for("bestmove", 10000), "");
}

// Every command that starts a new game leaves each process, children
// included, with the history, reference-move and gain tables a new game
// has, whatever the searches before had put into them.
TEST(ProcessState, ANewGameResetsTheTablesOfEveryProcess) {
    constexpr int Threads = 3;
    EngineSession engine;
    ASSERT_TRUE(start_processes(engine, Threads));
    for (const char* command : {"ucinewgame", "setoption name Clear Hash", "uci"}) {
        search(engine);
        std::map<int, Report> before = process_reports(engine, Threads);
        ASSERT_EQ(before.size(), std::size_t(Threads)) << command;
        for (int p = 0; p < Threads; ++p)
            ASSERT_GT(before[p]["gain"], 0) << command << ": process " << p << " did not search";

        engine.send(command);
        std::map<int, Report> after = process_reports(engine, Threads);
        ASSERT_EQ(after.size(), std::size_t(Threads)) << command;
        EXPECT_EQ(after[0]["game"], before[0]["game"] + 1) << command;
        for (int p = 0; p < Threads; ++p) {
            const std::string what = std::string(command) + ", process " + std::to_string(p);
            EXPECT_EQ(after[p]["game"], after[0]["game"]) << what;
            EXPECT_EQ(after[p]["history"], 0) << what;
            EXPECT_EQ(after[p]["gain"], 0) << what;
            EXPECT_EQ(after[p]["ref"], 0) << what;
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

// PV Hash is read by the PV searches that children run at split points: a
// change holds in every process at once, and in the children that a Threads
// change starts afterwards.
TEST(ProcessState, PvHashHoldsInEveryProcessAlsoInChildrenStartedLater) {
    EngineSession engine;
    ASSERT_TRUE(start_processes(engine, 2));
    struct Step {
        const char* option;  // what is set ("" for nothing)
        int threads;         // the processes from then on
        int pv_hash;         // the flag every process must hold
    };
    const Step steps[] = {
        {"", 2, 1},
        {"PV Hash value false", 2, 0},
        {"Threads value 4", 4, 0},
        {"PV Hash value true", 4, 1},
        {"PV Hash value false", 4, 0},
        {"Threads value 3", 3, 0},
    };
    for (const Step& step : steps) {
        const std::string what = std::string("after ") + step.option;
        if (*step.option) engine.send(std::string("setoption name ") + step.option);
        // (Setting Threads to the number running changes nothing.)
        ASSERT_TRUE(start_processes(engine, step.threads)) << what;
        std::map<int, Report> now = process_reports(engine, step.threads);
        ASSERT_EQ(now.size(), std::size_t(step.threads)) << what;
        for (int p = 0; p < step.threads; ++p) {
            EXPECT_EQ(now[p]["pvhash"], step.pv_hash) << what << ", process " << p;
            EXPECT_EQ(now[p]["settings"], now[0]["settings"]) << what << ", process " << p;
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

// A child evaluates the split node it rebuilt, and that evaluation learns
// the positional gain of the move into the node from the score of the
// record below. That record must hold the parent's score, not whatever the
// child's own earlier work left at that height.
TEST(ProcessState, ChildrenRebuildSplitNodesOverTheParentsRecordBelow) {
    constexpr int Threads = 3;
    EngineSession engine;
    ASSERT_TRUE(start_processes(engine, Threads));
    for (int round = 0; round < 2; ++round) {
        search(engine);
        std::map<int, Report> now = process_reports(engine, Threads);
        ASSERT_EQ(now.size(), std::size_t(Threads));
        for (int p = 1; p < Threads; ++p) {
            ASSERT_GT(now[p]["rebuilt"], 0) << "child " << p << " joined no split point";
            EXPECT_EQ(now[p]["stale"], 0) << "child " << p << " of " << now[p]["rebuilt"];
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

}  // namespace

namespace {

// Every process plays the game's variant: UCI_Chess960, and the castling
// squares of the position searched, which children take up before they join
// its split points; children started later too.
TEST(ProcessState, EveryProcessCastlesWithTheGamesRooks) {
    EngineSession engine;
    ASSERT_TRUE(start_processes(engine, 3));
    const long long standard = process_reports(engine, 3)[0]["castling"];
    engine.send("setoption name UCI_Chess960 value true");
    for (int threads : {3, 4}) {
        // (A Threads change starts a new game on the start position.)
        ASSERT_TRUE(start_processes(engine, threads));
        engine.send(
            "position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9");
        engine.send("go movetime 500");
        ASSERT_NE(engine.wait_for("bestmove", 10000), "");
        std::map<int, Report> now = process_reports(engine, threads);
        ASSERT_EQ(now.size(), std::size_t(threads));
        EXPECT_NE(now[0]["castling"], standard);
        for (int p = 0; p < threads; ++p) {
            EXPECT_EQ(now[p]["chess960"], 1) << "process " << p;
            EXPECT_EQ(now[p]["castling"], now[0]["castling"]) << "process " << p;
        }
    }
    // A standard game's search brings the standard squares back everywhere.
    search(engine);
    std::map<int, Report> now = process_reports(engine, 4);
    ASSERT_EQ(now.size(), std::size_t(4));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(now[p]["castling"], standard) << "process " << p;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

}  // namespace
