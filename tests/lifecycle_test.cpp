// The engine's named shared memory seen from outside, through the real
// binary: both objects exist, owner-only, while the engine runs; none is left
// after any ordinary ending; the objects of an engine killed outright are
// removed by the next start; a child that cannot join its parent ends
// cleanly. Every check looks only at the objects of the engine it started,
// so the tests may run beside other engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine_process.h"
#include "tests/private_shm.h"
#include "tests/proc_info.h"

namespace {

struct ObjectState {
    bool exists;
    unsigned mode;
    long long size;
};

ObjectState object(const std::string& base, int pid) {
    struct stat st;
    const std::string path = "/dev/shm/" + base + "_" + std::to_string(pid);
    if (stat(path.c_str(), &st) != 0) return {false, 0, 0};
    return {true, unsigned(st.st_mode & 07777), (long long)st.st_size};
}

bool any_object(int pid) {
    return object("VARD_SHARED", pid).exists || object("VARD_HASH", pid).exists;
}

TEST(Lifecycle, ObjectsLiveExactlyAsLongAsTheEngine) {
    // How the session ends: a command, the end of input, or a signal.
    struct Ending {
        const char* name;
        const char* command;  // sent as the last line, or null
        bool close_input;
        int signal;  // 0: none
    } endings[] = {
        {"quit", "quit", false, 0},
        {"end of input", nullptr, true, 0},
        {"SIGTERM", nullptr, false, SIGTERM},
        {"SIGINT", nullptr, false, SIGINT},
        {"SIGHUP", nullptr, false, SIGHUP},
        {"SIGTERM during a search", "go infinite", false, SIGTERM},
        // Fault signals sent by another process: the engine ends as a real
        // fault ends it, and does not run on without its objects.
        {"SIGSEGV", nullptr, false, SIGSEGV},
        {"SIGBUS", nullptr, false, SIGBUS},
        {"SIGFPE", nullptr, false, SIGFPE},
        {"SIGSEGV during a search", "go infinite", false, SIGSEGV},
        // Every other signal that ends a process (a breakpoint's and a
        // refused system call's among them) ends the engine by it too.
        {"SIGTRAP", nullptr, false, SIGTRAP},
        {"SIGSYS", nullptr, false, SIGSYS},
        {"SIGTRAP during a search", "go infinite", false, SIGTRAP},
        {"SIGUSR1", nullptr, false, SIGUSR1},
        {"SIGALRM", nullptr, false, SIGALRM},
        {"SIGXCPU", nullptr, false, SIGXCPU},
        {"a real-time signal", nullptr, false, SIGRTMIN + 3},
    };
    // The fault signals would write core files.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const Ending& e : endings) {
        EngineSession engine;
        engine.send("setoption name Threads value 1");
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok"), "") << e.name;
        const ObjectState block = object("VARD_SHARED", engine.pid());
        const ObjectState table = object("VARD_HASH", engine.pid());
        ASSERT_TRUE(block.exists && table.exists) << e.name;
        EXPECT_EQ(block.mode, 0600u) << e.name;
        EXPECT_EQ(table.mode, 0600u) << e.name;
        EXPECT_EQ(block.size, 33766592) << e.name;
        EXPECT_EQ(table.size, 16 << 20) << e.name;

        if (e.command) engine.send(e.command);
        if (e.close_input) engine.close_input();
        if (e.signal) {
            if (e.command) {
                ASSERT_NE(engine.wait_for("info depth"), "") << e.name;
            }
            kill(engine.pid(), e.signal);
        }
        const int status = engine.wait_exit();
        ASSERT_NE(status, -1) << e.name;
        const bool fault = e.signal == SIGSEGV || e.signal == SIGBUS || e.signal == SIGFPE;
        if (e.signal) {
            // A sanitizer build reports a fault signal itself and exits
            // with a status instead.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == e.signal) ||
                        (fault && WIFEXITED(status) && WEXITSTATUS(status) != 0))
                << e.name;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e.name;
        }
        EXPECT_FALSE(any_object(engine.pid())) << e.name;
    }
}

// Bytes of memory the object holds now (holes take none) and whether every
// byte of it reads as zero.
struct TableMemory {
    long long committed;
    bool all_zero;
};

TableMemory table_memory(int pid) {
    const std::string path = "/dev/shm/VARD_HASH_" + std::to_string(pid);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {-1, false};
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    bool zero = true;
    while (zero && in.read(chunk.data(), std::streamsize(chunk.size())).gcount() > 0)
        for (std::streamsize i = 0; i < in.gcount() && zero; ++i) zero = chunk[size_t(i)] == 0;
    return {(long long)st.st_blocks * 512, zero};
}

TEST(Lifecycle, WithoutLargePagesTheTableTakesMemoryOnlyAsASearchWritesIt) {
    // A new table is not written to zero it, and resetting a table nothing
    // has written does not touch it: until the first search the object
    // holds no memory at all. Clearing after a search leaves it all zero.
    EngineSession engine;
    engine.send("setoption name Large memory pages value false");
    engine.send("setoption name Threads value 1");
    engine.send("setoption name Hash value 64");
    engine.send("ucinewgame");
    engine.send("setoption name Clear Hash");
    engine.send("uci");
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok"), "");
    TableMemory table = table_memory(engine.pid());
    EXPECT_EQ(table.committed, 0);
    EXPECT_TRUE(table.all_zero);

    engine.send("go depth 9");
    ASSERT_NE(engine.wait_for("bestmove"), "");
    table = table_memory(engine.pid());
    EXPECT_GT(table.committed, 0);
    EXPECT_FALSE(table.all_zero);

    for (const char* reset : {"ucinewgame", "setoption name Clear Hash"}) {
        engine.send("go depth 8");
        ASSERT_NE(engine.wait_for("bestmove"), "") << reset;
        engine.send(reset);
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok"), "") << reset;
        EXPECT_TRUE(table_memory(engine.pid()).all_zero) << reset;
    }
}

TEST(Lifecycle, TheTablesMoveToHugePagesInTheBackground) {
    // With large pages on (the default) and no reserved huge pages, the
    // engine moves the hash table and the shared block to huge pages in the
    // background, within moments of the start: the table's memory is then
    // allocated whole and still reads as zero, and a search and a clear
    // work on it as before.
    constexpr long long Table = 16 << 20, Block = 32 << 20;
    EngineSession engine;
    engine.send("setoption name Threads value 1");
    engine.send("setoption name Hash value 16");
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok"), "");
    long long table_huge = 0, block_huge = 0;
    for (const long long until = now_ms() + 20000; now_ms() < until; usleep(20000)) {
        if (table_memory(engine.pid()).committed < Table) continue;
        table_huge = object_huge_bytes("VARD_HASH_" + std::to_string(engine.pid()));
        block_huge = object_huge_bytes("VARD_SHARED_" + std::to_string(engine.pid()));
        if (table_huge >= Table && block_huge >= Block) break;
    }
    if (table_huge <= 0 && block_huge <= 0)
        GTEST_SKIP() << "this system assembles no huge pages of shared memory";
    EXPECT_EQ(table_huge, Table);
    EXPECT_EQ(block_huge, Block);  // the block's tail is less than a huge page
    TableMemory table = table_memory(engine.pid());
    EXPECT_EQ(table.committed, Table);
    EXPECT_TRUE(table.all_zero);

    engine.send("go depth 9");
    ASSERT_NE(engine.wait_for("bestmove"), "");
    EXPECT_FALSE(table_memory(engine.pid()).all_zero);
    engine.send("ucinewgame");
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok"), "");
    EXPECT_TRUE(table_memory(engine.pid()).all_zero);
}

TEST(Lifecycle, TheNextStartRemovesTheObjectsOfAKilledEngine) {
    int killed;
    {
        EngineSession engine;
        engine.send("isready");
        ASSERT_NE(engine.wait_for("readyok"), "");
        killed = engine.pid();
        ASSERT_TRUE(object("VARD_SHARED", killed).exists && object("VARD_HASH", killed).exists);
        kill(killed, SIGKILL);
        const int status = engine.wait_exit();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EngineSession next;
    next.send("isready");
    ASSERT_NE(next.wait_for("readyok"), "");
    EXPECT_FALSE(any_object(killed));
    EXPECT_TRUE(object("VARD_SHARED", next.pid()).exists);
}

// An engine of a build from before the creator's lock holds none on its
// objects. While it runs they are kept, however many engines of this build
// start beside it (each start sweeps); once it has ended they go at the next
// start, as do the unlocked objects of a process that has ended and of a
// live process that does not map them (its id handed on). A small stand-in
// for the old engine: a process that maps two objects named after itself.
//
// The scene plays in a mount namespace of its own, on a /dev/shm of its own:
// engines of older builds that other programs start on this machine would
// take the stand-in's objects for stale (the very fault tested here).
std::string old_engine_scene() {
    std::string failures;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    int ready[2];
    if (pipe(ready) != 0) return "no pipe";
    const pid_t old_engine = fork();
    if (old_engine == 0) {
        for (const char* base : {"VARD_SHARED", "VARD_HASH"}) {
            const std::string path =
                "/dev/shm/" + std::string(base) + "_" + std::to_string(getpid());
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ftruncate(fd, 1 << 20) != 0) _exit(1);
            void* p = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) _exit(1);
            static_cast<char*>(p)[0] = 1;
            close(fd);
        }
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    // Unlocked objects nobody maps: of an ended process, and of a live one
    // (this one).
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const int live = int(getpid());
    for (int pid : {int(ended), live}) {
        const std::string path = "/dev/shm/VARD_HASH_" + std::to_string(pid);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        check(fd >= 0, "cannot create " + path);
        close(fd);
    }
    for (int i = 0; started && i < 20; ++i) {
        const std::string start = "start " + std::to_string(i) + ": ";
        const EngineRun run = run_engine("setoption name Threads value 1\nisready\nquit\n");
        check(count_lines_starting(run.output, "readyok") == 1, start + run.output);
        check(object("VARD_SHARED", old_engine).exists, start + "the old engine's block is gone");
        check(object("VARD_HASH", old_engine).exists, start + "the old engine's table is gone");
        check(!object("VARD_HASH", ended).exists, start + "an ended process's object stays");
        check(!object("VARD_HASH", live).exists,
              start + "an object its process does not map stays");
    }
    kill(old_engine, SIGKILL);
    waitpid(old_engine, nullptr, 0);
    run_engine("setoption name Threads value 1\nisready\nquit\n");
    check(started, "the stand-in did not start");
    check(!any_object(old_engine), "the ended old engine's objects stay");
    return failures;
}

TEST(Lifecycle, AnOlderEnginesUnlockedObjectsAreKeptWhileItRuns) {
    play_scene("256m", old_engine_scene);
}

// Whether an engine's objects are live never depends on the clock: with
// their times set ten minutes back, as after a forward step of the wall
// clock, another engine's start-up leaves them alone, and their engine's
// next Threads change gives children that open them and stay.
TEST(Lifecycle, ALiveEnginesObjectsSurviveAClockStep) {
    EngineSession engine;
    engine.send("setoption name Threads value 1");
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok"), "");
    const time_t back = time(nullptr) - 600;
    const timespec times[2] = {{back, 0}, {back, 0}};
    for (const char* base : {"VARD_SHARED", "VARD_HASH"}) {
        const std::string path =
            "/dev/shm/" + std::string(base) + "_" + std::to_string(engine.pid());
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    {
        EngineSession next;
        next.send("isready");
        ASSERT_NE(next.wait_for("readyok"), "");
    }
    ASSERT_TRUE(object("VARD_SHARED", engine.pid()).exists);
    ASSERT_TRUE(object("VARD_HASH", engine.pid()).exists);
    engine.send("setoption name Threads value 3");
    engine.send("position startpos");
    engine.send("go depth 10");
    ASSERT_NE(engine.wait_for("bestmove"), "");
    usleep(300000);
    EXPECT_EQ(engine_children(engine.pid()).size(), 2u);
    EXPECT_EQ(engine.count("info string"), 0) << engine.transcript();
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Runs "vard <role> <parent id> 1" as a child of a fresh process that has no
// shared objects, and returns the child's wait status.
int child_status_under_bare_parent(const char* role, bool give_own_parent_id) {
    const pid_t middle = fork();
    if (middle == 0) {
        const std::string parent = std::to_string(give_own_parent_id ? getpid() : 1);
        const pid_t child = fork();
        if (child == 0) {
            execl(VARD_BINARY, VARD_BINARY, role, parent.c_str(), "1", (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
    int status = 0;
    waitpid(middle, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Lifecycle, AChildThatCannotJoinItsParentEndsCleanly) {
    // Exit statuses: 2 the given parent is not its parent, 3 the parent has
    // no shared objects. Any first argument beginning with "child" makes a
    // child; nothing is created, and only the reason goes to standard error.
    EXPECT_EQ(child_status_under_bare_parent("child", false), 2);
    EXPECT_EQ(child_status_under_bare_parent("childish", false), 2);
    EXPECT_EQ(child_status_under_bare_parent("child", true), 3);
    EXPECT_EQ(child_status_under_bare_parent("childish", true), 3);
    EngineRun run = run_engine("", "child 1 1");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output, "vard: process 1 is not the running parent of this child process\n");
}

TEST(Lifecycle, AChildOfARunningParentOpensItsObjects) {
    // This test process is an engine parent too (the test set-up created its
    // objects): a child started by it opens them and stays, or ends cleanly
    // where no child loop runs; it never fails with a missing object.
    const pid_t child = fork();
    if (child == 0) {
        const std::string parent = std::to_string(getppid());
        execl(VARD_BINARY, VARD_BINARY, "child", parent.c_str(), "1", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        usleep(10000);
        done = waitpid(child, &status, WNOHANG);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(Lifecycle, RestartOptionsAreRefusedDuringASearch) {
    EngineSession engine;
    engine.send("setoption name Threads value 1");
    engine.send("position startpos moves e2e4");
    engine.send("go infinite");
    ASSERT_NE(engine.wait_for("info depth"), "");
    engine.send("setoption name Hash value 32");
    engine.send("setoption name Threads value 2");
    engine.send("setoption name Large memory pages value false");
    engine.send("setoption name Clear Hash");
    // Nor does a position command change the position being searched.
    engine.send("position startpos moves d2d4");
    engine.send("isready");
    ASSERT_NE(engine.wait_for("readyok"), "");
    engine.send("stop");
    ASSERT_NE(engine.wait_for("bestmove"), "");
    engine.send("d");
    ASSERT_NE(engine.wait_for("Hash:"), "");
    EXPECT_EQ(count_lines_starting(engine.transcript(), "info string Hash cannot change"), 1);
    EXPECT_EQ(count_lines_starting(engine.transcript(), "info string Threads cannot change"), 1);
    EXPECT_EQ(
        count_lines_starting(engine.transcript(), "info string Large memory pages cannot change"),
        1);
    EXPECT_EQ(count_lines_starting(engine.transcript(), "info string Clear Hash cannot be used"),
              1);
    EXPECT_EQ(count_lines_starting(engine.transcript(),
                                   "info string position cannot change during a search"),
              1);
    // Nothing was restarted: same table, same process count, same position.
    EXPECT_NE(engine.transcript().find("Hash: 1048576 entries, 1 processes"), std::string::npos);
    EXPECT_NE(engine.transcript().find("Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq"),
              std::string::npos);
    EXPECT_EQ(object("VARD_HASH", engine.pid()).size, 16 << 20);
}

TEST(Lifecycle, WhichSettingsRestart) {
    // A restart resets the game to the start position; an option whose value
    // does not change leaves everything as it is. Threads is compared before
    // it is clamped: 0 with one process running still restarts.
    struct Case {
        const char* option;
        bool restarts;
    } cases[] = {
        {"Threads value 1", false},
        {"Threads value 0", true},
        {"Threads value 2", true},
        {"Hash value 16", false},
        {"Hash value 31", false},  // rounds down to 16
        {"Hash value 32", true},
        {"Large memory pages value true", false},
        {"Large memory pages value false", true},
    };
    for (const Case& c : cases) {
        EngineRun run =
            run_engine(std::string("setoption name Threads value 1\n") +
                       "position startpos moves e2e4\nsetoption name " + c.option + "\nd\n");
        const std::string fen = line_starting(run.output, "Fen:");
        EXPECT_EQ(fen.find("4P3") == std::string::npos, c.restarts) << c.option << ": " << fen;
    }
}

TEST(Lifecycle, HashSizesAndTheThreadsLine) {
    // Hash is clamped to 1 .. 65536 MB and rounded down to a power of two; a
    // size the machine cannot hold falls back to the largest that fits, is
    // reported, and the engine still searches with it.
    struct Case {
        const char* value;
        unsigned long long entries;
    } cases[] = {{"100", 4194304}, {"0", 65536}, {"1", 65536}, {"-5", 65536}, {"3000", 134217728}};
    for (const Case& c : cases) {
        EngineSession engine;
        engine.send(std::string("setoption name Hash value ") + c.value);
        engine.send("d");
        ASSERT_NE(engine.wait_for("Hash:"), "") << c.value;
        EXPECT_NE(engine.transcript().find("Hash: " + std::to_string(c.entries) + " entries"),
                  std::string::npos)
            << c.value;
        EXPECT_EQ(object("VARD_HASH", engine.pid()).size, (long long)(c.entries * 16)) << c.value;
    }

    EngineSession big;
    big.send("setoption name Threads value 1");
    big.send("setoption name Hash value 65536");
    big.send("d");
    ASSERT_NE(big.wait_for("Hash:"), "");
    const long long size = object("VARD_HASH", big.pid()).size;
    EXPECT_GE(size, 1LL << 20);
    EXPECT_EQ(size & (size - 1), 0);
    if (size < (65536LL << 20)) {
        EXPECT_NE(big.transcript().find("info string hash of 65536 MB not available, using " +
                                        std::to_string(size >> 20) + " MB"),
                  std::string::npos);
    }
    big.send("go depth 8");
    EXPECT_NE(big.wait_for("bestmove"), "");
    big.send("quit");
    EXPECT_EQ(big.wait_exit(), 0);

    // The Threads line shows the processor-based maximum and the value set.
    EngineRun run = run_engine("uci\nsetoption name Threads value 2\nuci\n");
    std::vector<std::pair<int, int>> shown;  // (max, default) of each Threads line
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        int max = 0, def = 0;
        if (std::sscanf(line.c_str(), "option name Threads type spin min 1 max %d default %d", &max,
                        &def) == 2)
            shown.emplace_back(max, def);
    }
    ASSERT_EQ(shown.size(), 2u);
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const int cpus = CPU_COUNT(&set);
    EXPECT_EQ(shown[0].first, cpus < 64 ? cpus : 64);
    EXPECT_EQ(shown[1].first, shown[0].first);
    EXPECT_EQ(shown[1].second, cpus >= 2 ? 2 : 1);
}

TEST(Lifecycle, LargePageHashOnlyWithReservedHugePages) {
    // Without pages the system reserved as huge pages, the note is never
    // written, whatever the option says.
    std::ifstream meminfo("/proc/meminfo");
    long long reserved = -1;
    for (std::string line; std::getline(meminfo, line);)
        if (std::sscanf(line.c_str(), "HugePages_Total: %lld", &reserved) == 1) break;
    if (reserved != 0) GTEST_SKIP() << "this machine has reserved huge pages";
    EngineRun run = run_engine(
        "setoption name Hash value 1\nsetoption name Large memory pages value false\n"
        "setoption name Large memory pages value true\nsetoption name Hash value 4\nisready\n");
    EXPECT_EQ(count_lines_starting(run.output, "readyok"), 1);
    EXPECT_EQ(run.output.find("Large page hash"), std::string::npos);
}

}  // namespace
