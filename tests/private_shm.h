// A /dev/shm of a test's own: engines started inside see a tmpfs of the
// chosen size in a private mount namespace, and neither they nor the other
// engines on the machine see each other's objects (an engine's start-up
// sweep would otherwise judge the test's objects, and the test theirs).
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Plays `scene` in a process of its own with its own mount namespace and a
// tmpfs of `size` on /dev/shm (the engines it starts see that one); the
// scene returns what went wrong, one line each. Skips where the system
// does not allow a private mount.
template <typename Scene>
void play_scene(const char* size, const Scene& scene) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t player = fork();
    if (player == 0) {
        close(report[0]);
        const std::string options = std::string("size=") + size + ",mode=1777";
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0)
            _exit(77);
        const std::string failures = scene();
        if (write(report[1], failures.data(), failures.size()) < 0) _exit(1);
        _exit(failures.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string failures;
    char buf[4096];
    for (ssize_t n; (n = read(report[0], buf, sizeof(buf))) > 0;)
        failures.append(buf, std::size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(player, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "private mount namespaces not allowed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failures;
    EXPECT_EQ(failures, "");
}
