// Byte layouts of the two transposition tables. Every engine process maps the
// same memory, so the layouts are fixed to the byte.
#pragma once

#include <cstddef>

#include "board/types.h"

// Main table entry: two bounds, each with its own depth, and one move.
struct HashEntry {
    u32 key;  // low 32 bits of the position key; the high bits chose the bucket
    u16 date;
    u16 move;
    i16 low;   // lower bound, meaningful when low_depth > 0
    i16 high;  // upper bound, meaningful when high_depth > 0
    u16 reserved;
    u8 low_depth;
    u8 high_depth;
};
static_assert(sizeof(HashEntry) == 16);
static_assert(offsetof(HashEntry, date) == 4 && offsetof(HashEntry, move) == 6);
static_assert(offsetof(HashEntry, low) == 8 && offsetof(HashEntry, high) == 10);
static_assert(offsetof(HashEntry, reserved) == 12 && offsetof(HashEntry, low_depth) == 14);
static_assert(offsetof(HashEntry, high_depth) == 15);

// PV table entry: exact scores of open-window nodes.
struct PvHashEntry {
    u32 key;
    u16 date;
    u16 move;
    i16 value;
    i16 ex_value;  // singular-test bound, meaningful when ex_depth > 0
    u8 depth;
    u8 ex_depth;
    u8 reserved[2];
    i32 knodes;  // nodes below this node in units of 1024, summed over stores
    i32 ply50;   // ply50 of the position at store time
};
static_assert(sizeof(PvHashEntry) == 24);
static_assert(offsetof(PvHashEntry, date) == 4 && offsetof(PvHashEntry, move) == 6);
static_assert(offsetof(PvHashEntry, value) == 8 && offsetof(PvHashEntry, ex_value) == 10);
static_assert(offsetof(PvHashEntry, depth) == 12 && offsetof(PvHashEntry, ex_depth) == 13);
static_assert(offsetof(PvHashEntry, knodes) == 16 && offsetof(PvHashEntry, ply50) == 20);

constexpr int PvHashEntries = 1 << 20;
