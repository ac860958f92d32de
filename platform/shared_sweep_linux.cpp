// The start-up sweep: objects whose creator no longer lives are removed.
// A creator holds a shared lock on each of its objects for its whole life,
// and the kernel drops it however the process ends (an engine killed
// outright included), so an object whose lock can be taken exclusively has
// nobody left to use it. Clocks and process ids play no part: a live
// engine's objects are kept whatever the wall clock did and whoever has
// which process id now.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Removes the objects in `dir` whose names match and whose creator's lock
// can be taken: nobody who made them lives. Taking the lock exclusively
// also keeps a creator that is just making a file of that name from locking
// it until the name is gone (create_locked then starts again).
int remove_stale_in(const char* dir, const char* prefix) {
    DIR* d = opendir(dir);
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (pid_of_name(e->d_name, prefix) <= 0) continue;
        const Descriptor fd(
            openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.valid()) continue;
        struct stat st;
        if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && unlinkat(dirfd(d), e->d_name, 0) == 0)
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
