// The private substitute for a touch that finds the memory file system full.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/shared_memory_linux.h"

namespace platform::shm {

namespace {

struct sigaction previous_bus_action;

void write_note(const char* text, std::size_t length) {
    ssize_t ignored = write(1, text, length);
    (void)ignored;
}

// A substitute covers a whole stretch of the table, so that a table of any
// size needs at most this many of them: each is a mapping of its own, and a
// page at a time reached the system's limit on mappings (65,530) within
// seconds of a search, and the process died.
constexpr std::size_t MaxSubstitutes = 4096;

std::size_t stretch_for(const Region& r) {
    std::size_t stretch = HugePage;
    while (stretch < r.bytes / MaxSubstitutes) stretch *= 2;
    return stretch;
}

// Puts private memory in place of [from, to) of a shared mapping, with the
// contents of the pages the object holds there (mincore tells them; reading
// them allocates nothing), in one step: the new memory is filled aside and
// moved over the old range. False when the system has no memory for it.
bool substitute(char* from, char* to) {
    const std::size_t bytes = std::size_t(to - from);
    void* fresh = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return false;
    char* const copy = static_cast<char*>(fresh);
    unsigned char resident[512];
    for (std::size_t at = 0; at < bytes; at += sizeof(resident) * SmallPage) {
        const std::size_t pages =
            bytes - at < sizeof(resident) * SmallPage ? (bytes - at) / SmallPage : sizeof(resident);
        if (mincore(from + at, pages * SmallPage, resident) != 0) continue;
        for (std::size_t i = 0; i < pages; ++i)
            if (resident[i] & 1)
                std::memcpy(copy + at + i * SmallPage, from + at + i * SmallPage, SmallPage);
    }
    if (mremap(fresh, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, from) == MAP_FAILED) {
        munmap(fresh, bytes);
        return false;
    }
    return true;
}

// A page of an object that was not reserved up front is allocated when it is
// first touched; when the memory file system has filled up since the size
// check (other programs use it too), that touch raises SIGBUS. Instead of
// ending, the process puts private memory of its own in place of the
// stretch that holds the missing page and the access goes through: the
// table keeps working and only loses the sharing of that stretch (every
// entry read from it is validated anyway). What the object already held
// there is kept. Anything else is a real fault.
void on_bus_error(int sig, siginfo_t* info, void*) {
    char* const address = static_cast<char*>(info->si_addr);
    const Region* r = info->si_code > 0 ? region_of(address, 1) : nullptr;
    if (r && r->shared() && !r->reserved && !r->huge) {
        const std::size_t stretch = stretch_for(*r);
        char* const page = address - std::uintptr_t(address) % SmallPage;
        char* const first =
            r->start + (SmallPage - std::uintptr_t(r->start) % SmallPage) % SmallPage;
        char* const last = r->start + r->bytes - std::uintptr_t(r->start + r->bytes) % SmallPage;
        char* const start = address - std::uintptr_t(address) % stretch;
        char* const from = std::max(start, first);
        char* const to = std::min(start + stretch, last);
        // A stretch that cannot be had whole is given a page at a time.
        bool done = from <= page && page + SmallPage <= to && substitute(from, to);
        if (!done) done = substitute(page, page + SmallPage);
        if (done) {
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
    end_as_fault(sig, info, previous_bus_action);
}

}  // namespace

void install_bus_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, &previous_bus_action);
}

}  // namespace platform::shm
