// Shared helpers of the move tests: set up a position from FEN with the
// reference attack maps in record 0, move text, and reading a generated list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/picker.h"
#include "engine/position.h"
#include "tests/attack_maps.h"
#include "tests/support.h"

namespace move_tests {

// Sets up a FEN in record 0 and stores the reference attack maps there.
inline void load(const char* fen) {
    for (auto& row : history)
        for (u16& h : row) h = 257;  // the new-game value: one try, one success
    ASSERT_TRUE(setup_position(fen)) << fen;
    testing_maps::fill_current_maps();
    cur->eval_key = cur->key;
}

inline Move parse(const char* text, int kind = 0) {
    return make_move_code((text[0] - 'a') + 8 * (text[1] - '1'),
                          (text[2] - 'a') + 8 * (text[3] - '1'), kind << 12);
}

inline std::string text(Move m) {
    static const char Promo[16] = {0, 0, 0, 0, 'n', 0, 'b', 0, 'b', 0, 'r', 0, 'q', 0, 0, 0};
    std::string s;
    s += char('a' + file_of(move_from(m)));
    s += char('1' + rank_of(move_from(m)));
    s += char('a' + file_of(move_to(m)));
    s += char('1' + rank_of(move_to(m)));
    if (is_promotion(m)) s += Promo[move_kind(m)];
    return s;
}

// The moves of a zero-terminated list, as text, in list order.
inline std::vector<std::string> texts(const MoveEntry* list) {
    std::vector<std::string> out;
    for (; *list; ++list) out.push_back(text(entry_move(*list)));
    return out;
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& t : v) s += (s.empty() ? "" : " ") + t;
    return s;
}

}  // namespace move_tests
