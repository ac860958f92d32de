// The process-global position: board, state stack, key history, counters.
#include "board/types.h"

Board board;
PlyState state_stack[StackSize];
PlyState* cur = state_stack;
u64 key_history[KeyHistorySize];
i32 key_count;
u64 node_count;

// Mixed-radix digit weights of the material key: radix 3 for queens, rooks
// and knights, 2 for each bishop colour, 9 for pawns. Kings weigh nothing.
const i32 material_weight[16] = {0,    0,    11664, 104976, 1296, 3888, 81, 162,
                                 324,  648,  9,     27,     1,    3,    0,  0};

namespace {

// A king or rook leaving its home square, or a rook captured there, loses
// the rights it carries; every other square keeps them all.
constexpr std::array<i8, 64> castle_masks() {
    std::array<i8, 64> mask{};
    mask.fill(-1);
    for (const Castling& c : {ShortCastling<White>, LongCastling<White>, ShortCastling<Black>,
                              LongCastling<Black>}) {
        mask[c.king_from] = i8(mask[c.king_from] & ~c.right);
        mask[c.rook_from] = i8(mask[c.rook_from] & ~c.right);
    }
    return mask;
}

}  // namespace

constexpr std::array<i8, 64> castle_mask = castle_masks();
static_assert(castle_mask[A1] == i8(0xFB) && castle_mask[E1] == i8(0xFA) &&
              castle_mask[H1] == i8(0xFE) && castle_mask[A8] == i8(0xF7) &&
              castle_mask[E8] == i8(0xF5) && castle_mask[H8] == i8(0xFD) && castle_mask[D1] == -1);
