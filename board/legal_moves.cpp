#include "board/legal_moves.h"

namespace {

template <int Me>
bool in_legal_list(int move) {
    bool found = false;
    for_each_legal_move<Me>([&](Move m) { found |= m == move; });
    return found;
}

}  // namespace

bool is_legal_move(int move) {
    return cur->turn == White ? in_legal_list<White>(move) : in_legal_list<Black>(move);
}

bool has_legal_move() {
    bool found = false;
    if (cur->turn == White)
        for_each_legal_move<White>([&](Move) { found = true; });
    else
        for_each_legal_move<Black>([&](Move) { found = true; });
    return found;
}
