// Starts the engine up once before any test runs, as the program does before
// its command loop: the shared block and the tables, then the tail of
// start-up (the main table and a new game). Every test also passes when it
// runs alone (CTest starts one process per test), and none repeats this, so
// a test relies on exactly the state that start-up leaves.
#include <gtest/gtest.h>

#include "engine/startup.h"

namespace {

struct TablesEnvironment : ::testing::Environment {
    // Called again for every round of --gtest_repeat; a process starts up once.
    void SetUp() override {
        if (started) return;
        init_tables();
        finish_start_up();
        started = true;
    }
    bool started = false;
};

const ::testing::Environment* const tables_environment =
    ::testing::AddGlobalTestEnvironment(new TablesEnvironment);

}  // namespace
