// The parent's wait for a split point's lock when the holder is lost. A
// process of the test stands in for child 1: it takes the lock the way a
// child does and is then killed, stopped, or simply never lets go. The
// parent's wait must end in each case with the lock taken over, the split
// points marked untrusted, the holder reaped and its loss reported once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/split_point.h"
#include "tests/support.h"

namespace {

enum class Fate { Killed, Stopped, Hangs, NoHolder };

struct Case {
    Fate fate;
    i32 word;           // the lock word the holder writes
    const char* cause;  // the reported cause; null: nothing is reported
};

// Forks a process that takes split point `index`'s lock with `word` and
// then, holding it, stops itself or waits to be killed. Returns once the
// lock is held.
pid_t holder_process(int index, i32 word, bool stop_itself) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        acquire_lock(split_point(index).lock, word);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        if (stop_itself) raise(SIGSTOP);
        for (;;) pause();
    }
    char byte = 0;
    const bool ok = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return ok ? pid : -1;
}

TEST(LostChild, TheParentsLockWaitEndsWhateverBecameOfTheHolder) {
    const Case cases[] = {
        {Fate::Killed, lock_word(1), "info string child 1 lost: killed by signal 9"},
        {Fate::Stopped, lock_word(1), "info string child 1 lost: stopped by signal 19"},
        {Fate::Hangs, lock_word(1), "info string child 1 lost: frozen"},
        // Words that name no live child: the parent itself, or nothing.
        {Fate::NoHolder, lock_word(0), nullptr},
        {Fate::NoHolder, 77, nullptr},
    };
    const int index = 7;
    for (const Case& c : cases) {
        stop_children();
        SplitPoint& sp = split_point(index);
        pid_t pid = -1;
        if (c.fate == Fate::NoHolder) {
            sp.lock = c.word;
        } else {
            pid = holder_process(index, c.word, c.fate == Fate::Stopped);
            ASSERT_GT(pid, 0);
            adopt_child(1, pid);
            if (c.fate == Fate::Killed) kill(pid, SIGKILL);
        }
        ASSERT_EQ(sp.lock, c.word);
        ASSERT_FALSE(split_points_untrusted);

        testing::internal::CaptureStdout();
        parent_lock(sp);
        const std::string out = testing::internal::GetCapturedStdout();

        const std::string what = c.cause ? c.cause : "word " + std::to_string(c.word);
        EXPECT_EQ(sp.lock, lock_word(0)) << what;
        EXPECT_TRUE(split_points_untrusted) << what;
        if (c.cause) {
            EXPECT_EQ(out.rfind(c.cause, 0), 0u) << what << ": " << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << what << ": one line, " << out;
            // Reaped: no zombie is left.
            errno = 0;
            EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << what;
            EXPECT_EQ(errno, ECHILD) << what;
        } else {
            EXPECT_EQ(out, "") << what;
        }
        release_lock(sp.lock);
    }
    stop_children();
    EXPECT_FALSE(split_points_untrusted);
    EXPECT_EQ(split_point(index).lock, 0);
}

}  // namespace
