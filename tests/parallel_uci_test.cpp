// The parallel engine through the real binary: its child processes (started
// with their arguments, asleep while the engine is idle, searching during a
// go, gone after quit, the end of input or the parent's death), and many
// short searches of every kind with four processes, each ending promptly
// with a legal best move.
//
// VARD_STRESS_SEARCHES sets the number of short searches (default 200),
// VARD_STRESS_THREADS their process count (default 4), VARD_STRESS_LATE_MS
// a bound on how late a bestmove may come (default none);
// tools/parallel_stress.sh runs thousands with a bound of a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/types.h"
#include "engine/position.h"
#include "parallel/atomics.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "tests/engine_process.h"
#include "tests/proc_info.h"
#include "tests/search_driver.h"

namespace {

const char* const Positions[] = {
#include "engine/bench_positions.inc"
};

bool wait_children(int parent, std::size_t count, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    while (engine_children(parent).size() != count) {
        if (now_ms() > deadline) return false;
        usleep(20000);
    }
    return true;
}

long long total_ticks(const std::vector<ProcInfo>& procs) {
    long long t = 0;
    for (const ProcInfo& p : procs) {
        ProcInfo now;
        if (read_proc(p.pid, now)) t += now.cpu_ticks;
    }
    return t;
}

void start_processes(EngineSession& engine, int threads) {
    engine.send("setoption name Threads value " + std::to_string(threads));
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok", 20000), "");
}

// Starts `threads` processes and waits until the children are in their
// loops (started, and past building their tables). False when they did not
// all start.
bool start_settled(EngineSession& engine, int threads) {
    start_processes(engine, threads);
    if (!wait_children(engine.pid(), threads - 1, 5000)) return false;
    usleep(300000);
    return true;
}

TEST(ParallelUci, ChildrenRunSleepSearchAndEnd) {
    enum End { Quit, EndOfInput, ParentKilled };
    for (End end : {Quit, EndOfInput, ParentKilled}) {
        EngineSession engine;
        start_processes(engine, 4);
        const int parent = engine.pid();
        ASSERT_TRUE(wait_children(parent, 3, 5000)) << "three children";
        std::vector<ProcInfo> children = engine_children(parent);
        std::vector<std::string> indices;
        for (const ProcInfo& c : children) indices.push_back(c.args[3]);
        std::sort(indices.begin(), indices.end());
        EXPECT_EQ(indices, (std::vector<std::string>{"1", "2", "3"}));

        if (end == Quit) {
            // Idle: the children sleep (a tick is 10 ms of processor time;
            // spinning children would use about 150 in half a second).
            usleep(200000);
            const long long idle0 = total_ticks(children);
            usleep(500000);
            EXPECT_LE(total_ticks(children) - idle0, 15) << "children busy while idle";
            // A search: every child takes part.
            std::vector<long long> before;
            for (const ProcInfo& c : children) before.push_back(total_ticks({c}));
            engine.send("position startpos");
            engine.send("go movetime 1500");
            ASSERT_NE(engine.wait_for("bestmove", 5000), "");
            for (std::size_t i = 0; i < children.size(); ++i)
                EXPECT_GT(total_ticks({children[i]}) - before[i], 20)
                    << "child " << children[i].args[3] << " did not search";
            engine.send("quit");
            EXPECT_EQ(engine.wait_exit(5000), 0);
        } else if (end == EndOfInput) {
            engine.close_input();
            EXPECT_EQ(engine.wait_exit(5000), 0);
        } else {
            engine.send("position startpos");
            engine.send("go infinite");
            usleep(300000);
            engine.kill_hard();
        }
        EXPECT_TRUE(wait_children(parent, 0, 3000)) << "children outlived end " << end;
    }
}

// go nodes N limits the nodes of all processes together, the count info
// nodes reports: counting the parent's alone would let four processes search
// about four times N. Each process ends its part within a few nodes of the
// moment the shared count reaches N, so the count stops within 1 % above it
// even for small limits.
TEST(ParallelUci, NodeLimitCountsEveryProcess) {
    EngineSession engine;
    start_processes(engine, 4);
    for (const char* position :
         {"position startpos",
          "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8",
          "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
        for (unsigned long long limit : {10000ull, 30000ull, 100000ull, 300000ull}) {
            const std::string what = std::string(position) + ", go nodes " + std::to_string(limit);
            // A fresh table each time: with what earlier searches stored, a
            // small limit ends before the children have anything to do.
            engine.send("ucinewgame");
            engine.send(position);
            engine.send("go nodes " + std::to_string(limit));
            const std::size_t from = engine.lines().size();
            ASSERT_NE(engine.wait_for("bestmove", 20000), "") << what;
            // The closing line of this search: the last one read.
            unsigned long long nodes = 0;
            for (std::size_t i = from; i < engine.lines().size(); ++i)
                if (is_closing_line(engine.lines()[i])) nodes = nodes_of(engine.lines()[i]);
            EXPECT_GE(nodes, limit) << what;
            EXPECT_LE(nodes, limit + limit / 100) << what;
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

// The legal moves of the position a position command sets up, as text.
std::vector<std::string> legal_texts(const std::string& command) {
    std::vector<std::string> out;
    search_driver::reset_game_state();
    char line[4096];
    std::snprintf(line, sizeof line, "%s", command.c_str());
    position_command(line);
    for (Move m : search_driver::legal_moves()) {
        char text[8];
        move_to_text(m, text);
        out.push_back(text);
    }
    return out;
}

// A position command for a bench position and a few random legal moves.
std::string random_position(std::mt19937& rng) {
    const std::string fen = Positions[rng() % std::size(Positions)];
    std::string command = "position fen " + fen;
    const int plies = int(rng() % 12);
    for (int i = 0; i < plies; ++i) {
        const std::vector<std::string> moves = legal_texts(command);
        if (moves.size() < 2) break;
        const std::string next = command + (i == 0 ? " moves " : " ") + moves[rng() % moves.size()];
        if (legal_texts(next).empty()) break;  // mate or stalemate: nothing to search
        command = next;
    }
    return command;
}

int env_number(const char* name, int otherwise) {
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : otherwise;
}

// Short searches of every kind with four processes: timed, fixed depth,
// stopped at once or after a while, pondering with a ponder hit, isready
// during the search, and now and then a change of Threads (a restart). Each
// must end with one legal best move, soon after its limit or its stop.
TEST(ParallelUci, ShortSearchesEndPromptlyWithLegalMoves) {
    std::mt19937 rng(20261222);
    EngineSession engine;
    // VARD_STRESS_THREADS compares another process count (1: the same
    // searches without children).
    const int base = env_number("VARD_STRESS_THREADS", 4);
    start_processes(engine, base);
    const int n = env_number("VARD_STRESS_SEARCHES", 200);
    long long worst_late[6] = {0, 0, 0, 0, 0, 0};
    int threads = base;
    for (int i = 0; i < n; ++i) {
        if (i % 97 == 96) {
            threads = base > 1 && i % 2 ? 2 : base;
            engine.send("setoption name Threads value " + std::to_string(threads));
            engine.send("isready");
            ASSERT_NE(engine.wait_for("readyok", 20000), "") << "restart " << i;
        }
        const std::string position = random_position(rng);
        const std::vector<std::string> legal = legal_texts(position);
        ASSERT_FALSE(legal.empty()) << position;
        engine.send(position);
        const int kind = int(rng() % 6);
        const int ms = 10 + int(rng() % 60);
        long long limit_at;  // when the search should end at the latest
        switch (kind) {
            case 0:
                engine.send("go movetime " + std::to_string(ms));
                limit_at = now_ms() + ms;
                break;
            case 1:
                engine.send("go depth " + std::to_string(1 + rng() % 9));
                limit_at = now_ms() + 4000;
                break;
            case 2:
                engine.send("go infinite");
                engine.send("stop");
                limit_at = now_ms();
                break;
            case 3:
                engine.send("go infinite");
                engine.send("isready");
                usleep(useconds_t(ms * 1000));
                engine.send("stop");
                limit_at = now_ms();
                break;
            case 4:
                engine.send("go ponder movetime " + std::to_string(ms));
                usleep(useconds_t((rng() % 30) * 1000));
                engine.send("ponderhit");
                limit_at = now_ms() + ms;
                break;
            default:
                engine.send("go wtime " + std::to_string(200 + rng() % 2000) + " btime " +
                            std::to_string(200 + rng() % 2000) + " winc 10 binc 10");
                engine.send("isready");
                limit_at = now_ms() + 2000;
                break;
        }
        const std::string best = engine.wait_for("bestmove", 10000);
        ASSERT_NE(best, "") << "no bestmove, search " << i << " kind " << kind << ": " << position;
        worst_late[kind] = std::max(worst_late[kind], now_ms() - limit_at);
        char move[16] = {0};
        ASSERT_EQ(std::sscanf(best.c_str(), "bestmove %15s", move), 1) << best;
        EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end())
            << best << " is illegal in " << position;
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok", 5000), "") << "search " << i;
    }
    // No child died on the way (a child's faults would go unseen: it has no
    // output).
    EXPECT_EQ(engine_children(engine.pid()).size(), std::size_t(threads - 1));
    // How late the answers came is reported; a bound on it is checked only
    // when VARD_STRESS_LATE_MS asks for one (the stress script does), since
    // a shared machine can delay any process. A search that waited for a
    // child would be seconds late; a hang fails above in any case.
    const char* const kinds[6] = {"movetime",   "depth",     "stop at once",
                                  "stop later", "ponderhit", "clock"};
    const int late_bound = env_number("VARD_STRESS_LATE_MS", 0);
    std::printf("%d searches; latest bestmove after its limit or stop, in ms:\n", n);
    for (int k = 0; k < 6; ++k) {
        if (late_bound && k != 1) {
            EXPECT_LT(worst_late[k], late_bound) << kinds[k];
        }
        std::printf("  %-13s %lld\n", kinds[k], worst_late[k]);
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

// The child with the given index, or a ProcInfo with pid 0.
ProcInfo child_with_index(int parent, int index) {
    for (const ProcInfo& c : engine_children(parent))
        if (c.args[3] == std::to_string(index)) return c;
    return ProcInfo{};
}

// A child killed or stopped while the engine waits for commands is noticed
// at once: reported once, reaped, and replaced by a new process with the
// same index, so that the next search has every helper again (the children
// above a missing one used to wait for it forever).
TEST(ParallelUci, ALostIdleChildIsReportedReapedAndReplaced) {
    // (A child sent SIGSEGV would end the same way, but a sanitizer build
    // reports each such signal as a fault, and the stress run counts every
    // report as one.)
    for (int sig : {SIGKILL, SIGSTOP, SIGTERM}) {
        const std::string what = std::string("signal ") + strsignal(sig);
        EngineSession engine;
        start_processes(engine, 4);
        const int parent = engine.pid();
        ASSERT_TRUE(wait_children(parent, 3, 5000)) << what;
        const ProcInfo first = child_with_index(parent, 1);
        ASSERT_GT(first.pid, 0) << what;
        usleep(300000);  // the children are in their loops
        kill(first.pid, sig);
        // The new child 1 comes while the engine is idle.
        long long deadline = now_ms() + 10000;
        while (now_ms() < deadline && child_with_index(parent, 1).pid == first.pid) usleep(20000);
        const ProcInfo second = child_with_index(parent, 1);
        EXPECT_GT(second.pid, 0) << what;
        EXPECT_NE(second.pid, first.pid) << what;

        // Every child takes part in the next search.
        usleep(300000);  // the new child builds its tables
        const std::vector<ProcInfo> children = engine_children(parent);
        ASSERT_EQ(children.size(), 3u) << what;
        std::vector<long long> before;
        for (const ProcInfo& c : children) before.push_back(total_ticks({c}));
        engine.send("position startpos");
        engine.send("go movetime 1500");
        ASSERT_NE(engine.wait_for("bestmove", 10000), "") << what;
        for (std::size_t i = 0; i < children.size(); ++i)
            EXPECT_GT(total_ticks({children[i]}) - before[i], 20)
                << what << ": child " << children[i].args[3] << " did not search";
        EXPECT_EQ(engine.count("info string child"), 1) << what << "\n" << engine.transcript();
        const int line = engine.find("info string child 1 lost: ");
        ASSERT_GE(line, 0) << what << "\n" << engine.transcript();
        const std::string cause = sig == SIGSTOP ? "stopped by signal " : "killed by signal ";
        EXPECT_EQ(engine.lines()[line].find(cause + std::to_string(sig)), 26u)
            << engine.lines()[line];
        EXPECT_EQ(zombie_children(parent), 0) << what;
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(5000), 0) << what;
        EXPECT_TRUE(wait_children(parent, 0, 3000)) << what;
    }
}

// A new child stopped the moment it appears, often before its exec (a
// job-control signal to it alone, say): the parent never waits for a
// child's start, so it keeps answering; the stopped child is reported as
// lost during its start-up and replaced like any other. (With posix_spawn
// the parent slept in the kernel until the child's exec, for good.)
TEST(ParallelUci, ANewChildStoppedBeforeItsExecIsReplacedNotWaitedFor) {
    EngineSession engine;
    ASSERT_TRUE(start_settled(engine, 4));
    const int parent = engine.pid();
    int before_exec_count = 0, trials = 0;
    long long worst_ready = 0;
    for (; trials < 60 && before_exec_count < 5; ++trials) {
        const std::string what = "trial " + std::to_string(trials);
        const ProcInfo old = child_with_index(parent, 1);
        ASSERT_GT(old.pid, 0) << what;
        const std::size_t from = engine.lines().size();
        const int after = last_pid();
        kill(old.pid, SIGKILL);
        bool before_exec = false;
        const int stopped = stop_next_child(parent, after, 3000, before_exec);
        ASSERT_GT(stopped, 0) << what << ": no new child";
        before_exec_count += before_exec;
        double took = 0;
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok", 1000, &took), "") << what << ": the engine hangs";
        worst_ready = std::max(worst_ready, (long long)took);
        // The stopped one is reported and replaced in turn.
        const long long deadline = now_ms() + 5000;
        while (now_ms() < deadline && engine.find("info string child 1 lost during its start-up: "
                                                  "stopped by signal 19",
                                                  from) < 0)
            engine.listen(10);
        EXPECT_GE(
            engine.find("info string child 1 lost during its start-up: stopped by signal 19", from),
            0)
            << what << "\n"
            << engine.transcript();
        while (now_ms() < deadline) {
            const ProcInfo now = child_with_index(parent, 1);
            if (now.pid && now.pid != stopped && now.state != 'T') break;
            usleep(5000);
        }
        const ProcInfo replaced = child_with_index(parent, 1);
        ASSERT_GT(replaced.pid, 0) << what;
        ASSERT_NE(replaced.pid, stopped) << what;
        // Its start-up done, so that the next kill is of a child in its loop
        // (a child lost during its start-up would count towards its slot's
        // slower pace, and the next loss would go unsaid).
        usleep(300000);
    }
    std::printf("%d new children stopped, %d of them before their exec; latest readyok %lld ms\n",
                trials, before_exec_count, worst_ready);
    EXPECT_GT(before_exec_count, 0) << "no child was caught before its exec";
    // Everything still works: a search with every child.
    engine.send("position startpos");
    engine.send("go depth 12");
    ASSERT_NE(engine.wait_for("bestmove", 20000), "");
    EXPECT_TRUE(wait_children(parent, 3, 5000));
    EXPECT_EQ(zombie_children(parent), 0);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
    EXPECT_TRUE(wait_children(parent, 0, 3000));
}

// The speed of the last info line with one from line `from` on; 0 if none.
double last_nps(const EngineSession& engine, std::size_t from) {
    double nps = 0;
    for (std::size_t i = from; i < engine.lines().size(); ++i) {
        const std::size_t at = engine.lines()[i].find(" nps ");
        if (at != std::string::npos) nps = std::atof(engine.lines()[i].c_str() + at + 5);
    }
    return nps;
}

// A search of two seconds from an empty table; its speed in nodes per
// second. `during`, when given, runs 200 ms into the search.
template <typename During>
double timed_search(EngineSession& engine, const During& during) {
    engine.send("ucinewgame");
    engine.send("position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8");
    const std::size_t from = engine.lines().size();
    engine.send("go movetime 2000");
    usleep(200000);
    during();
    if (engine.wait_for("bestmove", 10000).empty()) return 0;
    return last_nps(engine, from);
}

// Holds process pid as a debugger does when it attaches: traced and
// stopped (not continued). True once it is.
bool attach(int pid) {
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
}

// A child that a debugger holds, while the engine is idle or while it
// searches, is neither killed nor waited for: the engine says so once,
// the children above it go on joining (with child 1 held, children 2 and
// 3 used to wait for it for good), and once let go it takes part again in
// the same process.
TEST(ParallelUci, AChildHeldByADebuggerIsLetBeAndNotWaitedFor) {
    EngineSession engine;
    ASSERT_TRUE(start_settled(engine, 4));
    const int parent = engine.pid();
    const auto nothing = [] {};
    const double intact = timed_search(engine, nothing);
    ASSERT_GT(intact, 0);

    // Held while idle.
    const int first = child_with_index(parent, 1).pid;
    ASSERT_TRUE(attach(first)) << strerror(errno);
    const double held_idle = timed_search(engine, nothing);
    EXPECT_GE(held_idle, 0.75 * intact) << "held while idle";
    // A child with a spare index stands in for the held one meanwhile.
    EXPECT_EQ(engine.count("info string child 1 is held by a debugger: child 4 searches in its "
                           "place until it is let go"),
              1)
        << engine.transcript();
    // Let go: the same process searches again.
    ASSERT_EQ(ptrace(PTRACE_DETACH, first, nullptr, nullptr), 0);
    usleep(100000);
    ProcInfo before;
    ASSERT_TRUE(read_proc(first, before));
    const double released = timed_search(engine, nothing);
    EXPECT_GT(total_ticks({before}) - before.cpu_ticks, 20) << "child 1 does not search again";
    EXPECT_EQ(child_with_index(parent, 1).pid, first);

    // Held in the middle of a search, 200 ms into it.
    const int second = child_with_index(parent, 2).pid;
    const double held_busy = timed_search(engine, [&] { ASSERT_TRUE(attach(second)); });
    EXPECT_GE(held_busy, 0.75 * intact) << "held while searching";
    // The next search too, with child 2 still held.
    const double held_next = timed_search(engine, nothing);
    EXPECT_GE(held_next, 0.75 * intact) << "held from the search before";
    EXPECT_EQ(engine.count("info string child 2 is held by a debugger"), 1) << engine.transcript();
    ASSERT_EQ(ptrace(PTRACE_DETACH, second, nullptr, nullptr), 0);
    engine.send("go depth 14");
    ASSERT_NE(engine.wait_for("bestmove", 20000), "");
    EXPECT_EQ(child_with_index(parent, 2).pid, second);
    EXPECT_EQ(engine.count("info string child"), 2) << engine.transcript();
    // The stand-in is gone once its child is back.
    EXPECT_TRUE(wait_children(parent, 3, 3000));
    EXPECT_EQ(child_with_index(parent, 4).pid, 0);
    EXPECT_EQ(zombie_children(parent), 0);
    std::printf(
        "nodes per second: intact %.0f, child 1 held while idle %.0f (%.2f), let go %.0f, "
        "child 2 held while searching %.0f (%.2f), in the next search %.0f (%.2f)\n",
        intact, held_idle, held_idle / intact, released, held_busy, held_busy / intact, held_next,
        held_next / intact);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
    EXPECT_TRUE(wait_children(parent, 0, 3000));
}

// A lost child whose replacements cannot start (here the shared block's
// name was removed, so a new child cannot open it and exits at once) is
// given up after a few tries, with a note, and the engine searches on with
// the processes it still has.
TEST(ParallelUci, AChildThatCannotStartAgainIsGivenUp) {
    EngineSession engine;
    start_processes(engine, 3);
    const int parent = engine.pid();
    ASSERT_TRUE(wait_children(parent, 2, 5000));
    usleep(300000);
    const std::string path = "/dev/shm/VARD_SHARED_" + std::to_string(parent);
    ASSERT_EQ(unlink(path.c_str()), 0);
    kill(child_with_index(parent, 1).pid, SIGKILL);
    ASSERT_NE(
        engine.wait_for(
            "info string child 1 lost during its start-up: exited with status 3; not started again",
            10000),
        "")
        << engine.transcript();
    engine.send("position startpos");
    engine.send("go depth 10");
    ASSERT_NE(engine.wait_for("bestmove", 20000), "");
    const std::vector<ProcInfo> children = engine_children(parent);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].args[3], "2");
    EXPECT_EQ(zombie_children(parent), 0);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

// Children killed or stopped at random moments of searches of every kind:
// whatever a child was doing (searching, holding a split point's lock,
// posting a result), the engine keeps answering isready and stop, ends
// every search with a legal move, replaces the child before the next one,
// and quit ends everything.
//
// VARD_STRESS_LOSSES sets the number of trials (default 24; the stress script
// runs hundreds), VARD_STRESS_LATE_MS a bound on how late an answer may come
// (default none: a hang fails in any case).
// Stops a share of the processes that `parent` starts the moment each shows
// up (see stop_next_child), from a thread of its own, until it is ended.
class NewChildStopper {
  public:
    NewChildStopper(int parent, int percent) : parent_(parent), percent_(percent) {
        if (percent_ > 0) thread_ = std::thread([this] { run(); });
    }
    ~NewChildStopper() { end(); }
    void end() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int stopped() const { return stopped_; }
    int before_exec() const { return before_exec_; }
    // The processes of `parent` it saw: the children started meanwhile.
    int seen() const { return seen_; }

  private:
    void run() {
        std::mt19937 rng(20270103);
        std::set<int> seen;
        int from = last_pid() + 1;
        while (!done_) {
            for (int pid = from; pid < from + 64; ++pid) {
                if (parent_of(pid) != parent_ || !seen.insert(pid).second) continue;
                ++seen_;
                if (int(rng() % 100) >= percent_) continue;
                kill(pid, SIGSTOP);
                ++stopped_;
                std::string cmdline;
                if (!read_small_file("/proc/" + std::to_string(pid) + "/cmdline", cmdline) ||
                    cmdline.find(std::string("child") + '\0') == std::string::npos)
                    ++before_exec_;
            }
            const int last = last_pid();
            if (last - 48 > from) from = last - 48;
        }
    }
    int parent_, percent_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> stopped_{0}, before_exec_{0}, seen_{0};
};

TEST(ParallelUci, ChildrenLostDuringSearchesNeverHoldTheEngineUp) {
    std::mt19937 rng(20261225);
    EngineSession engine;
    start_processes(engine, 4);
    const int parent = engine.pid();
    const int n = env_number("VARD_STRESS_LOSSES", 24);
    // VARD_STRESS_STOP_NEW: the percentage of new children (the ones that
    // replace losses) also stopped the moment they appear, most of them
    // before their exec.
    NewChildStopper stopper(parent, env_number("VARD_STRESS_STOP_NEW", 0));
    const int late_bound = env_number("VARD_STRESS_LATE_MS", 0);
    long long worst_ready = 0, worst_stop = 0;
    for (int i = 0; i < n; ++i) {
        const std::string position = random_position(rng);
        const std::vector<std::string> legal = legal_texts(position);
        ASSERT_FALSE(legal.empty()) << position;
        engine.send(position);
        const int kind = int(rng() % 3);
        if (kind == 0)
            engine.send("go infinite");
        else if (kind == 1)
            engine.send("go movetime " + std::to_string(100 + rng() % 300));
        else
            engine.send("go depth " + std::to_string(8 + rng() % 8));
        usleep(useconds_t(rng() % 150000));
        const std::vector<ProcInfo> children = engine_children(parent);
        if (!children.empty())
            kill(children[rng() % children.size()].pid, rng() % 2 ? SIGKILL : SIGSTOP);
        usleep(useconds_t(rng() % 50000));
        const std::string what = "trial " + std::to_string(i) + ": " + position;
        double took = 0;
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok", 10000, &took), "") << what;
        worst_ready = std::max(worst_ready, (long long)took);
        // A search with a limit may have ended already (its bestmove read
        // while waiting for readyok); this trial's is the (i + 1)-th.
        const long long stop_sent = now_ms();
        engine.send("stop");
        while (engine.count("bestmove") <= i && now_ms() - stop_sent < 10000) engine.listen(5);
        ASSERT_EQ(engine.count("bestmove"), i + 1) << what;
        worst_stop = std::max(worst_stop, now_ms() - stop_sent);
        std::string best;
        for (const std::string& l : engine.lines())
            if (l.rfind("bestmove", 0) == 0) best = l;
        char move[16] = {0};
        ASSERT_EQ(std::sscanf(best.c_str(), "bestmove %15s", move), 1) << best;
        EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end())
            << best << " is illegal in " << what;
    }
    stopper.end();
    // Every loss was replaced: three children, none of them a zombie.
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok", 5000), "");
    EXPECT_TRUE(wait_children(parent, 3, 5000)) << engine.transcript();
    EXPECT_EQ(zombie_children(parent), 0);
    std::printf("%d losses; latest readyok %lld ms, latest bestmove after stop %lld ms\n", n,
                worst_ready, worst_stop);
    if (stopper.stopped())
        std::printf("%d new children stopped as they appeared, %d of them before their exec\n",
                    stopper.stopped(), stopper.before_exec());
    if (late_bound) {
        EXPECT_LT(worst_ready, late_bound);
        EXPECT_LT(worst_stop, late_bound);
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
    EXPECT_TRUE(wait_children(parent, 0, 3000));
}

// Every new child stopped the moment it appears, mostly before its exec,
// while Threads goes 1, 4, 1, 4: a slot whose children keep being lost
// before they run is started again after growing pauses (up to a second),
// which carry over the restarts, and says so once instead of once per
// child. The engine answers isready at once throughout (it used to start
// thousands of children in a few changes and answer after seconds), and
// once nothing stops them the children start and search again.
TEST(ParallelUci, ChildrenStoppedBeforeTheyRunAreStartedAgainAtABoundedPace) {
    EngineSession engine;
    start_processes(engine, 1);
    const int parent = engine.pid();
    NewChildStopper watcher(parent, 100);
    const long long start = now_ms();
    long long worst_ready = 0;
    const int changes = 150;
    for (int k = 0; k < changes; ++k) {
        engine.send(std::string("setoption name Threads value ") + (k % 2 ? "1" : "4"));
        // The children of the change come and are stopped meanwhile; the
        // question comes apart from the change, as a GUI's does.
        engine.listen(20);
        engine.send("isready");
        double took = 0;
        ASSERT_NE(engine.wait_for("readyok", 10000, &took), "") << "change " << k;
        worst_ready = std::max(worst_ready, (long long)took);
        ASSERT_LT(took, 1000) << "change " << k << ": " << watcher.seen() << " children so far";
    }
    const double seconds = double(now_ms() - start) / 1000;
    watcher.end();
    std::printf(
        "%d Threads changes in %.1f s: %d children started, %d stopped (%d before their "
        "exec); latest readyok %lld ms; %d lines about children\n",
        changes, seconds, watcher.seen(), watcher.stopped(), watcher.before_exec(), worst_ready,
        engine.count("info string child"));
    // Each of the three slots starts at most eight children in the first
    // second of its run of losses and one a second after that (the bound
    // leaves room for a child that got through and began a new run).
    EXPECT_LE(watcher.seen(), int(3 * (16 + 2 * seconds)));
    EXPECT_LE(engine.count("info string child"), 3 * 6) << engine.transcript();
    EXPECT_GE(engine.find("info string child 1 lost during its start-up again"), 0)
        << engine.transcript();

    // Nothing stops them now: every slot has its child within the longest
    // pause, and the children search.
    start_processes(engine, 4);
    ASSERT_TRUE(wait_children(parent, 3, 5000)) << engine.transcript();
    usleep(300000);
    const std::vector<ProcInfo> children = engine_children(parent);
    std::vector<long long> before;
    for (const ProcInfo& c : children) before.push_back(total_ticks({c}));
    engine.send("position startpos");
    engine.send("go movetime 1000");
    ASSERT_NE(engine.wait_for("bestmove", 10000), "");
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_GT(total_ticks({children[i]}) - before[i], 10)
            << "child " << children[i].args[3] << " did not search";
    EXPECT_EQ(zombie_children(parent), 0);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
    EXPECT_TRUE(wait_children(parent, 0, 3000));
}

// A split point lock that nobody will release, as a child killed or frozen
// inside it leaves one: here the test writes such lock words into the free
// split points of a searching engine, naming no live process or a live
// child. The search in hand ends as after a stop (the root's move stands),
// the named child is taken for frozen and replaced, and the next search
// starts from clean split points with every child.
TEST(ParallelUci, ALockNobodyReleasesEndsTheSearchNotTheEngine) {
    EngineSession engine;
    start_processes(engine, 4);
    const int parent = engine.pid();
    ASSERT_TRUE(wait_children(parent, 3, 5000));
    const std::string name = "VARD_SHARED_" + std::to_string(parent);
    platform::SharedMemory m;
    ASSERT_EQ(platform::open_shared(name.c_str(), sizeof(SharedBlock), false, m), 0);
    SharedBlock* block = static_cast<SharedBlock*>(m.address);
    const char* position =
        "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8";
    const std::vector<std::string> legal = legal_texts(position);
    // The parent's own word (no holder at all) and child 2's.
    for (i32 word : {lock_word(0), lock_word(2)}) {
        const std::string what = "lock word " + std::to_string(word);
        const int child2 = child_with_index(parent, 2).pid;
        // An empty table, so that the search starts from the first depth.
        engine.send("ucinewgame");
        engine.send(position);
        engine.send("go infinite");
        ASSERT_NE(engine.wait_for("info depth 8", 10000), "") << what;
        const u64 active = block->active_split_mask;
        for (int i = 0; i < 64; ++i)
            if (!(active >> i & 1)) block->split_points[i].lock = word;
        usleep(400000);
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok", 5000), "") << what;
        engine.send("stop");
        const std::string best = engine.wait_for("bestmove", 5000);
        ASSERT_NE(best, "") << what;
        char move[16] = {0};
        ASSERT_EQ(std::sscanf(best.c_str(), "bestmove %15s", move), 1) << best;
        EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << best;
        // Child 2 only when its word was written.
        const int lost = engine.count("info string child 2 lost: frozen");
        EXPECT_EQ(lost, word == lock_word(2) ? 1 : 0) << what << "\n" << engine.transcript();
        if (word == lock_word(2)) {
            EXPECT_NE(child_with_index(parent, 2).pid, child2) << what;
        }

        // The next search: clean split points and all three children.
        engine.send("go depth 12");
        ASSERT_NE(engine.wait_for("bestmove", 20000), "") << what;
        for (int i = 0; i < 64; ++i) EXPECT_EQ(block->split_points[i].lock, 0) << what << " " << i;
        EXPECT_EQ(engine_children(parent).size(), 3u) << what;
    }
    platform::close_shared(m);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

}  // namespace
