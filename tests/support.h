// Shared set-up for the unit tests: the engine's tables are built once per
// test process and the game state is reset as at start-up.
#pragma once

#include "engine/startup.h"
#include "engine/uci.h"

struct EngineFixture {
    static void init() {
        static bool done = false;
        if (!done) {
            init_tables();
            new_game(false);
            done = true;
        }
    }
};
