// The process layer inside one process: the processor-based process counts,
// the named shared-memory primitives (exclusive owner-only creation, checked
// opening, clearing seen through every mapping, the stale-object scan), and
// the restart that Hash and Threads changes go through.
#include "parallel/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/output.h"
#include "engine/position.h"
#include "engine/startup.h"
#include "engine/uci.h"
#include "parallel/hash_mapping.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"
#include "tests/proc_info.h"
#include "tests/support.h"

namespace {

TEST(ProcessCounts, FollowProcessorsAndSharedCores) {
    struct Case {
        int cpus;
        bool shared_cores;
        int max, def;
    } cases[] = {
        {8, true, 8, 4},    {8, false, 8, 8},    {128, true, 64, 64}, {128, false, 64, 64},
        {6, true, 6, 3},    {1, true, 1, 1},     {1, false, 1, 1},    {3, true, 3, 1},
        {64, true, 64, 32}, {100, true, 64, 50}, {0, false, 1, 1},
    };
    for (const Case& c : cases) {
        const ProcessCounts p = process_counts(c.cpus, c.shared_cores);
        EXPECT_EQ(p.max_threads, c.max) << c.cpus << " " << c.shared_cores;
        EXPECT_EQ(p.default_threads, c.def) << c.cpus << " " << c.shared_cores;
    }
}

std::string unique_name(const char* what) {
    return std::string("VARDTEST_") + what + "_" + std::to_string(getpid());
}

TEST(SharedMemory, CreatedExclusivelyOwnerOnlyAndOpenedOnlyWhenItFits) {
    const std::string name = unique_name("OBJ");
    const std::size_t bytes = 3 * 4096 + 100;
    platform::SharedMemory made, again, opened;
    ASSERT_EQ(platform::create_shared(name.c_str(), bytes, false, made), 0);
    EXPECT_EQ(made.bytes, bytes);
    EXPECT_FALSE(made.huge_pages);
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::size_t(st.st_size), bytes);
    // A second creation of the same name fails and leaves the first intact.
    EXPECT_EQ(platform::create_shared(name.c_str(), bytes, false, again), EEXIST);
    EXPECT_EQ(again.address, nullptr);

    static_cast<char*>(made.address)[bytes - 1] = 42;
    EXPECT_EQ(platform::open_shared(name.c_str(), bytes + 1, false, opened), EINVAL);
    EXPECT_EQ(platform::open_shared(name.c_str(), bytes - 1, false, opened), EINVAL);
    EXPECT_EQ(platform::open_shared(name.c_str(), bytes + 1, true, opened), EINVAL);
    ASSERT_EQ(platform::open_shared(name.c_str(), bytes - 1, true, opened), 0);
    EXPECT_EQ(static_cast<char*>(opened.address)[bytes - 1], 42);
    platform::close_shared(opened);
    ASSERT_EQ(platform::open_shared(name.c_str(), bytes, false, opened), 0);
    EXPECT_NE(opened.address, made.address);
    EXPECT_EQ(static_cast<char*>(opened.address)[bytes - 1], 42);
    platform::close_shared(opened);

    platform::remove_shared(name.c_str());
    EXPECT_EQ(stat(("/dev/shm/" + name).c_str(), &st), -1);
    EXPECT_EQ(platform::open_shared(name.c_str(), bytes, false, opened), ENOENT);
    // The creator's mapping stays valid after the name is gone.
    EXPECT_EQ(static_cast<char*>(made.address)[bytes - 1], 42);
    platform::close_shared(made);
}

// The layer keeps the names it must remove at exit and the mappings it
// handed out in lists of fixed length. One object or mapping more is
// refused with an error the caller reports, and leaves nothing behind: an
// object made without its entry would stay in /dev/shm after the engine
// ends, and a mapping without one would be unknown to the zeroing and the
// bus-error handler (both used to happen without a word).
TEST(SharedMemory, ObjectsAndMappingsBeyondTheLayersListsAreRefused) {
    const std::size_t bytes = 4096;
    std::vector<platform::SharedMemory> made;
    std::vector<std::string> names;
    int error = 0;
    std::string refused;
    for (int k = 0; k < 16 && !error; ++k) {
        const std::string name = unique_name(("LIST" + std::to_string(k)).c_str());
        platform::SharedMemory m;
        error = platform::create_shared(name.c_str(), bytes, false, m);
        if (error) {
            refused = name;
        } else {
            made.push_back(m);
            names.push_back(name);
        }
    }
    EXPECT_EQ(error, EMFILE) << platform::error_text(error);
    struct stat st;
    EXPECT_EQ(stat(("/dev/shm/" + refused).c_str(), &st), -1) << refused << " was left behind";
    ASSERT_FALSE(names.empty());

    // Mappings: the first object opened again and again.
    std::vector<platform::SharedMemory> opened;
    error = 0;
    for (int k = 0; k < 16 && !error; ++k) {
        platform::SharedMemory m;
        error = platform::open_shared(names[0].c_str(), bytes, false, m);
        if (!error) opened.push_back(m);
    }
    EXPECT_EQ(error, EMFILE) << platform::error_text(error);
    // Private memory too, until a mapping is given back.
    EXPECT_EQ(platform::map_private_zeroed(bytes), nullptr);
    platform::close_shared(opened.back());
    opened.pop_back();
    void* own = platform::map_private_zeroed(bytes);
    EXPECT_NE(own, nullptr);
    if (own) platform::unmap(own, bytes);

    for (platform::SharedMemory& m : opened) platform::close_shared(m);
    for (std::size_t i = 0; i < made.size(); ++i) {
        platform::remove_shared(names[i].c_str());
        platform::close_shared(made[i]);
    }
    // Everything given back, objects can be made again.
    platform::SharedMemory again;
    ASSERT_EQ(platform::create_shared(refused.c_str(), bytes, false, again), 0);
    platform::remove_shared(refused.c_str());
    platform::close_shared(again);
}

TEST(SharedMemory, ZeroingIsSeenThroughEveryMappingAndStaysInItsRange) {
    const std::string name = unique_name("ZERO");
    const std::size_t bytes = 64 * 4096 + 1000;
    platform::SharedMemory a, b;
    ASSERT_EQ(platform::create_shared(name.c_str(), bytes, false, a), 0);
    ASSERT_EQ(platform::open_shared(name.c_str(), bytes, false, b), 0);
    char* pa = static_cast<char*>(a.address);
    char* pb = static_cast<char*>(b.address);
    // Ranges: unaligned at both ends, inside one page, whole pages, the
    // whole object; half the pages of each range were never written.
    struct Range {
        std::size_t from, length;
    } ranges[] = {{100, 10 * 4096}, {4096 + 5, 200}, {8 * 4096, 16 * 4096}, {0, bytes}};
    for (const Range& r : ranges) {
        std::memset(pa, 0x5A, bytes);
        for (std::size_t page = 1; page < bytes / 4096; page += 2)
            platform::zero_memory(pa + page * 4096, 4096);  // back to holes or zeros
        std::string before(pa, bytes);
        platform::zero_memory(pb + r.from, r.length);
        for (std::size_t i = 0; i < bytes; ++i) {
            const char want = i >= r.from && i < r.from + r.length ? 0 : before[i];
            ASSERT_EQ(pa[i], want) << "range " << r.from << "+" << r.length << " byte " << i;
            ASSERT_EQ(pb[i], want) << "range " << r.from << "+" << r.length << " byte " << i;
        }
    }
    platform::remove_shared(name.c_str());
    platform::close_shared(b);
    platform::close_shared(a);

    // Private memory is cleared as well.
    char* own = static_cast<char*>(platform::map_private_zeroed(16 * 4096));
    ASSERT_NE(own, nullptr);
    std::memset(own, 7, 16 * 4096);
    platform::zero_memory(own + 10, 15 * 4096);
    EXPECT_EQ(own[9], 7);
    EXPECT_EQ(own[10], 0);
    EXPECT_EQ(own[15 * 4096 + 9], 0);
    EXPECT_EQ(own[15 * 4096 + 10], 7);
    platform::unmap(own, 16 * 4096);
}

// A table big enough to be zeroed by several threads at once, in slices:
// every written page is cleared, at the ends and at the seams between the
// slices too, whether the object is allocated whole or in scattered pages,
// and nothing past the range is touched.
TEST(SharedMemory, ABigTableIsZeroedWholeAcrossItsSlices) {
    const std::size_t Page = 4096, Big = std::size_t(600) << 20;
    for (const bool whole : {false, true}) {
        const std::string name = unique_name(whole ? "BIGW" : "BIGS");
        platform::SharedMemory m;
        ASSERT_EQ(platform::create_shared(name.c_str(), Big + Page, false, m), 0);
        if (whole) {
            ASSERT_EQ(platform::reserve_shared(m), 0);
        }
        char* p = static_cast<char*>(m.address);
        // Every 97th page and the pages around each 2 MB boundary.
        std::vector<std::size_t> written;
        for (std::size_t page = 0; page < Big / Page; page += 97) written.push_back(page);
        for (std::size_t at = std::size_t(2) << 20; at < Big; at += std::size_t(2) << 20) {
            written.push_back(at / Page - 1);
            written.push_back(at / Page);
        }
        written.push_back(Big / Page - 1);
        for (std::size_t page : written) std::memset(p + page * Page, 0x33, Page);
        std::memset(p + Big, 0x44, Page);  // beyond the range
        platform::zero_memory(p, Big);
        for (std::size_t page : written)
            for (std::size_t i = 0; i < Page; i += 512)
                ASSERT_EQ(p[page * Page + i], 0) << name << " page " << page;
        EXPECT_EQ(p[Big], 0x44) << name;
        EXPECT_EQ(p[Big + Page - 1], 0x44) << name;
        platform::remove_shared(name.c_str());
        platform::close_shared(m);
    }
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST(SharedMemory, HugePagesKeepTheContentsOfEveryMapping) {
    constexpr std::size_t Huge = std::size_t(2) << 20;
    const std::string name = unique_name("HUGE");
    // Three whole huge pages and a tail that stays on small pages.
    const std::size_t bytes = 3 * Huge + 5000;
    platform::SharedMemory a, b;
    ASSERT_EQ(platform::create_shared(name.c_str(), bytes, false, a), 0);
    ASSERT_EQ(platform::open_shared(name.c_str(), bytes, false, b), 0);
    // Both mappings start on a huge-page boundary, as huge pages need.
    EXPECT_EQ(std::uintptr_t(a.address) % Huge, 0u);
    EXPECT_EQ(std::uintptr_t(b.address) % Huge, 0u);
    char* pa = static_cast<char*>(a.address);
    char* pb = static_cast<char*>(b.address);
    // The first stretch written whole, the second in one byte, the third
    // never (not even read), and the tail.
    std::string before(bytes, 0);
    for (std::size_t i = 0; i < Huge; ++i) before[i] = char(i * 7 + 1);
    before[Huge + 12345] = 9;
    std::memset(&before[3 * Huge], 3, 5000);
    std::memcpy(pa, before.data(), Huge);
    pa[Huge + 12345] = 9;
    std::memcpy(pa + 3 * Huge, &before[3 * Huge], 5000);

    // Held (as a search holds it), the work does not touch the object: the
    // third stretch stays unallocated.
    struct stat st;
    platform::hold_huge_page_work();
    platform::back_by_huge_pages(a, true);
    usleep(100000);
    ASSERT_EQ(fstat(a.fd, &st), 0);
    EXPECT_LT((long long)st.st_blocks * 512, (long long)(2 * Huge + Huge)) << "moved while held";
    platform::wait_for_huge_pages();
    ASSERT_EQ(fstat(a.fd, &st), 0);
    const long long allocated = (long long)st.st_blocks * 512;
    EXPECT_EQ(std::memcmp(pa, before.data(), bytes), 0);
    EXPECT_EQ(std::memcmp(pb, before.data(), bytes), 0);
    pb[2 * Huge + 1] = 77;
    EXPECT_EQ(pa[2 * Huge + 1], 77);
    const long long huge = object_huge_bytes(name);

    // Closing an object ends the work queued for it: the worker's own
    // descriptor of it is closed by then, as the engine's is.
    const int open_before = open_descriptors();
    platform::back_by_huge_pages(b, true);
    platform::close_shared(b);
    EXPECT_EQ(open_descriptors(), open_before - 1);
    platform::wait_for_huge_pages();
    platform::remove_shared(name.c_str());
    platform::close_shared(a);
    if (huge == 0) GTEST_SKIP() << "this system assembles no huge pages of shared memory";
    // Every stretch was allocated, the one never written too, and each is
    // one huge page now; the tail is not.
    EXPECT_GE(allocated, (long long)(3 * Huge));
    EXPECT_EQ(huge, (long long)(3 * Huge));
}

// An object is stale exactly when nobody holds its creator's lock and the
// process its name gives does not map it; the files' times do not matter.
// A file that another process holds locked is kept although its name gives
// an ended process and its time lies an hour back (a clock that stepped);
// one that nobody holds goes although its name gives a running process
// that does not map it, and stays while its process maps it (an engine of
// a build from before the lock).
TEST(SharedMemory, StaleScanRemovesExactlyTheObjectsNobodyHolds) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const int running = int(getppid());
    const int own = int(getpid());
    const time_t hour_ago = time(nullptr) - 3600;
    struct Case {
        std::string name;
        bool held;  // a live process holds its lock
        bool removed;
    } cases[] = {
        {"VARDSTALE_A_" + std::to_string(gone), false, true},
        {"VARDSTALE_B_" + std::to_string(own), false, true},
        {"VARDSTALE_C_" + std::to_string(running), false, true},
        {"VARDSTALE_D_" + std::to_string(gone), true, false},
        {"VARDSTALE_E_" + std::to_string(running), true, false},
        {"VARDSTALE_A_" + std::to_string(gone) + "x", false, false},
        {"VARDSTALE_A_", false, false},
        {"OTHER_A_" + std::to_string(gone), false, false},
    };
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (const Case& c : cases) {
        const std::string path = "/dev/shm/" + c.name;
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The holder: another process with the held files open and locked.
    const pid_t holder = fork();
    if (holder == 0) {
        for (const Case& c : cases)
            if (c.held) {
                const int fd = open(("/dev/shm/" + c.name).c_str(), O_RDONLY);
                if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
            }
        // Mapped and not locked, named after the holder.
        const std::string mapped = "/dev/shm/VARDSTALE_F_" + std::to_string(getpid());
        const int fd = open(mapped.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ftruncate(fd, 4096) != 0 ||
            mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED)
            _exit(1);
        close(fd);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const std::string mapped = "/dev/shm/VARDSTALE_F_" + std::to_string(holder);
    platform::remove_stale_shared("VARDSTALE_");
    struct stat mapped_st;
    EXPECT_EQ(stat(mapped.c_str(), &mapped_st), 0) << "an unlocked object its live process maps";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    for (const Case& c : cases) {
        struct stat st;
        const std::string path = "/dev/shm/" + c.name;
        EXPECT_EQ(stat(path.c_str(), &st) != 0, c.removed) << c.name;
    }
    // Once the holder has ended, its files are stale too.
    platform::remove_stale_shared("VARDSTALE_");
    EXPECT_NE(stat(mapped.c_str(), &mapped_st), 0);
    for (const Case& c : cases) {
        struct stat st;
        const std::string path = "/dev/shm/" + c.name;
        if (c.held) {
            EXPECT_NE(stat(path.c_str(), &st), 0) << c.name;
        }
        unlink(path.c_str());
    }
}

class Restart : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_entries = hash_entries;
        saved_threads = threads;
        saved_cpus = cpu_count;
        cpu_count = 8;  // room for a second process whatever this machine has
    }
    void TearDown() override {
        if (hash_entries != saved_entries) {
            hash_entries = saved_entries;
            hash_realloc = true;
            restart();
        }
        threads = saved_threads;
        cpu_count = saved_cpus;
        shared->process_count = threads;
    }
    static void option(const std::string& text) {
        std::string line = "setoption name " + text;
        execute_line(line.data());
    }
    static bool table_is_empty() {
        for (u64 i = 0; i < hash_entries; ++i)
            if (hash_table[i].key || hash_table[i].move || hash_table[i].low_depth) return false;
        return true;
    }
    static bool on_start_position() {
        char fen[160];
        position_to_fen(fen, sizeof(fen));
        // The text leaves out the move number.
        return std::string(StartFen).rfind(fen, 0) == 0;
    }
    u64 saved_entries = 0;
    int saved_threads = 0;
    int saved_cpus = 0;
};

TEST_F(Restart, HashChangeGivesAnEmptyTableOfTheNewSizeAtTheStartPosition) {
    struct Case {
        const char* value;
        u64 entries;
    } cases[] = {{"100", 4194304}, {"0", 65536}, {"16", 1048576}, {"3", 131072}};
    for (const Case& c : cases) {
        std::string moves = "position startpos moves e2e4";
        execute_line(moves.data());
        hash_table[hash_entries - 1] = HashEntry{77, 1, 0x0111, 5, 9, 0, 3, 4};
        hash_table[0] = HashEntry{78, 1, 0x0111, 5, 9, 0, 3, 4};
        option(std::string("Hash value ") + c.value);
        EXPECT_EQ(hash_entries, c.entries) << c.value;
        EXPECT_EQ(hash_mask, c.entries - 4) << c.value;
        EXPECT_EQ(u64(shared->hash_entries), c.entries) << c.value;
        EXPECT_TRUE(table_is_empty()) << c.value;
        EXPECT_TRUE(on_start_position()) << c.value;
        // The object is exactly the table.
        struct stat st;
        const std::string path = "/dev/shm/VARD_HASH_" + std::to_string(getpid());
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(u64(st.st_size), c.entries * sizeof(HashEntry)) << c.value;
    }
}

TEST_F(Restart, ThreadsChangeKeepsTheTableAndClearsTheSharedControlState) {
    const int other = threads == 1 ? 2 : 1;
    hash_table[12] = HashEntry{99, 1, 0x0222, 5, 9, 0, 3, 4};
    HashEntry* const table = hash_table;
    shared->busy_mask = 6;
    shared->stop_mask = 2;
    shared->cutoff_mask = 1;
    shared->active_split_mask = 8;
    shared->split_points[3].lock = 1;
    shared->split_points[3].active = 1;
    shared->split_points[63].reserved = 1;
    shared->split_points[63].cutoff = 1;
    option("Threads value " + std::to_string(other));
    EXPECT_EQ(threads, other);
    EXPECT_EQ(shared->process_count, other);
    EXPECT_EQ(hash_table, table);
    EXPECT_EQ(hash_table[12].key, 99u);
    EXPECT_EQ(hash_table[12].move, 0x0222);
    EXPECT_EQ(
        shared->busy_mask | shared->stop_mask | shared->cutoff_mask | shared->active_split_mask,
        0u);
    const SplitPoint zero{};
    for (const SplitPoint& sp : shared->split_points)
        ASSERT_EQ(std::memcmp(&sp, &zero, sizeof(zero)), 0);
    // The same value again restarts nothing: the position stays.
    std::string moves = "position startpos moves d2d4";
    execute_line(moves.data());
    option("Threads value " + std::to_string(other));
    EXPECT_FALSE(on_start_position());
    hash_table[12] = HashEntry{};
}

TEST_F(Restart, ClearHashEmptiesBothTablesAfterASearchWroteThem) {
    std::string go = "go depth 6";
    output_enabled = false;
    input_polling = false;  // the test's own standard input is not the engine's
    execute_line(go.data());
    input_polling = true;
    ASSERT_TRUE(tables_written);
    ASSERT_FALSE(table_is_empty());
    bool pv_written = false;
    for (int i = 0; i < PvHashEntries && !pv_written; ++i) pv_written = pv_hash[i].key != 0;
    ASSERT_TRUE(pv_written);
    option("Clear Hash");
    EXPECT_TRUE(table_is_empty());
    for (int i = 0; i < PvHashEntries; ++i) ASSERT_EQ(pv_hash[i].key, 0u) << i;
    EXPECT_FALSE(tables_written);
}

TEST_F(Restart, ResetsLeaveAnUnwrittenTableAndTheParentsBusyBitAlone) {
    // A table nothing has written since it was made or cleared is not
    // cleared again (it reads as zeros already): what the reset would have
    // wiped stays, which shows it was not touched.
    option("Clear Hash");
    ASSERT_FALSE(tables_written);
    hash_table[7] = HashEntry{55, 1, 0x0333, 5, 9, 0, 3, 4};
    new_game(true);
    EXPECT_EQ(hash_table[7].key, 55u);
    hash_table[7] = HashEntry{};

    // A child resets its game at start-up while the parent may already be
    // searching: the parent's busy bit stays. The parent's own reset clears it.
    shared->busy_mask = 1;
    is_parent = false;
    new_game(false);
    is_parent = true;
    EXPECT_EQ(shared->busy_mask, 1u);
    new_game(false);
    EXPECT_EQ(shared->busy_mask, 0u);
}

}  // namespace
