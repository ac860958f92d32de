// Perft walks the tree exactly as the search sees it: every node is
// evaluated (which fills the attack maps and pins the generators read), then
// the evasion generator runs when the side to move is in check, otherwise
// the capture generator over the opponent's pieces followed by the quiet
// generator, and every move passes the legality filter. The generators leave
// out the under-promotions that the search does not need, so perft adds the
// rook, bishop and knight promotions next to each generated queen promotion
// (a knight promotion the generator did produce is not counted twice), which
// makes the counts comparable with the published tables.
#include "engine/perft.h"

#include <cstdio>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/validity.h"
#include "engine/position.h"
#include "eval/eval.h"

namespace {

// Generates the node's moves into cur->moves and calls visit(move) for each
// legal one, under-promotions included.
template <int Me, class Visit>
void for_each_legal_move(Visit&& visit) {
    evaluate();
    MoveEntry* list = cur->moves;
    if (in_check<Me>()) {
        cur->mask = AllSquares;
        gen_evasions<Me>(list);
    } else {
        cur->mask = board.bb[Me ^ 1];
        gen_quiets<Me>(gen_captures<Me>(list));
    }
    for (MoveEntry* p = list; *p; ++p) {
        const Move m = entry_move(*p);
        if (!move_is_legal<Me>(m)) continue;
        visit(m);
        if ((m & 0xF000) != 0xC000) continue;
        const int base = m & 0xFFF;
        bool has_knight = false;
        for (MoveEntry* q = list; *q; ++q)
            if (entry_move(*q) == (base | 0x4000)) has_knight = true;
        visit(Move(base | 0xA000));
        visit(Move(base | (is_dark(move_to(m)) ? 0x8000 : 0x6000)));
        if (!has_knight) visit(Move(base | 0x4000));
    }
}

template <int Me>
bool generated_and_legal(int move) {
    bool found = false;
    for_each_legal_move<Me>([&](Move m) { found |= m == move; });
    return found;
}

template <int Me>
u64 perft_from(int depth) {
    u64 nodes = 0;
    if (depth == 1) {
        for_each_legal_move<Me>([&](Move) { ++nodes; });
        return nodes;
    }
    for_each_legal_move<Me>([&](Move m) {
        make_move<Me>(m);
        nodes += perft_from<Me ^ 1>(depth - 1);
        undo_move<Me>(m);
    });
    return nodes;
}

template <int Me>
void divide(int depth) {
    u64 total = 0;
    for_each_legal_move<Me>([&](Move m) {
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
    return cur->turn == White ? perft_from<White>(depth) : perft_from<Black>(depth);
}

bool is_legal_move(int move) {
    return cur->turn == White ? generated_and_legal<White>(move) : generated_and_legal<Black>(move);
}

void perft_divide(int depth) {
    if (depth <= 0) depth = 1;
    if (cur->turn == White)
        divide<White>(depth);
    else
        divide<Black>(depth);
}
