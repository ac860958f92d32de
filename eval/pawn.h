// Pawn structure and the pawn hash. Everything that depends only on the pawns
// and the two kings is computed once per pawn key and cached.
#pragma once

#include <cstddef>

#include "board/types.h"
#include "eval/score.h"

struct PawnEntry {
    u64 key;
    i16 shelter[2];      // king danger from shelter and storm, [0] White king
    u8 passer_files[2];  // bit f: that side has a passed pawn on file f
    u8 draw[2];          // draw factor in 64ths, used when that side leads
    Score score;         // pawn structure, White's point of view
    u8 reserved[4];
};
static_assert(sizeof(PawnEntry) == 24);
static_assert(offsetof(PawnEntry, shelter) == 8 && offsetof(PawnEntry, passer_files) == 12);
static_assert(offsetof(PawnEntry, draw) == 14 && offsetof(PawnEntry, score) == 16);

constexpr int PawnHashEntries = 1 << 20;
extern PawnEntry* pawn_hash;  // process-private, zero at start

// Allocates the process's pawn hash (start-up). The memory comes zeroed; a
// real pawn key hashes both kings, so an untouched slot passing for a hit
// would take a key of exactly zero.
void init_pawn_hash();

// The slot a pawn key lives in: always replace, so one slot per index.
inline PawnEntry* pawn_slot(u64 pawn_key) {
    return pawn_hash + (pawn_key & (PawnHashEntries - 1));
}
// compute_pawn_entry(entry), in eval/bitcount_builds.h, fills an entry for the current
// board; it reads cur->patt, so the pawn attacks must be computed first.
