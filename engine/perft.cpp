// Perft walks the tree exactly as the search sees it: every node is
// evaluated (which fills the attack maps and pins the generators read), and
// its legal moves come from the generators the search uses and the legality
// filter, with the under-promotions the search does not need added
// (board/legal_moves.h), which makes the counts comparable with the
// published tables.
#include "engine/perft.h"

#include <cstdio>

#include "board/legal_moves.h"
#include "board/position.h"
#include "board/side_to_move.h"
#include "engine/position.h"
#include "eval/eval.h"

namespace {

// Evaluates the node and calls visit(move) for each legal move.
template <int Me, class Visit>
void for_each_move(Visit&& visit) {
    evaluate();
    for_each_legal_move<Me>(visit);
}

template <int Me>
u64 perft_from(int depth) {
    u64 nodes = 0;
    if (depth == 1) {
        for_each_move<Me>([&](Move) { ++nodes; });
        return nodes;
    }
    for_each_move<Me>([&](Move m) {
        make_move<Me>(m);
        nodes += perft_from<Me ^ 1>(depth - 1);
        undo_move<Me>(m);
    });
    return nodes;
}

template <int Me>
void divide(int depth) {
    u64 total = 0;
    for_each_move<Me>([&](Move m) {
        u64 count = 1;
        if (depth > 1) {
            make_move<Me>(m);
            count = perft_from<Me ^ 1>(depth - 1);
            undo_move<Me>(m);
        }
        char text[8];
        move_to_text(m, text);
        std::printf("%s: %llu\n", text, static_cast<unsigned long long>(count));
        total += count;
    });
    std::printf("Nodes searched: %llu\n", static_cast<unsigned long long>(total));
    std::fflush(stdout);
}

}  // namespace

u64 perft(int depth) {
    if (depth <= 0) return 1;
    return for_side_to_move([&]<int Me>() { return perft_from<Me>(depth); });
}

void perft_divide(int depth) {
    if (depth <= 0) depth = 1;
    for_side_to_move([&]<int Me>() { divide<Me>(depth); });
}
