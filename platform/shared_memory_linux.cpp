// Named shared memory on Linux: the objects and their mappings.
//
// An object is a file on a memory file system: /dev/shm (tmpfs, the place
// shm_open uses) for ordinary pages, or a hugetlbfs mount for pages the
// administrator reserved as huge pages. We open the files ourselves rather
// than through shm_open so that creation, the stale-object sweep and the
// removal from a signal handler all use the very same paths.
//
// Unlike a Windows mapping, such a file outlives every process that mapped
// it: the cleanup (shared_cleanup_linux.cpp) removes the names this process
// made when it ends, and the next engine's start-up sweep
// (shared_sweep_linux.cpp) those of an engine killed outright. The creator
// holds a shared lock (flock) on each of its objects for as long as it
// lives; the kernel drops the lock however the process ends, so the sweep
// needs no clock and no process id to tell a live engine's objects from
// those of one that has gone.
#include "platform/shared_memory_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

const int ErrorNoRoom = ENOSPC;

namespace shm {

namespace {

constexpr long HugetlbfsMagic = 0x958458f6;

// The mappings this layer handed out.
constexpr int MaxRegions = 8;
Region regions[MaxRegions];

}  // namespace

bool add_region(void* p, std::size_t bytes, int fd, bool huge) {
    for (Region& r : regions)
        if (!r.start) {
            r = Region{static_cast<char*>(p), bytes, fd, huge, false};
            return true;
        }
    return false;
}

void drop_region(void* p) {
    for (Region& r : regions)
        if (r.start == p) r = Region{};
}

void mark_reserved(const void* p) {
    for (Region& r : regions)
        if (r.start == p) r.reserved = true;
}

const Region* region_of(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (const Region& r : regions)
        if (r.start && c >= r.start && c + bytes <= r.start + r.bytes) return &r;
    return nullptr;
}

const char* huge_dir() {
    static char dir[256];
    static bool looked = false;
    if (looked) return dir;
    looked = true;
    FILE* f = std::fopen("/proc/mounts", "r");
    if (!f) return dir;
    char line[512], device[256], mount[256], type[64];
    while (std::fgets(line, sizeof(line), f)) {
        if (std::sscanf(line, "%255s %255s %63s", device, mount, type) == 3 &&
            std::strcmp(type, "hugetlbfs") == 0) {
            std::snprintf(dir, sizeof(dir), "%s", mount);
            break;
        }
    }
    std::fclose(f);
    return dir;
}

bool make_path(char* path, std::size_t size, const char* dir, const char* name) {
    const int n = std::snprintf(path, size, "%s/%s", dir, name);
    return n > 0 && std::size_t(n) < size;
}

// Maps `length` bytes of an object at an address that is a multiple of
// 2 MB: the system can map a huge page of the object whole only where the
// address and the offset in the object agree modulo the huge page. A larger
// stretch of address space is taken first and its ends are given back.
void* map_object(int fd, std::size_t length) {
    const std::size_t span = length + HugePage;
    void* area = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area != MAP_FAILED) {
        char* const base = static_cast<char*>(area);
        char* const aligned = base + (HugePage - std::uintptr_t(base) % HugePage) % HugePage;
        void* p = mmap(aligned, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
        if (p != MAP_FAILED) {
            char* const end = aligned + (length + SmallPage - 1) / SmallPage * SmallPage;
            if (aligned > base) munmap(base, std::size_t(aligned - base));
            if (base + span > end) munmap(end, std::size_t(base + span - end));
            return p;
        }
        munmap(area, span);
    }
    // An object on reserved huge pages of another size, or no address space
    // to spare: wherever the system puts it.
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

}  // namespace shm

namespace {

using namespace shm;

// Opens `path` as a new object, exclusively, with the creator's lock on it.
// The lock is taken right after the creation, so a start-up scan of another
// engine might just have taken the unlocked new file for stale in between;
// it removes it then, and the name no longer leads to our file, which is
// made again. Returns the descriptor, or minus the error number.
int create_locked(const char* path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        Descriptor fd(open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) return -errno;
        // Blocks only while a scan holds the file, which it then removes.
        while (flock(fd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat mine, named;
        if (fstat(fd.get(), &mine) == 0 && lstat(path, &named) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
            return fd.release();
    }
    return -EEXIST;
}

// Creates and maps one object in `dir`; `page` is the granule its length is
// rounded up to. Returns 0 or an error number, leaving nothing behind.
int create_in(const char* dir, const char* name, std::size_t bytes, std::size_t page,
              SharedMemory& out) {
    install_bus_handler();
    char path[288];
    if (!make_path(path, sizeof(path), dir, name)) return ENAMETOOLONG;
    const int created = create_locked(path);
    if (created < 0) return -created;
    Descriptor fd(created);
    if (!remember(path)) {
        unlink(path);
        return ErrorListFull;
    }
    // Huge pages come whole; an ordinary object keeps its exact length.
    const std::size_t length = page == SmallPage ? bytes : (bytes + page - 1) / page * page;
    void* p = MAP_FAILED;
    // The mode is set again because the creation mode passes through umask.
    if (fchmod(fd.get(), 0600) == 0 && ftruncate(fd.get(), off_t(length)) == 0)
        p = map_object(fd.get(), length);
    int error = 0;
    if (p == MAP_FAILED)
        error = errno;
    else if (!add_region(p, length, fd.get(), page != SmallPage))
        error = ErrorListFull;
    if (error) {
        if (p != MAP_FAILED) munmap(p, length);
        unlink(path);
        forget(path);
        return error;
    }
    out = SharedMemory{p, length, fd.release(), page != SmallPage};
    return 0;
}

}  // namespace

using namespace shm;

int create_shared(const char* name, std::size_t bytes, bool huge_pages, SharedMemory& out) {
    if (huge_pages && *huge_dir()) {
        struct statfs fs;
        if (statfs(huge_dir(), &fs) == 0 && long(fs.f_type) == HugetlbfsMagic && fs.f_bsize > 0 &&
            create_in(huge_dir(), name, bytes, std::size_t(fs.f_bsize), out) == 0)
            return 0;
    }
    const int error = create_in(ShmDir, name, bytes, SmallPage, out);
    if (error == 0 && huge_pages) madvise(out.address, out.bytes, MADV_HUGEPAGE);
    return error;
}

int open_shared(const char* name, std::size_t bytes, bool at_least, SharedMemory& out) {
    install_bus_handler();
    const char* dirs[2] = {ShmDir, huge_dir()};
    int error = ENOENT;
    for (const char* dir : dirs) {
        char path[288];
        if (!*dir || !make_path(path, sizeof(path), dir, name)) continue;
        Descriptor fd(open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) {
            error = errno;
            if (error == ENOENT) continue;
            return error;
        }
        struct stat st;
        const bool fits =
            fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (at_least ? std::size_t(st.st_size) >= bytes : std::size_t(st.st_size) == bytes);
        void* p = MAP_FAILED;
        if (fits) p = map_object(fd.get(), std::size_t(st.st_size));
        if (p == MAP_FAILED) return fits ? errno : EINVAL;
        const bool huge = dir != ShmDir;
        if (!add_region(p, std::size_t(st.st_size), fd.get(), huge)) {
            munmap(p, std::size_t(st.st_size));
            return ErrorListFull;
        }
        out = SharedMemory{p, std::size_t(st.st_size), fd.release(), huge};
        return 0;
    }
    return error;
}

int reserve_shared(const SharedMemory& m) {
    const int error = posix_fallocate(m.fd, 0, off_t(m.bytes));
    if (error == 0) mark_reserved(m.address);
    return error;
}

void close_shared(SharedMemory& m) {
    if (m.address) {
        end_huge_page_job(m.address);
        drop_region(m.address);
        munmap(m.address, m.bytes);
    }
    if (m.fd >= 0) close(m.fd);
    m = SharedMemory{};
}

void remove_shared(const char* name) {
    const char* dirs[2] = {ShmDir, huge_dir()};
    for (const char* dir : dirs) {
        char path[288];
        if (!*dir || !make_path(path, sizeof(path), dir, name)) continue;
        unlink(path);
        forget(path);
    }
}

std::size_t shared_capacity() {
    std::size_t room = ~std::size_t(0);
    struct statvfs vfs;
    if (statvfs(ShmDir, &vfs) == 0) room = std::size_t(vfs.f_bavail) * vfs.f_frsize;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kb;
        while (std::fgets(line, sizeof(line), f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                if (kb * 1024 < room) room = std::size_t(kb * 1024);
                break;
            }
        std::fclose(f);
    }
    return room;
}

void* map_private_zeroed(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!add_region(p, bytes, -1, false)) {
        munmap(p, bytes);
        return nullptr;
    }
    return p;
}

void unmap(void* p, std::size_t bytes) {
    drop_region(p);
    munmap(p, bytes);
}

}  // namespace platform
