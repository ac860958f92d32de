// Linux provision of the child processes: posix_spawn of /proc/self/exe,
// SIGKILL and waitpid, and SIGCHLD to learn at once that a child ended or
// stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/input_buffer.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

// Raised by the SIGCHLD handler; the handler also writes a byte to the pipe
// so that a wait for input wakes up (a flag alone could be raised just
// after the waiter looked at it and just before it went to sleep).
volatile sig_atomic_t child_event;
int wake_pipe[2] = {-1, -1};

void on_child_signal(int) {
    const int saved = errno;
    child_event = 1;
    if (wake_pipe[1] >= 0) {
        const char byte = 0;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// The state letter of /proc/<pid>/stat: 'T' stopped, 't' stopped by a
// tracer; 0 when it cannot be read.
char process_state(int pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char text[512] = {0};
    const std::size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char* close = std::strrchr(text, ')');
    return close && close[1] == ' ' ? close[2] : 0;
}

}  // namespace

int spawn_child(int parent_pid, int index) {
    // The program name shown by ps is the executable's real path; the file
    // started is the one this process runs, even if it was replaced on disk.
    char path[1024];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = 0;
    char pid_text[16], index_text[16];
    std::snprintf(pid_text, sizeof(pid_text), "%d", parent_pid);
    std::snprintf(index_text, sizeof(index_text), "%d", index);
    char child_word[] = "child";
    char* argv[] = {path, child_word, pid_text, index_text, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // The child starts with the usual signal dispositions and mask, whatever
    // the parent has made of SIGCHLD.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error ? -error : int(pid);
}

void kill_and_reap(int pid) {
    // SIGKILL also ends a stopped process.
    kill(pid_t(pid), SIGKILL);
    while (waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
}

ChildState check_child(int pid, ChildEnd& end) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_t(pid), &status, WNOHANG | WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (r == 0) return ChildState::Running;
    end.by_itself = false;
    if (r < 0) {
        std::snprintf(end.cause, sizeof(end.cause), "no longer a child of the engine");
        return ChildState::Ended;
    }
    if (WIFSTOPPED(status)) {
        // Continued since the notice was sent (a terminal's job control
        // stops and continues the whole group): nothing is wrong.
        const char state = process_state(pid);
        if (state != 'T' && state != 't') return ChildState::Running;
        std::snprintf(end.cause, sizeof(end.cause), "stopped by signal %d (%s)", WSTOPSIG(status),
                      strsignal(WSTOPSIG(status)));
        return ChildState::Stopped;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::snprintf(end.cause, sizeof(end.cause), "killed by signal %d (%s)", sig,
                      strsignal(sig));
        end.by_itself = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
                        sig == SIGABRT || sig == SIGSYS || sig == SIGTRAP;
    } else if (WIFEXITED(status)) {
        std::snprintf(end.cause, sizeof(end.cause), "exited with status %d", WEXITSTATUS(status));
        end.by_itself = true;
    } else {
        return ChildState::Running;  // a continued notice
    }
    return ChildState::Ended;
}

void watch_children() {
    if (wake_pipe[0] >= 0) return;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_child_signal;
    // Interrupted reads and writes resume by themselves; stops are reported
    // too (no SA_NOCLDSTOP), since a stopped child holds the others up.
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, nullptr);
}

bool child_event_pending() {
    if (!child_event) return false;
    child_event = 0;
    return true;
}

bool wait_for_input_or_child() {
    for (;;) {
        if (input_buffered()) return true;
        if (child_event) return false;
        pollfd p[2] = {{0, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int n = poll(p, wake_pipe[0] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) return true;  // let the read report it
        if (n > 0 && (p[1].revents & POLLIN)) {
            char drain[64];
            while (read(wake_pipe[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    }
}

}  // namespace platform
