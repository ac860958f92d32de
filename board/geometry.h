// Square geometry, the magic sliding-attack lookups, the capture-ordering
// table and the Zobrist keys. Everything is built once at start-up; every
// attack question at search time is a single load, or an index (one bit
// extraction, or one multiply and shift) and a load.
#pragma once

#include "board/bitboard.h"
#include "board/types.h"

extern Bitboard KnightAtt[64];
extern Bitboard KingAtt[64];
extern Bitboard PAtt[2][64];
extern Bitboard BMask[64];
extern Bitboard RMask[64];
extern Bitboard QMask[64];
extern Bitboard Box5[64];
extern Bitboard KnightNear[64];
extern Bitboard Ahead1[2][64];
extern Bitboard FileAhead[2][64];
extern Bitboard SpanAdj[2][64];
extern Bitboard Cone[2][64];
extern Bitboard Between[64][64];
extern Bitboard Line[64][64];

extern const Bitboard FileMask[8];
extern const Bitboard RankMask[8];
extern Bitboard FilesEast[8];
extern Bitboard FilesWest[8];
extern Bitboard RanksAbove[8];
extern Bitboard RanksBelow[8];
extern Bitboard AdjFiles[8];

// The squares on the ranks strictly ahead of / behind rank r, seen from Me.
template <int Me>
inline Bitboard ranks_ahead(int r) {
    return Me == White ? RanksAbove[r] : RanksBelow[r];
}
template <int Me>
inline Bitboard ranks_behind(int r) {
    return Me == White ? RanksBelow[r] : RanksAbove[r];
}

// Fancy magics: per-square slices of one shared table of SliderEntries
// entries, bishop slices first (5248 entries), then the rook slices.
constexpr int SliderEntries = 107648;
constexpr int BishopEntries = 5248;
extern Bitboard BMagicMask[64];
extern Bitboard RMagicMask[64];
extern const u8 BShift[64];
extern const u8 RShift[64];
extern int BOffset[64];
extern int ROffset[64];
extern const u64 BMagic[64];
extern const u64 RMagic[64];
extern const Bitboard* BAttPtr[64];
extern const Bitboard* RAttPtr[64];

// The index of an occupancy within a square's slice. Every slice has
// exactly 2^n entries for the n squares of its mask, so the parallel bit
// extraction of the masked occupancy is an index as good as the magic one,
// in one instruction instead of a multiply and a shift and their two table
// loads. Processors that do it in microcode (AMD's before Zen 3) take the
// magics; so does every build that may run on a processor without it.
#if defined(__BMI2__) && !defined(__znver1__) && !defined(__znver2__)
#include <immintrin.h>
inline u32 bishop_index(Square s, Bitboard occ) {
    return u32(_pext_u64(occ, BMagicMask[s]));
}
inline u32 rook_index(Square s, Bitboard occ) {
    return u32(_pext_u64(occ, RMagicMask[s]));
}
#else
inline u32 bishop_index(Square s, Bitboard occ) {
    return u32(((occ & BMagicMask[s]) * BMagic[s]) >> BShift[s]);
}
inline u32 rook_index(Square s, Bitboard occ) {
    return u32(((occ & RMagicMask[s]) * RMagic[s]) >> RShift[s]);
}
#endif

inline Bitboard bishop_attacks(Square s, Bitboard occ) {
    return BAttPtr[s][bishop_index(s, occ)];
}
inline Bitboard rook_attacks(Square s, Bitboard occ) {
    return RAttPtr[s][rook_index(s, occ)];
}
inline Bitboard queen_attacks(Square s, Bitboard occ) {
    return bishop_attacks(s, occ) | rook_attacks(s, occ);
}

// Capture order by [attacker][victim], kept as the score half of an entry
// (score_bits) with the class in its top six bits.
extern u32 MvvLva[16][16];
extern u8 LogTable[16];
extern u8 FenPiece[256];

extern u64 ZobristSide;
extern u64 ZobristEp[8];
extern u64 ZobristCastle[16];
extern u64 Zobrist[16][64];
// By right (the bit index of its castle_flags bit) and file of its rook.
extern u64 ZobristRookFile[4][8];

// Builds every per-process table of this module (not the shared slider table).
void init_geometry();
// Fills the sliding-attack table at `table` (SliderEntries entries); done once
// by the process that owns the shared block.
void fill_slider_table(Bitboard* table);
// Points the per-square slices into this process's view of the table.
void set_slider_pointers(const Bitboard* table);
