// The parts of the Linux shared-memory layer that its files share. The
// layer is split by concern: the objects and their mappings
// (shared_memory_linux.cpp), their removal at exit and on signals
// (shared_cleanup_linux.cpp), the private substitute for a touch that finds
// the memory file system full (shared_bus_error_linux.cpp), the start-up sweep of
// objects nobody holds (shared_sweep_linux.cpp), the background move to huge
// pages (huge_page_worker_linux.cpp) and the zeroing of a table in use
// (zero_memory_linux.cpp). Nothing here is seen outside platform/.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::shm {

// Ordinary pages live on the tmpfs that shm_open uses.
constexpr const char* ShmDir = "/dev/shm";
constexpr std::size_t SmallPage = 4096;
// The huge page of x86-64 that the system can assemble from small ones.
constexpr std::size_t HugePage = std::size_t(2) << 20;

// The first hugetlbfs mount, or "" when the system has none.
const char* huge_dir();
// "<dir>/<name>" into path; false when it does not fit.
bool make_path(char* path, std::size_t size, const char* dir, const char* name);

// A file descriptor owned by one scope: closed when the scope ends, unless
// it was handed on with release().
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Every signal blocked for the life of the object.
struct SignalBlock {
    sigset_t old;
    SignalBlock() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// The layer keeps its names and mappings in lists of fixed length (a
// signal handler walks them, so they never allocate). An object or mapping
// beyond what a list holds is refused with this error ("Too many open
// files"), which the caller reports like any other: it is never made
// without its entry, which would leave a name behind at exit or a mapping
// unknown to the zeroing and the bus-error handler.
constexpr int ErrorListFull = EMFILE;

// The mappings this layer handed out, so that zeroing and the bus-error
// handler know what a range is.
struct Region {
    char* start = nullptr;
    std::size_t bytes = 0;
    int fd = -1;            // the shared object mapped from its start; -1 for private memory
    bool huge = false;      // on reserved huge pages, which are never swapped
    bool reserved = false;  // every page allocated up front
    bool shared() const { return fd >= 0; }
};
// `fd` is the object's descriptor (kept open as long as the mapping), or -1.
// False when the list is full (nothing is added then).
bool add_region(void* p, std::size_t bytes, int fd, bool huge);
void drop_region(void* p);
void mark_reserved(const void* p);
// The region that holds [p, p + bytes), or null.
const Region* region_of(const void* p, std::size_t bytes);

// Maps `length` bytes of the object at a 2 MB boundary where it can.
void* map_object(int fd, std::size_t length);

// The names this process created, removed when it ends. remember is false
// when the list is full (nothing is added then).
bool remember(const char* path);
void forget(const char* path);
// Async-signal-safe: unlink only.
void remove_all_created();
// Ends the process as the fault signal `sig` would end it, after removing
// the objects; `previous` is the handler that was in place before ours.
void end_as_fault(int sig, const siginfo_t* info, struct sigaction& previous);

// The SIGBUS handler that stands in private memory for the stretch of an
// object around a page the memory file system could not give; installed
// before the first object is mapped.
void install_bus_handler();

// Ends the background move of the object the engine maps at `owner` (after
// the stretch in hand); called before the object is unmapped.
void end_huge_page_job(const void* owner);

}  // namespace platform::shm
