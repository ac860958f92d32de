// The search's signature: `vard bench` with one process searches the bench
// positions to the default depth and always visits the same number of nodes.
// Any change to move generation, ordering, pruning, extensions or the
// evaluation moves that number, so an unintended change fails here. A commit
// that changes the search on purpose updates BenchNodes and gives the new
// count in its message ("Bench: <n>").
#include <gtest/gtest.h>

#include <string>

#include "tests/engine_process.h"

namespace {

constexpr const char* BenchNodes = "12356728";

TEST(BenchSignature, DefaultBenchSearchesTheKnownNodeCount) {
    // The command-line bench runs before any child process is started, so it
    // is the one-process search whatever the machine's core count.
    const EngineRun run = run_engine("", "bench", "", 300);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(line_starting(run.output, "Nodes searched  : "),
              std::string("Nodes searched  : ") + BenchNodes)
        << run.output;
}

}  // namespace
