// Linux provision of the child processes: fork and exec of /proc/self/exe,
// SIGKILL and waitpid, and SIGCHLD to learn at once that a child ended or
// stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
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
// tracer; 0 when it cannot be read. It follows the command name, which is
// in parentheses and may itself hold spaces and parentheses.
char process_state(int pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    const char* name_end = std::strrchr(text, ')');
    return name_end && name_end[1] == ' ' ? name_end[2] : 0;
}

// A child's start is never waited for: posix_spawn would make the parent
// wait until the new process has run its exec, and a process stopped
// before that (a job-control signal to it alone, a debugger attaching)
// would hold the parent in the kernel, deaf even to quit. The engine
// forks and goes on; a start that fails shows as a child that ended with
// ExitCannotRun, and the pipe it leaves tells why.
constexpr int ExitCannotRun = 127;
struct Launch {
    int pid;     // 0: free
    int report;  // read end of the pipe the new process writes errno to if its exec fails
};
Launch launches[64];

Launch* free_launch() {
    for (Launch& l : launches)
        if (!l.pid) return &l;
    return nullptr;
}

// Forgets child pid's launch; the errno its failed exec reported, or 0.
int end_launch(int pid) {
    int error = 0;
    for (Launch& l : launches)
        if (l.pid == pid) {
            if (read(l.report, &error, sizeof(error)) != sizeof(error)) error = 0;
            close(l.report);
            l = Launch{};
        }
    return error;
}

}  // namespace

int spawn_child(int parent_pid, int index) {
    // Everything the new process needs is made before the fork: between the
    // fork and the exec it may only make plain system calls (another thread
    // of this process, the huge-page worker, may hold a lock of the
    // allocator at the moment of the fork).
    char path[1024];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = 0;
    char pid_text[16], index_text[16];
    std::snprintf(pid_text, sizeof(pid_text), "%d", parent_pid);
    std::snprintf(index_text, sizeof(index_text), "%d", index);
    char child_word[] = "child";
    char* argv[] = {path, child_word, pid_text, index_text, nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -errno;
    Launch* launch = free_launch();
    if (!launch) {
        close(report[0]);
        close(report[1]);
        return -EAGAIN;
    }

    // No signal reaches the new process before it has put back the default
    // handlers: ours would act for the parent (a termination signal would
    // remove the parent's shared objects).
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction current;
            if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                current.sa_handler != SIG_DFL)
                signal(sig, SIG_DFL);
        }
        signal(SIGCHLD, SIG_DFL);
        const int null_in = open("/dev/null", O_RDONLY);
        const int null_out = open("/dev/null", O_WRONLY);
        if (null_in >= 0) dup2(null_in, 0);
        if (null_out >= 0) dup2(null_out, 1), dup2(null_out, 2);
        if (null_in > 2) close(null_in);
        if (null_out > 2) close(null_out);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The file started is the one this process runs, even if it was
        // replaced on disk; ps shows the real path as the program's name.
        execve("/proc/self/exe", argv, environ);
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof(error));
        (void)ignored;
        _exit(ExitCannotRun);
    }
    const int fork_error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -fork_error;
    }
    // The report is read once the process has ended; nothing waits for it.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    *launch = Launch{int(pid), report[0]};
    return int(pid);
}

void kill_and_reap(int pid) {
    // SIGKILL also ends a stopped process. A traced one is handed to its
    // parent only once its tracer has seen it end, which a debugger does at
    // once; the wait is bounded all the same, so that a tracer that never
    // looks cannot hold up the engine (the process then stays a zombie).
    kill(pid_t(pid), SIGKILL);
    for (int waited = 0; waited < 2000; ++waited) {
        const pid_t r = waitpid(pid_t(pid), nullptr, WNOHANG);
        if (r == pid_t(pid) || (r < 0 && errno != EINTR)) break;
        const timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    end_launch(pid);
}

ChildState check_child(int pid, ChildEnd& end) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_t(pid), &status, WNOHANG | WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (r == 0) return ChildState::Running;
    end.by_itself = false;
    if (r < 0) {
        end_launch(pid);
        std::snprintf(end.cause, sizeof(end.cause), "no longer a child of the engine");
        return ChildState::Ended;
    }
    if (WIFSTOPPED(status)) {
        // Continued since the notice was sent (a terminal's job control
        // stops and continues the whole group): nothing is wrong. Nor is a
        // stop that a debugger made.
        const char state = process_state(pid);
        if ((state != 'T' && state != 't') || child_held(pid)) return ChildState::Running;
        std::snprintf(end.cause, sizeof(end.cause), "stopped by signal %d (%s)", WSTOPSIG(status),
                      strsignal(WSTOPSIG(status)));
        return ChildState::Stopped;
    }
    if (!WIFSIGNALED(status) && !WIFEXITED(status)) return ChildState::Running;
    const int exec_error = end_launch(pid);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::snprintf(end.cause, sizeof(end.cause), "killed by signal %d (%s)", sig,
                      strsignal(sig));
        end.by_itself = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
                        sig == SIGABRT || sig == SIGSYS || sig == SIGTRAP;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == ExitCannotRun && exec_error) {
        std::snprintf(end.cause, sizeof(end.cause),
                      "cannot run the engine's executable (error %d: %s)", exec_error,
                      strerror(exec_error));
        end.by_itself = true;
    } else {
        std::snprintf(end.cause, sizeof(end.cause), "exited with status %d", WEXITSTATUS(status));
        end.by_itself = true;
    }
    return ChildState::Ended;
}

bool child_held(int pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/status", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[2048];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    // "State:\tt (tracing stop)" and "TracerPid:\t<pid of the debugger>".
    const char* state = std::strstr(text, "\nState:");
    const char* tracer = std::strstr(text, "\nTracerPid:");
    if (!state || !tracer) return false;
    char letter = 0;
    int tracer_pid = 0;
    std::sscanf(state, "\nState: %c", &letter);
    std::sscanf(tracer, "\nTracerPid: %d", &tracer_pid);
    return tracer_pid != 0 && (letter == 't' || letter == 'T');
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

bool wait_for_input_or_child(int timeout_ms) {
    if (input_buffered()) return true;
    // With an event raised already the look at the input does not wait.
    pollfd p[2] = {{0, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int n = poll(p, wake_pipe[0] >= 0 ? 2 : 1, child_event ? 0 : timeout_ms);
    if (n < 0) return errno != EINTR;  // a signal: look again; an error: let the read report it
    if (n > 0 && (p[1].revents & POLLIN)) {
        char drain[64];
        while (read(wake_pipe[0], drain, sizeof(drain)) > 0) {
        }
    }
    return n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace platform
