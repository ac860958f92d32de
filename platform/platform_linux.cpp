// Linux provision of the engine's operating-system services.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/input_buffer.h"
#include "platform/platform.h"

namespace platform {

// The cast to 32 bits wraps after 2^32 ms, about 49.7 days, so take differences in unsigned 32-bit
// arithmetic: 5 - 4294967290 gives 11.
std::uint32_t tick_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
}

std::uint64_t tick_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000 + std::uint64_t(ts.tv_nsec) / 1000;
}

void sleep_ms(int ms) {
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
    // rest; a negative ms fails with EINVAL and returns at once.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool cpu_has_popcnt() {
    return __builtin_cpu_supports("popcnt");
}

int logical_cpus() {
    // The affinity mask counts only processors this process may run on; the online count is the
    // fallback.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

bool cpu_shares_cores() {
    FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "r");
    if (!f) return false;
    char text[256] = {0};
    // A lone thread reads "0"; siblings read as "0,4" or "0-1".
    bool shared = std::fgets(text, sizeof(text), f) && std::strpbrk(text, ",-") != nullptr;
    std::fclose(f);
    return shared;
}

int process_id() {
    return int(getpid());
}

bool tie_to_parent(int parent_pid) {
    // Set before the check, so a parent that ended earlier shows as a changed getppid().
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return int(getppid()) == parent_pid;
}

const char* error_text(int error) {
    return std::strerror(error);
}

std::size_t read_standard_input(char* buf, std::size_t capacity) {
    for (;;) {
        const ssize_t n = read(0, buf, capacity);
        if (n > 0) return std::size_t(n);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

bool input_ready() {
    // poll cannot see bytes already moved into the buffer.
    if (input_buffered()) return true;
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Otherwise a file opened later could take number 0, 1 or 2 and be used as a standard stream.
void open_missing_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself, as those below it are open.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool stdin_is_terminal() {
    return isatty(0) == 1;
}

}  // namespace platform
