// The engine on a machine whose shared-memory file system is small (a
// container's 64 MB /dev/shm, or less) or fills up while the engine runs.
// Each case runs the real binary in a private mount namespace with a small
// tmpfs over /dev/shm, so nothing outside the test sees it; where the
// system does not allow that (no privilege), the test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_process.h"
#include "tests/private_shm.h"
#include "tests/proc_info.h"
#include "tests/search_driver.h"

namespace {

bool private_mounts_allowed() {
    return std::system(
               "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs /dev/shm' "
               ">/dev/null 2>&1") == 0;
}

// Runs `script` in a shell inside its own mount namespace with a tmpfs of
// `size` on /dev/shm; $VARD names the engine. Returns what the script wrote.
std::string run_with_small_shm(const char* size, const std::string& script) {
    const std::string out = "/tmp/vard_small_shm_" + std::to_string(getpid()) + ".out";
    const std::string command = "VARD='" + std::string(VARD_BINARY) +
                                "' unshare -m sh -c 'mount -t tmpfs -o size=" + size +
                                " tmpfs /dev/shm && " + script + "' >" + out + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(out.c_str());
    return text.str() + "status " + std::to_string(status) + "\n";
}

TEST(SmallSharedMemory, TheEngineFitsWhatThereIsAndKeepsWorking) {
    if (!private_mounts_allowed()) GTEST_SKIP() << "private mount namespaces not allowed";
    const std::string session =
        "printf \"setoption name Hash value 64\\ngo depth 8\\nisready\\n\" | $VARD; "
        "echo left: $(ls /dev/shm)";
    struct Case {
        const char* size;
        const char* note;  // an info string the engine must write
    } cases[] = {
        // Not even the shared block fits: private memory, one process.
        {"1m", "info string cannot create shared memory VARD_SHARED_"},
        // The block fits, with room for a 4 MB table only.
        {"40m", "info string hash of 64 MB not available, using 4 MB"},
        {"64m", "info string hash of 64 MB not available, using 16 MB"},
    };
    for (const Case& c : cases) {
        const std::string out = run_with_small_shm(c.size, session);
        EXPECT_NE(out.find(c.note), std::string::npos) << c.size << "\n" << out;
        EXPECT_NE(out.find("bestmove"), std::string::npos) << c.size << "\n" << out;
        EXPECT_EQ(count_lines_starting(out, "readyok"), 1) << c.size << "\n" << out;
        EXPECT_NE(out.find("left:\nstatus 0"), std::string::npos) << c.size << "\n" << out;
    }
}

TEST(SmallSharedMemory, ARoomThatFillsUpDuringTheGameCostsOnlySharing) {
    if (!private_mounts_allowed()) GTEST_SKIP() << "private mount namespaces not allowed";
    // After start-up another program takes every free byte of /dev/shm; the
    // table's untouched pages can no longer be had, and the search goes on
    // with private pages in their place. The input ends after the go: the
    // search still runs to its depth and reports before the engine exits.
    // Without large pages the table is not allocated while the engine
    // waits, so its pages are still untouched when the room is gone; the
    // pause after the table appears lets the restart of that option pass.
    const std::string out = run_with_small_shm(
        "64m",
        "{ echo \"setoption name Large memory pages value false\"; echo isready; "
        "while ! ls /dev/shm/VARD_HASH_* >/dev/null 2>&1; do sleep 0.05; done; sleep 0.5; "
        "fallocate -l $(df --output=avail -B1 /dev/shm | tail -1) /dev/shm/filler; "
        "echo \"go depth 10\"; echo isready; } | $VARD; "
        "echo left: $(ls /dev/shm)");
    EXPECT_NE(out.find("info string shared memory is full: part of the hash table is private"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("bestmove"), std::string::npos) << out;
    EXPECT_NE(out.find("left: filler\nstatus 0"), std::string::npos) << out;
}

// The legal moves after "position startpos moves <moves>", as text.
std::vector<std::string> legal_after(const std::string& moves) {
    search_driver::reset_game_state();
    char line[8192];
    std::snprintf(line, sizeof line, "position startpos moves %s", moves.c_str());
    position_command(line);
    std::vector<std::string> out;
    for (Move m : search_driver::legal_moves()) {
        char text[8];
        move_to_text(m, text);
        out.push_back(text);
    }
    return out;
}

// Four processes with a 1 GB table, Large memory pages off so that the
// table's pages stay untouched until searches write them; then another
// program takes every free byte of /dev/shm, and the engine plays itself for
// 30 s. Every page that cannot be had makes the toucher put private memory
// in place of its stretch of the table. With a mapping for every such page
// the processes reached the system's limit on mappings within seconds and
// the engine died of SIGBUS.
std::string full_room_scene() {
    std::string failures;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    EngineSession engine;
    engine.send("setoption name Large memory pages value false");
    engine.send("setoption name Threads value 4");
    engine.send("setoption name Hash value 1024");
    engine.send("isready");
    if (engine.wait_for("readyok", 30000).empty()) return "no readyok at start\n";
    check(engine.count("info string hash") == 0,
          "the table is smaller than asked:\n" + engine.transcript());
    struct statvfs room;
    const int filler = open("/dev/shm/filler", O_RDWR | O_CREAT, 0600);
    if (filler < 0 || statvfs("/dev/shm", &room) != 0 ||
        posix_fallocate(filler, 0, off_t(room.f_bavail * room.f_frsize)) != 0)
        return "cannot fill /dev/shm\n";
    close(filler);
    if (statvfs("/dev/shm", &room) != 0 || room.f_bavail * room.f_frsize > (1 << 20))
        return "/dev/shm is not full\n";
    const long long end = now_ms() + 30000;
    std::string moves;
    int played = 0, games = 1;
    while (now_ms() < end) {
        const std::vector<std::string> legal = legal_after(moves);
        if (legal.empty() || played >= 200) {
            engine.send("ucinewgame");
            moves.clear();
            played = 0;
            ++games;
            continue;
        }
        engine.send("position startpos moves " + moves);
        engine.send("go movetime 200");
        const std::string best = engine.wait_for("bestmove", 5000);
        if (best.empty())
            return failures + "no bestmove after move " + std::to_string(played) + ":\n" +
                   engine.transcript();
        char move[16] = {0};
        std::sscanf(best.c_str(), "bestmove %15s", move);
        if (std::find(legal.begin(), legal.end(), move) == legal.end())
            return failures + best + " is illegal after " + moves + "\n";
        moves += (moves.empty() ? "" : " ") + std::string(move);
        ++played;
        engine.send("isready");
        if (engine.wait_for("readyok", 2000).empty())
            return failures + "no readyok after move " + std::to_string(played) + "\n";
    }
    check(engine.count("info string shared memory is full: part of the hash table is private") == 1,
          "not one note of the full room:\n" + engine.transcript());
    check(engine.count("info string out of memory") == 0, "out of memory:\n" + engine.transcript());
    check(engine_children(engine.pid()).size() == 3, "a child was lost:\n" + engine.transcript());
    check(engine.count("info string child") == 0, "a child was lost:\n" + engine.transcript());
    engine.send("quit");
    const int status = engine.wait_exit(10000);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "ended with status " +
                                                             std::to_string(status) + " after " +
                                                             std::to_string(games) + " games");
    if (failures.empty())
        std::printf("%d games, %d moves in the last one, on a full /dev/shm\n", games, played);
    std::fflush(stdout);
    unlink("/dev/shm/filler");
    return failures;
}

TEST(SmallSharedMemory, ARoomThatFillsUpUnderABigTableCostsOnlySharing) {
    play_scene("1200m", full_room_scene);
}

// A start without room for either object leaves the engine one process. A
// later Threads change tries again: while there is still no room it says
// so, with the reason; once there is, the children start and search.
std::string room_later_scene() {
    std::string failures;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    EngineSession engine;
    engine.send("isready");
    if (engine.wait_for("readyok", 30000).empty()) return "no readyok at start\n";
    const std::string pid = std::to_string(engine.pid());
    const std::string note = "info string cannot create shared memory VARD_SHARED_" + pid +
                             " (No space left on device): running as one process";
    check(engine.count(note) == 1, "no note at start:\n" + engine.transcript());
    check(engine_children(engine.pid()).empty(), "children without shared memory");
    engine.send("setoption name Threads value 3");
    engine.send("isready");
    if (engine.wait_for("readyok", 30000).empty()) return failures + "no readyok\n";
    check(engine.count(note) == 2, "no note at the Threads change:\n" + engine.transcript());
    check(engine_children(engine.pid()).empty(), "children without shared memory");
    // Room comes.
    if (std::system("mount -o remount,size=200m /dev/shm") != 0) return failures + "no remount\n";
    const std::size_t from = engine.lines().size();
    engine.send("setoption name Threads value 2");
    engine.send("isready");
    if (engine.wait_for("readyok", 30000).empty()) return failures + "no readyok\n";
    for (std::size_t i = from; i < engine.lines().size(); ++i)
        check(engine.lines()[i].rfind("info string", 0) != 0, "a note: " + engine.lines()[i]);
    const long long deadline = now_ms() + 5000;
    while (engine_children(engine.pid()).size() != 1 && now_ms() < deadline) usleep(20000);
    check(engine_children(engine.pid()).size() == 1, "no child once there is room");
    std::ifstream block("/dev/shm/VARD_SHARED_" + pid), table("/dev/shm/VARD_HASH_" + pid);
    check(block.good() && table.good(), "no named objects once there is room");
    usleep(300000);
    engine.send("position startpos");
    engine.send("go depth 10");
    check(!engine.wait_for("bestmove", 20000).empty(), "no bestmove with a child");
    check(engine.count("info string child") == 0, "a child was lost:\n" + engine.transcript());
    engine.send("quit");
    const int status = engine.wait_exit(10000);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "ended with " + std::to_string(status));
    return failures;
}

TEST(SmallSharedMemory, AThreadsChangeTriesTheSharedObjectsAgain) {
    play_scene("1m", room_later_scene);
}

}  // namespace
