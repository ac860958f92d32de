// Named shared memory on Linux.
//
// An object is a file on a memory file system: /dev/shm (tmpfs, the place
// shm_open uses) for ordinary pages, or a hugetlbfs mount for pages the
// administrator reserved as huge pages. We open the files ourselves rather
// than through shm_open so that creation, the stale-object scan and the
// removal from a signal handler all use the very same paths.
//
// Unlike a Windows mapping, such a file outlives every process that mapped
// it, so this layer remembers the names it created and removes them when the
// process ends in any way it can still act on (exit, the usual termination
// signals, a crash). Objects of an engine that was killed outright are found
// by the next engine's start-up scan. The creator holds a shared lock
// (flock) on each of its objects for as long as it lives; the kernel drops
// the lock however the process ends, so an object whose lock the scan can
// take exclusively has no living creator. No clock and no process id is
// consulted: a live engine's objects are never taken for stale, whatever
// the wall clock did or whoever got which process id since.
#include <dirent.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

const int ErrorNoRoom = ENOSPC;

namespace {

constexpr const char* ShmDir = "/dev/shm";
constexpr std::size_t SmallPage = 4096;
// The huge page of x86-64 that the system can assemble from small ones.
constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr long HugetlbfsMagic = 0x958458f6;

// The first hugetlbfs mount, or "" when the system has none.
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

// The names this process created, for removal at its end. Changed only with
// every signal blocked, so the handlers always see a consistent list.
constexpr int MaxCreated = 4;
struct Created {
    char path[288];
    bool used;
};
Created created[MaxCreated];

struct SignalBlock {
    sigset_t old;
    SignalBlock() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void remember(const char* path) {
    SignalBlock block;
    for (Created& c : created)
        if (!c.used) {
            std::snprintf(c.path, sizeof(c.path), "%s", path);
            c.used = true;
            return;
        }
}

void forget(const char* path) {
    SignalBlock block;
    for (Created& c : created)
        if (c.used && std::strcmp(c.path, path) == 0) c.used = false;
}

// Async-signal-safe: unlink only.
void remove_all_created() {
    for (Created& c : created)
        if (c.used) {
            unlink(c.path);
            c.used = false;
        }
}

// The mappings this layer handed out, so that zero_memory knows how a range
// can be handed back to the system.
struct Region {
    char* start;
    std::size_t bytes;
    bool shared;    // backed by a shared object (else private anonymous)
    bool huge;      // on reserved huge pages, which are never swapped
    bool reserved;  // every page allocated up front
};
constexpr int MaxRegions = 8;
Region regions[MaxRegions];

void add_region(void* p, std::size_t bytes, bool is_shared, bool huge) {
    for (Region& r : regions)
        if (!r.start) {
            r = Region{static_cast<char*>(p), bytes, is_shared, huge, false};
            return;
        }
}

void drop_region(void* p) {
    for (Region& r : regions)
        if (r.start == p) r = Region{};
}

const Region* region_of(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (const Region& r : regions)
        if (r.start && c >= r.start && c + bytes <= r.start + r.bytes) return &r;
    return nullptr;
}

// Termination and fault signals: remove the objects first, then let the
// signal take its usual course.
const int ExitSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT};
const int FaultSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[65];

void on_exit_signal(int sig) {
    remove_all_created();
    sigaction(sig, &previous[sig], nullptr);
    raise(sig);
}

// After the cleanup the process ends as the fault signal would end it. A
// fault the processor raised comes again when the handler returns, under
// the previous handler (the default one, or a sanitizer's report); abort
// raises its signal again itself. A signal that another process sent
// (kill -SEGV) would not come again, and the engine would run on without
// its objects, so it is raised once more.
void end_as_fault(int sig, const siginfo_t* info) {
    remove_all_created();
    if (previous[sig].sa_handler == SIG_IGN) previous[sig].sa_handler = SIG_DFL;
    sigaction(sig, &previous[sig], nullptr);
    if (info->si_code <= 0) raise(sig);
}

void on_fault_signal(int sig, siginfo_t* info, void*) {
    end_as_fault(sig, info);
}

void write_note(const char* text, std::size_t length) {
    ssize_t ignored = write(1, text, length);
    (void)ignored;
}

// A page of an object that was not reserved up front is allocated when it is
// first touched; when the memory file system has filled up since the size
// check (other programs use it too), that touch raises SIGBUS. Instead of
// ending, the process puts a private zero page of its own in place of the
// missing one and the write goes through: the table keeps working and only
// loses the sharing of that page (every entry read from it is validated
// anyway, and a missing page reads as an empty one). Anything else is a
// real fault.
void on_bus_error(int sig, siginfo_t* info, void*) {
    char* const address = static_cast<char*>(info->si_addr);
    const Region* r = info->si_code > 0 ? region_of(address, 1) : nullptr;
    if (r && r->shared && !r->reserved && !r->huge) {
        char* const page = address - std::uintptr_t(address) % SmallPage;
        if (mmap(page, SmallPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                 -1, 0) != MAP_FAILED) {
            static bool noted = false;
            if (!noted) {
                noted = true;
                static const char text[] =
                    "info string shared memory is full: part of the hash table is private\n";
                write_note(text, sizeof(text) - 1);
            }
            return;
        }
    }
    if (r) {
        static const char text[] = "info string out of memory for the shared tables\n";
        write_note(text, sizeof(text) - 1);
    }
    end_as_fault(sig, info);
}

void install_bus_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, &previous[SIGBUS]);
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

// Opens `path` as a new object, exclusively, with the creator's lock on it.
// The lock is taken right after the creation, so a start-up scan of another
// engine might just have taken the unlocked new file for stale in between;
// it removes it then, and the name no longer leads to our file, which is
// made again. Returns the descriptor, or minus the error number.
int create_locked(const char* path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -errno;
        // Blocks only while a scan holds the file, which it then removes.
        while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat mine, named;
        if (fstat(fd, &mine) == 0 && lstat(path, &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev)
            return fd;
        close(fd);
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
    const int fd = create_locked(path);
    if (fd < 0) return -fd;
    remember(path);
    // Huge pages come whole; an ordinary object keeps its exact length.
    const std::size_t length = page == SmallPage ? bytes : (bytes + page - 1) / page * page;
    void* p = MAP_FAILED;
    // The mode is set again because the creation mode passes through umask.
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, off_t(length)) == 0) p = map_object(fd, length);
    if (p == MAP_FAILED) {
        const int error = errno;
        close(fd);
        unlink(path);
        forget(path);
        return error;
    }
    out = SharedMemory{p, length, fd, page != SmallPage};
    add_region(p, length, true, page != SmallPage);
    return 0;
}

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
        const int fd =
            openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}

void at_exit() {
    remove_all_created();
}

}  // namespace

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
        const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            error = errno;
            if (error == ENOENT) continue;
            return error;
        }
        struct stat st;
        const bool fits =
            fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (at_least ? std::size_t(st.st_size) >= bytes : std::size_t(st.st_size) == bytes);
        void* p = MAP_FAILED;
        if (fits) p = map_object(fd, std::size_t(st.st_size));
        if (p == MAP_FAILED) {
            error = fits ? errno : EINVAL;
            close(fd);
            return error;
        }
        const bool huge = dir != ShmDir;
        out = SharedMemory{p, std::size_t(st.st_size), fd, huge};
        add_region(p, out.bytes, true, huge);
        return 0;
    }
    return error;
}

int reserve_shared(const SharedMemory& m) {
    const int error = posix_fallocate(m.fd, 0, off_t(m.bytes));
    if (error == 0)
        for (Region& r : regions)
            if (r.start == m.address) r.reserved = true;
    return error;
}

// Shared memory gets no huge pages by itself on most systems (tmpfs mounts
// default to none), but the kernel assembles them on request since Linux 6.1
// (MADV_COLLAPSE): it copies a stretch of small pages into one huge page and
// maps that in their place, in every process that maps the stretch. Only
// stretches with at least one page in memory can be assembled, so a stretch
// is allocated first where asked. A stretch that cannot be assembled now
// (its pages in use at that moment) is tried again, then skipped; a system
// that refuses the request, or has no huge page free, ends the work on that
// object.
//
// A request can take long (the system may first have to free a 2 MB run of
// memory), so a thread of this layer does the work, at the lowest priority
// and only while the engine does not hold it (a search holds it: the move
// takes memory bandwidth and locks the pages of the stretch in hand), on a
// mapping and a descriptor of its own: the engine's thread never waits
// for it, except to close an object whose stretch is in hand, and the
// worker never touches a mapping or descriptor that the engine may close
// and reuse. The thread blocks every signal; the engine's handlers run in
// the engine's thread.
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

struct HugeJob {
    const void* owner;  // the engine's mapping of the object; null: free slot
    int fd;             // the worker's own descriptor of the object
    std::size_t bytes;
    bool allocate;
    bool cancel;  // the engine closes the object: stop at the next stretch
    bool active;  // in the worker's hands
};
constexpr int MaxJobs = 4;
HugeJob jobs[MaxJobs];
pthread_mutex_t job_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t job_changed = PTHREAD_COND_INITIALIZER;
bool worker_started;
bool work_released;  // the engine is idle: the worker may go on

void move_object(const HugeJob& job, std::size_t index) {
    void* view = map_object(job.fd, job.bytes);
    if (view == MAP_FAILED) return;
    // A stretch whose pages another process is touching right then (EAGAIN)
    // is tried again a few times before it is left on small pages.
    constexpr int Tries = 8;
    int tries = 0;
    for (std::size_t done = 0; done + HugePage <= job.bytes;) {
        pthread_mutex_lock(&job_lock);
        while (!work_released && !jobs[index].cancel) pthread_cond_wait(&job_changed, &job_lock);
        const bool cancelled = jobs[index].cancel;
        pthread_mutex_unlock(&job_lock);
        if (cancelled) break;
        if (job.allocate && posix_fallocate(job.fd, off_t(done), off_t(HugePage)) != 0) break;
        if (madvise(static_cast<char*>(view) + done, HugePage, MADV_COLLAPSE) != 0) {
            if (errno != EAGAIN) break;
            if (++tries < Tries) {
                usleep(2000);
                continue;
            }
        }
        tries = 0;
        done += HugePage;
    }
    munmap(view, job.bytes);
}

void* huge_page_worker(void*) {
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
    pthread_mutex_lock(&job_lock);
    for (;;) {
        std::size_t next = MaxJobs;
        for (std::size_t i = 0; i < MaxJobs && next == MaxJobs; ++i)
            if (jobs[i].owner && !jobs[i].active) next = i;
        if (next == MaxJobs) {
            pthread_cond_wait(&job_changed, &job_lock);
            continue;
        }
        jobs[next].active = true;
        const HugeJob job = jobs[next];
        pthread_mutex_unlock(&job_lock);
        move_object(job, next);
        close(job.fd);
        pthread_mutex_lock(&job_lock);
        jobs[next] = HugeJob{};
        pthread_cond_broadcast(&job_changed);
    }
}

// Ends the work on the object the engine maps at `owner`: a job not started
// is dropped, one in hand is stopped at its next stretch.
void end_job(const void* owner) {
    pthread_mutex_lock(&job_lock);
    for (HugeJob& job : jobs) {
        if (job.owner != owner) continue;
        if (!job.active) {
            close(job.fd);
            job = HugeJob{};
            continue;
        }
        job.cancel = true;
        pthread_cond_broadcast(&job_changed);
        while (job.owner == owner) pthread_cond_wait(&job_changed, &job_lock);
    }
    pthread_mutex_unlock(&job_lock);
}

}  // namespace

void back_by_huge_pages(const SharedMemory& m, bool allocate) {
    const Region* r = region_of(m.address, m.bytes);
    if (!r || !r->shared || r->huge || m.bytes < HugePage ||
        std::uintptr_t(m.address) % HugePage != 0)
        return;
    pthread_mutex_lock(&job_lock);
    if (!worker_started) {
        // The new thread starts with every signal blocked.
        SignalBlock block;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        worker_started = pthread_create(&thread, &attr, huge_page_worker, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    HugeJob* slot = nullptr;
    for (HugeJob& job : jobs)
        if (!job.owner && !slot) slot = &job;
    const int fd = worker_started && slot ? fcntl(m.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) {
        *slot = HugeJob{m.address, fd, m.bytes, allocate, false, false};
        pthread_cond_broadcast(&job_changed);
    }
    pthread_mutex_unlock(&job_lock);
}

void hold_huge_page_work() {
    pthread_mutex_lock(&job_lock);
    work_released = false;
    pthread_mutex_unlock(&job_lock);
}

void resume_huge_page_work() {
    pthread_mutex_lock(&job_lock);
    if (!work_released) {
        work_released = true;
        pthread_cond_broadcast(&job_changed);
    }
    pthread_mutex_unlock(&job_lock);
}

void wait_for_huge_pages() {
    resume_huge_page_work();
    pthread_mutex_lock(&job_lock);
    for (;;) {
        bool pending = false;
        for (const HugeJob& job : jobs) pending |= job.owner != nullptr;
        if (!pending) break;
        pthread_cond_wait(&job_changed, &job_lock);
    }
    pthread_mutex_unlock(&job_lock);
}

void close_shared(SharedMemory& m) {
    if (m.address) {
        end_job(m.address);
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

namespace {

// Zeroes whole pages with streaming stores: the table is far larger than the
// caches, so writing around them halves the memory traffic (no line is read
// before it is overwritten) and leaves the caches to the engine.
void zero_pages(char* p, std::size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    for (char* q = p; q < p + bytes; q += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(q), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 16), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 32), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 48), zero);
    }
}

}  // namespace

// Only the pages the table really holds are written. A page that was never
// written (or was handed back) is a hole of the object and reads as zero
// already; mincore tells the two apart for a whole range in one call. Writing
// zeros over the resident pages beats handing them back to the system by far
// (for a fully used 16 GB table about 0.7 s against 5 s here), and the next
// search finds them still in place instead of faulting every one in again.
// With swap, a page that is not resident may be swapped out rather than a
// hole; those runs are handed back to the system, which frees the swap too.
void zero_memory(void* p, std::size_t bytes) {
    char* const begin = static_cast<char*>(p);
    char* const end = begin + bytes;
    const Region* r = region_of(p, bytes);
    char* const inner_begin = begin + (SmallPage - std::uintptr_t(begin) % SmallPage) % SmallPage;
    char* const inner_end = end - std::uintptr_t(end) % SmallPage;
    if (!r || inner_end <= inner_begin) {
        std::memset(p, 0, bytes);
        return;
    }
    std::memset(begin, 0, std::size_t(inner_begin - begin));
    std::memset(inner_end, 0, std::size_t(end - inner_end));
    struct sysinfo info;
    const bool swap = sysinfo(&info) != 0 || info.totalswap > 0;
    const int hand_back = r->shared ? MADV_REMOVE : MADV_DONTNEED;
    static unsigned char resident[1 << 16];
    for (char* chunk = inner_begin; chunk < inner_end;) {
        const std::size_t pages =
            std::min(sizeof(resident), std::size_t(inner_end - chunk) / SmallPage);
        if (mincore(chunk, pages * SmallPage, resident) != 0) {
            std::memset(chunk, 0, pages * SmallPage);
            chunk += pages * SmallPage;
            continue;
        }
        for (std::size_t i = 0; i < pages;) {
            std::size_t j = i;
            const bool in_memory = resident[i] & 1;
            while (j < pages && (resident[j] & 1) == in_memory) ++j;
            char* const run = chunk + i * SmallPage;
            const std::size_t run_bytes = (j - i) * SmallPage;
            if (in_memory)
                zero_pages(run, run_bytes);
            else if (swap && !r->huge && madvise(run, run_bytes, hand_back) != 0)
                std::memset(run, 0, run_bytes);
            i = j;
        }
        chunk += pages * SmallPage;
    }
    _mm_sfence();
}

int remove_stale_shared(const char* prefix) {
    int removed = remove_stale_in(ShmDir, prefix);
    if (*huge_dir()) removed += remove_stale_in(huge_dir(), prefix);
    return removed;
}

void remove_shared_at_exit() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(at_exit);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_exit_signal;
    for (int sig : ExitSignals) {
        sigaction(sig, nullptr, &previous[sig]);
        // A signal the caller chose to ignore stays ignored.
        if (previous[sig].sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
    action.sa_sigaction = on_fault_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    for (int sig : FaultSignals) sigaction(sig, &action, &previous[sig]);
}

void* map_private_zeroed(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    add_region(p, bytes, false, false);
    return p;
}

void unmap(void* p, std::size_t bytes) {
    drop_region(p);
    munmap(p, bytes);
}

}  // namespace platform
