// The engine on a machine whose shared-memory file system is small (a
// container's 64 MB /dev/shm, or less) or fills up while the engine runs.
// Each case runs the real binary in a private mount namespace with a small
// tmpfs over /dev/shm, so nothing outside the test sees it; where the
// system does not allow that (no privilege), the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine_process.h"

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

}  // namespace
