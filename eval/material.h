// The material table: everything the evaluation knows about the material
// balance alone, computed once for every material key and read with one
// 8-byte load. It lives in the shared block so that it is built once for all
// engine processes.
#pragma once

#include <cstddef>

#include "board/types.h"

constexpr int FlagPawnsBishopWhite = 1;
constexpr int FlagPawnsBishopBlack = 2;
constexpr int FlagSpecialWhite = 4;
constexpr int FlagSpecialBlack = 8;

struct MaterialEntry {
    i16 value;   // centipawns, White's point of view
    u8 phase;    // 0..128, 128 = opening
    u8 flags;    // Flag* bits above
    u8 mul[2];   // final scale in 32nds when White / Black leads
    u8 pieces[2];  // queens, rooks, bishops and knights of each side
};
static_assert(sizeof(MaterialEntry) == 8);
static_assert(offsetof(MaterialEntry, phase) == 2 && offsetof(MaterialEntry, flags) == 3);
static_assert(offsetof(MaterialEntry, mul) == 4 && offsetof(MaterialEntry, pieces) == 6);

// Points into this process's view of the shared block.
extern MaterialEntry* material_table;

void compute_material_entry(int key, MaterialEntry& entry);
// Clears the table and computes all entries (done by the owning process only).
void init_material_table();
