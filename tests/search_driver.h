// A fixed-depth search driver for the tests, and a brute-force mate finder
// to check it against. The driver starts every search the way ucinewgame
// and a position command do (the engine's own new_game, so whatever it
// resets or forgets to reset is what the search sees), evaluates the root
// and runs the PV search of the side to move on it with a full window. The mate
// finder knows nothing of the search: it tries every legal move and every
// reply, so it can say how long the shortest forced mate of a small
// position is.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "board/legal_moves.h"
#include "board/picker.h"
#include "board/position.h"
#include "board/validity.h"
#include "engine/position.h"
#include "engine/session.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/tt.h"
#include "tests/support.h"

namespace search_driver {

// A new game as ucinewgame makes it, tables emptied. The tree time check
// and the split-point poll are switched off: no go command runs.
inline void reset_game_state() {
    new_game(true);
    tree_time_check_hook = nullptr;
    split_point_poll_hook = nullptr;
}

struct RootResult {
    int score;
    Move best;
};

// PV search of the current position (record 0) at a fixed depth in half
// plies, as the root starts it: a new table date and a fresh evaluation.
inline RootResult search_current(int depth) {
    hash_date = u16(hash_date + 1);
    cur = state_stack;
    evaluate();
    const int v = for_side_to_move([&]<int Me>() { return pv_search<Me>(-MATE, MATE, depth, 0); });
    return {v, Move(cur->best)};
}

// A new game, the position from FEN, then the search.
inline RootResult search_fen(const char* fen, int depth) {
    reset_game_state();
    EXPECT_TRUE(setup_position(fen)) << fen;
    return search_current(depth);
}

// The legal moves of the current position, every promotion included: the
// board's own list, the one perft counts and the position command accepts,
// so that a mate by under-promotion, or a defence by one, is not missed.
inline std::vector<Move> legal_moves() {
    evaluate();
    std::vector<Move> out;
    for_side_to_move([&]<int Me>() { for_each_legal_move<Me>([&](Move m) { out.push_back(m); }); });
    return out;
}

inline bool side_in_check() {
    evaluate();
    return for_side_to_move([]<int Me>() { return in_check<Me>(); });
}

inline bool is_mated() {
    return side_in_check() && legal_moves().empty();
}

inline bool mates_within(int moves);

// After the side to move plays m, every reply still loses to a mate within
// the remaining moves (moves counts m itself).
inline bool mates_after(Move m, int moves) {
    play_move(m);
    bool forced = is_mated();
    if (!forced && moves > 1) {
        const std::vector<Move> replies = legal_moves();
        forced = !replies.empty();
        for (Move r : replies) {
            play_move(r);
            const bool mate = mates_within(moves - 1);
            take_back(r);
            if (!mate) {
                forced = false;
                break;
            }
        }
    }
    take_back(m);
    return forced;
}

// The side to move can force mate in at most `moves` of its own moves.
inline bool mates_within(int moves) {
    for (Move m : legal_moves())
        if (mates_after(m, moves)) return true;
    return false;
}

}  // namespace search_driver
