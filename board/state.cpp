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
const i32 material_weight[16] = {0,   0,   11664, 104976, 1296, 3888, 81, 162,
                                 324, 648, 9,     27,     1,    3,    0,  0};
