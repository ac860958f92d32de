// The shared block: parallel-search control, the 64 split points, the
// material table, the sliding-attack table and the PV hash, at fixed offsets.
// Every engine process maps the same bytes; no pointer is ever stored in it.
#pragma once

#include <cstddef>

#include "board/geometry.h"
#include "eval/material.h"
#include "parallel/split_types.h"
#include "search/tt_entry.h"

struct SharedBlock {
    u64 nodes;              // nodes of all processes in the current search
    u64 active_split_mask;  // bit i: split point i active
    u64 busy_mask;          // bit p: process p searching
    u64 stop_mask;          // bit p: process p must abandon its split-point move
    u64 cutoff_mask;        // bit i: a child's result at split point i reached beta
    i64 hash_entries;
    i32 process_count;
    u8 reserved[12];
    SplitPoint split_points[64];
    MaterialEntry material_table[MaterialKeys];
    Bitboard slider_table[SliderEntries];
    PvHashEntry pv_hash[PvHashEntries];
};
static_assert(offsetof(SharedBlock, hash_entries) == 40);
static_assert(offsetof(SharedBlock, process_count) == 48);
static_assert(offsetof(SharedBlock, split_points) == 64);
static_assert(offsetof(SharedBlock, material_table) == 148544);
static_assert(offsetof(SharedBlock, slider_table) == 7706816);
static_assert(offsetof(SharedBlock, pv_hash) == 8568000);
static_assert(sizeof(SharedBlock) == 33733824);

extern SharedBlock* shared;

// Creates (or, later, opens) the block and points the process's tables into it.
void map_shared_block();
