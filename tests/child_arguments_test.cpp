// A child process started by hand rather than by the engine: its arguments
// are checked before anything is opened, and a wrong parent ends it with the
// reason on standard error instead of a silent exit or a foreign mapping.
#include <gtest/gtest.h>

#include <string>

#include "parallel/process.h"
#include "tests/engine_process.h"

namespace {

TEST(ChildArguments, WrongOrMissingParentOrIndexOutOfRangeIsRefusedWithTheReason) {
    const std::string usage =
        "vard: a child process takes the arguments child <parent process id> <index 1..63>; "
        "it is started by the engine itself\n";
    const auto not_parent = [](const char* pid) {
        return "vard: process " + std::string(pid) +
               " is not the running parent of this child process\n";
    };
    struct Case {
        const char* args;
        int status;
        std::string message;
    } cases[] = {
        {"child", ExitBadArguments, usage},       // no parent id
        {"child 4242", ExitBadArguments, usage},  // no index
        {"child 0 1", ExitBadArguments, usage},   // no process has id 0
        {"child -7 1", ExitBadArguments, usage},
        {"child 12x 1", ExitBadArguments, usage},
        {"child 1234567890 1", ExitBadArguments, usage},  // longer than any id
        {"child 4242 0", ExitBadArguments, usage},        // bit 0 is the parent's
        {"child 4242 64", ExitBadArguments, usage},       // past the 64-bit masks
        {"child 4242 -1", ExitBadArguments, usage},
        {"child 4242 1 2", ExitBadArguments, usage},
        // Well-formed, but the given process is not the one that started it.
        {"child 1 1", ExitParentGone, not_parent("1")},
        {"child 1 63", ExitParentGone, not_parent("1")},
        {"child 999999999 5", ExitParentGone, not_parent("999999999")},
    };
    for (const Case& c : cases) {
        const EngineRun run = run_engine("uci\n", c.args);
        EXPECT_EQ(run.exit_code, c.status) << c.args;
        EXPECT_EQ(run.output, c.message) << c.args;
    }
}

}  // namespace
