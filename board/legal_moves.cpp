/*
 * Both questions are answered by visiting the full legal list for the side to move; a hit does not
 * stop the walk.
 */
#include "board/legal_moves.h"

#include "board/side_to_move.h"

bool is_legal_move(int move) {
    return for_side_to_move([&]<int Me>() {
        bool found = false;
        for_each_legal_move<Me>([&](Move m) { found |= m == move; });
        return found;
    });
}

bool has_legal_move() {
    return for_side_to_move([]<int Me>() {
        bool found = false;
        for_each_legal_move<Me>([&](Move) { found = true; });
        return found;
    });
}
