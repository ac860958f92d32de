// The start-up sweep: objects whose creator no longer lives are removed.
// A creator holds a shared lock on each of its objects for its whole life,
// and the kernel drops it however the process ends (an engine killed
// outright included), so an object whose lock can be taken exclusively has
// nobody left to use it. Clocks play no part: a live engine's objects are
// kept whatever the wall clock did.
//
// Builds of the engine from before the lock hold none. An object without a
// lock is therefore removed only when the process its name gives does not
// map it: an older engine that still runs keeps its objects (a match of
// this build against the one before it is the usual test of a change),
// while the objects of a dead one go, even when its process id has been
// handed to another program since.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/shared_memory_linux.h"

namespace platform {

namespace {

using namespace shm;

// Parses "<prefix>..._<pid>"; 0 when the name does not end in a process id.
int pid_of_name(const char* name, const char* prefix) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) != 0) return 0;
    const char* underscore = std::strrchr(name, '_');
    if (!underscore || !underscore[1]) return 0;
    long pid = 0;
    for (const char* c = underscore + 1; *c; ++c) {
        if (*c < '0' || *c > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (*c - '0');
    }
    return int(pid);
}

// True when process pid maps the file `path`: its mappings name it (with
// " (deleted)" after it once removed, which does not matter here). A
// process that lives but whose mappings cannot be read counts as mapping
// it: the sweep leaves alone what it cannot tell.
bool mapped_by(int pid, const char* path) {
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    char maps[64];
    std::snprintf(maps, sizeof(maps), "/proc/%d/maps", pid);
    const Descriptor fd(open(maps, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno != ENOENT;
    // The path may straddle two reads: each read is appended to the tail
    // of the one before.
    const std::size_t length = std::strlen(path);
    char buf[8192 + 300];
    std::size_t kept = 0;
    for (;;) {
        const ssize_t n = read(fd.get(), buf + kept, 8192);
        if (n < 0) return true;
        if (n == 0) return false;
        const std::size_t total = kept + std::size_t(n);
        buf[total] = 0;
        for (const char* at = buf; (at = std::strstr(at, path)); ++at) {
            // The whole name, not a longer one that starts with it.
            const char next = at[length];
            if (at > buf && at[-1] == ' ' && (next == '\n' || next == ' ' || next == 0))
                return true;
        }
        kept = total < length + 1 ? total : length + 1;
        std::memmove(buf, buf + total - kept, kept);
    }
}

// Removes the objects in `dir` whose names match and whose creator's lock
// can be taken, unless the process named by the object still maps it: nobody
// who made them lives. Taking the lock exclusively
// also keeps a creator that is just making a file of that name from locking
// it until the name is gone (create_locked then starts again).
int remove_stale_in(const char* dir, const char* prefix) {
    DIR* d = opendir(dir);
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        const int pid = pid_of_name(e->d_name, prefix);
        if (pid <= 0) continue;
        const Descriptor fd(
            openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.valid()) continue;
        struct stat st;
        char path[288];
        if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            make_path(path, sizeof(path), dir, e->d_name) && !mapped_by(pid, path) &&
            unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(d);
    return removed;
}

}  // namespace

int remove_stale_shared(const char* prefix) {
    int removed = remove_stale_in(ShmDir, prefix);
    if (*huge_dir()) removed += remove_stale_in(huge_dir(), prefix);
    return removed;
}

}  // namespace platform
