// The shared block: parallel-search control, the 64 split points, the
// material table, the sliding-attack table and the PV hash, at fixed offsets,
// and after them the common section (parallel/shared_settings.h): the
// settings every process must hold alike, the table-hit counter and the
// processes' reports. Every engine process maps the same bytes; no pointer is
// ever stored in it.
#pragma once

#include <cstddef>
#include <type_traits>

#include "board/geometry.h"
#include "eval/material.h"
#include "parallel/shared_settings.h"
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
    // go nodes N for every process (0 = none): each ends its part of the
    // search once the shared node count reaches it. Written by the parent
    // when a search starts.
    u32 node_limit;
    // bit p: child p takes no part in the searches (not started yet, lost, or
    // started again and still building its tables); set by the parent, cleared
    // by the child when it enters its loop. Children never wait for one.
    u64 missing_mask;
    SplitPoint split_points[64];
    MaterialEntry material_table[MaterialKeys];
    Bitboard slider_table[SliderEntries];
    PvHashEntry pv_hash[PvHashEntries];
    CommonSection common;
};
static_assert(offsetof(SharedBlock, hash_entries) == 40);
static_assert(offsetof(SharedBlock, process_count) == 48);
static_assert(offsetof(SharedBlock, split_points) == 64);
static_assert(offsetof(SharedBlock, material_table) == 148544);
static_assert(offsetof(SharedBlock, slider_table) == 7706816);
static_assert(offsetof(SharedBlock, pv_hash) == 8568000);
static_assert(offsetof(SharedBlock, common) == 33733824);
static_assert(sizeof(SharedBlock) == 33766592);
static_assert(offsetof(SharedBlock, nodes) == 0 && offsetof(SharedBlock, active_split_mask) == 8);
static_assert(offsetof(SharedBlock, busy_mask) == 16 && offsetof(SharedBlock, stop_mask) == 24);
static_assert(offsetof(SharedBlock, cutoff_mask) == 32 && offsetof(SharedBlock, node_limit) == 52);
static_assert(offsetof(SharedBlock, missing_mask) == 56);
static_assert(std::is_trivially_copyable_v<SharedBlock> &&
              std::is_trivially_destructible_v<SharedBlock>);

// The bit of process p (0 = the parent) in the busy, stop and missing masks.
constexpr u64 process_bit(int p) {
    return u64(1) << p;
}

extern SharedBlock* shared;
// True while both tables live in named objects that child processes can open.
// A parent that could not create them runs with private memory, alone.
extern bool shared_objects_named;
// True when the shared block itself is the named object.
bool shared_block_named();

// Writes the name of one of this engine's objects ("VARD_SHARED_<pid>" with
// base "VARD_SHARED") for the parent_pid of this process.
void shared_object_name(char* out, int size, const char* base);

// The parent creates the block "VARD_SHARED_<its pid>" (after removing the
// objects of engines that no longer run) and arranges that its objects are
// removed when it ends; a child opens its parent's block and exits when it
// cannot. Points the process's material table and PV hash into the block.
void map_shared_block();

// A parent whose block is private (there was no room for the named one at
// start) makes the named block now and moves everything into it; true when
// the block is named. A failure is reported with its reason. Called while
// no child runs: before the children of a restart are started.
bool share_shared_block();

// The parent's named block moves to huge pages in the background; called
// once the tables in it are built. Does nothing in a child or for a private
// block.
void move_shared_block_to_huge_pages();
