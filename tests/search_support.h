// Shared set-up for the search tests: a fresh table, reference-move table and
// history per test, the gain table and the previous game move restored afterwards
// (the evaluation learns gains from every move it sees), and small helpers to
// set up a position, play moves given as text and read the table entry of the
// current position.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "board/picker.h"
#include "board/position.h"
#include "engine/position.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/tt.h"
#include "tests/support.h"

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memcpy(saved_gain_, gain, sizeof gain);
        clear_tables();
        std::memset(ref_table, 0, sizeof ref_table);
        // A new game starts every history counter at one success in one try.
        std::fill(&history[0][0], &history[0][0] + 16 * 64, u16(257));
        last_own_move = 0;
    }
    void TearDown() override {
        std::memcpy(gain, saved_gain_, sizeof gain);
        last_own_move = 0;
    }

    // Sets up the position on an empty table, evaluates it and returns the
    // static score.
    static int setup(const char* fen) {
        clear_tables();
        EXPECT_TRUE(setup_position(fen)) << fen;
        evaluate();
        return cur->score;
    }
    // Plays a move given as text for the side to move (evaluating first, as
    // the searches do) and evaluates the new position; returns its score.
    static int play(const char* text) {
        evaluate();
        play_move(text_to_move(text));
        evaluate();
        return cur->score;
    }
    // The key of the position after a move, the board left unchanged.
    static u64 key_after(const char* text) {
        const Move m = text_to_move(text);
        play_move(m);
        const u64 key = cur->key;
        take_back(m);
        return key;
    }
    // Writes a main-table entry for the current position, and marks the
    // tables written as a store does, so that a new game empties them.
    static void plant(Move move, int low, int low_depth, int high, int high_depth) {
        tables_written = true;
        HashEntry* e = hash_bucket(cur->key);
        *e = HashEntry{};
        e->key = u32(cur->key);
        e->date = hash_date;
        e->move = move;
        e->low = i16(low);
        e->low_depth = u8(low_depth);
        e->high = i16(high);
        e->high_depth = u8(high_depth);
    }

  private:
    i16 saved_gain_[16][4096];
};
