// Shared set-up for the unit tests: the engine's tables are built once per
// test process.
#pragma once

#include "engine/startup.h"

struct EngineFixture {
    static void init() {
        static bool done = false;
        if (!done) {
            init_tables();
            done = true;
        }
    }
};
