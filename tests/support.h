// What the unit tests share: making and taking back moves for the side to
// move (its colour twin picked by for_side_to_move, as the engine picks it
// at its edges), and the check that a search restored the position.
// The engine's tables are built once per test process, before any test runs,
// by the environment in tests/environment.cpp; no test builds them again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/position.h"
#include "board/side_to_move.h"
#include "board/types.h"
#include "engine/session.h"
#include "engine/uci.h"

// Makes m for the side to move.
inline void play_move(Move m) {
    for_side_to_move([&]<int Me>() { make_move<Me>(m); });
}

// Takes back m, the move that led to the current position: it was made by
// the side that is not to move now.
inline void take_back(Move m) {
    for_side_to_move([&]<int Me>() { undo_move<Me ^ 1>(m); });
}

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
