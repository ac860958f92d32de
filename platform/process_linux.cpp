// Linux provision of the child processes: posix_spawn of /proc/self/exe,
// SIGKILL and waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

extern char** environ;

namespace platform {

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
    pid_t pid = 0;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error ? -error : int(pid);
}

void kill_and_reap(int pid) {
    kill(pid_t(pid), SIGKILL);
    while (waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
