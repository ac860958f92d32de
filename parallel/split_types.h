// Byte layouts of the split-point records in the shared block. A split point
// carries a node's window, its remaining moves and the position itself, so a
// child process can rebuild the node in its own address space.
#pragma once

#include <cstddef>
#include <type_traits>

#include "board/types.h"

struct SplitMove {
    u16 move;
    u8 reduced_depth;  // the depth the move is first searched with
    u8 full_depth;     // its depth without reduction
    u8 stage;          // the move picker's stage when the move was handed over
    u8 ext;            // extension given to the move
    u8 owner;          // process index of the searcher
    u8 status;         // bit 1 claimed, bit 2 done
};
static_assert(sizeof(SplitMove) == 8);

struct SavedPosition {
    u64 key;
    u64 pawn_key;
    u16 move;
    u8 turn;
    u8 castle_flags;
    u8 ply50;
    u8 ep_square;
    u8 piece;
    u8 capture;
    u8 square[64];
    i32 pst;
    i32 material;
    u64 keys[100];       // key history, newest first, ply50 + 1 keys
    u16 killers[16][2];  // killers of the 16 records above the node
    i32 key_count;
    u32 hash_date;
    // The evaluation of the record below the node (the position before the
    // move into it): the node's own evaluation learns the positional gain
    // of that move from it, in a child as in the parent.
    i16 below_score;
    u8 unused[6];
};
static_assert(sizeof(SavedPosition) == 976);
static_assert(offsetof(SavedPosition, move) == 16 && offsetof(SavedPosition, turn) == 18);
static_assert(offsetof(SavedPosition, capture) == 23 && offsetof(SavedPosition, square) == 24);
static_assert(offsetof(SavedPosition, pst) == 88 && offsetof(SavedPosition, material) == 92);
static_assert(offsetof(SavedPosition, keys) == 96 && offsetof(SavedPosition, killers) == 896);
static_assert(offsetof(SavedPosition, key_count) == 960);
static_assert(offsetof(SavedPosition, hash_date) == 964);
static_assert(offsetof(SavedPosition, below_score) == 968);

struct SplitPoint {
    i32 lock;  // spin lock: 0 free, 1 held
    i32 reserved;
    i32 active;
    i32 cutoff;
    i32 pv;
    i32 move_count;
    i32 current;
    i32 depth;
    i32 alpha;
    i32 beta;
    i32 singular;
    u32 joined;
    i32 best_move;
    i32 ply;
    SplitMove moves[129];
    alignas(16) u8 jump_state[256];  // the parent's saved context; only it reads it
    SavedPosition position;
};
static_assert(sizeof(SplitPoint) == 2320);
static_assert(offsetof(SplitPoint, joined) == 44 && offsetof(SplitPoint, ply) == 52);
static_assert(offsetof(SplitPoint, moves) == 56 && offsetof(SplitPoint, jump_state) == 1088);
static_assert(offsetof(SplitPoint, position) == 1344);
static_assert(std::is_trivially_copyable_v<SplitPoint>);
