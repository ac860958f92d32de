// The substitute page for a touch that finds the memory file system full.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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
    if (r && r->shared() && !r->reserved && !r->huge) {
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
