// Shared set-up for the unit tests: the engine's tables are built once per
// test process and the game state is reset as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/session.h"
#include "engine/startup.h"
#include "engine/uci.h"

struct EngineFixture {
    static void init() {
        static bool done = false;
        if (!done) {
            init_tables();
            finish_start_up();
            done = true;
        }
    }
};

// A search restores what it changes: the same record is current, the board
// is identical and the key history is back at the root.
struct Snapshot {
    Board board_copy;
    u64 key;
    i32 count;
    void take() {
        board_copy = board;
        key = cur->key;
        count = key_count;
    }
    void expect_restored(const std::string& what) const {
        EXPECT_EQ(cur, state_stack) << what;
        EXPECT_EQ(std::memcmp(&board_copy, &board, sizeof(Board)), 0) << what;
        EXPECT_EQ(cur->key, key) << what;
        EXPECT_EQ(key_count, count) << what;
    }
};
