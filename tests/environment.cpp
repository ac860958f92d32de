// Builds the engine's tables once before any test runs, so that every test
// also passes when it runs alone (CTest starts one process per test).
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct TablesEnvironment : ::testing::Environment {
    void SetUp() override { EngineFixture::init(); }
};

const ::testing::Environment* const tables_environment =
    ::testing::AddGlobalTestEnvironment(new TablesEnvironment);

}  // namespace
