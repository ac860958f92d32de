// Removal of this process's shared objects when it ends: at exit, at the
// end of main, and on the termination and fault signals. Objects outlive
// their processes on Linux (they are files on a memory file system), so the
// names this process created are kept in a list, changed only with every
// signal blocked, that the handlers walk.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/shared_memory_linux.h"

namespace platform {

namespace shm {

namespace {

// The names this process created, for removal at its end. Changed only with
// every signal blocked, so the handlers always see a consistent list.
constexpr int MaxCreated = 4;
struct Created {
    char path[288];
    bool used;
};
Created created[MaxCreated];

}  // namespace

bool remember(const char* path) {
    SignalBlock block;
    for (Created& c : created)
        if (!c.used) {
            std::snprintf(c.path, sizeof(c.path), "%s", path);
            c.used = true;
            return true;
        }
    return false;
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

namespace {

// Termination and fault signals: remove the objects first, then let the
// signal take its usual course.
const int ExitSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT};
const int FaultSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};
// Every other signal that ends a process by default, a breakpoint's and a
// refused system call's among them (a fault that returning from the handler
// would not bring back: they are raised again like the exit signals).
// Handled only while nobody else handles or ignores them.
const int OtherEndingSignals[] = {SIGTRAP, SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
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
}  // namespace

void end_as_fault(int sig, const siginfo_t* info, struct sigaction& previous_action) {
    remove_all_created();
    if (previous_action.sa_handler == SIG_IGN) previous_action.sa_handler = SIG_DFL;
    sigaction(sig, &previous_action, nullptr);
    if (info->si_code <= 0) raise(sig);
}

namespace {

void on_fault_signal(int sig, siginfo_t* info, void*) {
    end_as_fault(sig, info, previous[sig]);
}

void at_exit() {
    remove_all_created();
}

}  // namespace

}  // namespace shm

using namespace shm;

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
    const auto if_default = [&action](int sig) {
        sigaction(sig, nullptr, &previous[sig]);
        if (previous[sig].sa_handler == SIG_DFL && !(previous[sig].sa_flags & SA_SIGINFO))
            sigaction(sig, &action, nullptr);
    };
    for (int sig : OtherEndingSignals) if_default(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) if_default(sig);
    action.sa_sigaction = on_fault_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    for (int sig : FaultSignals) sigaction(sig, &action, &previous[sig]);
}

}  // namespace platform
