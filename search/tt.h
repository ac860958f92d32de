// The two transposition tables. The main table holds bounds with their own
// depths and a move; the PV table holds exact scores of open-window nodes.
// Both are shared by every engine process and read and written without
// locks: a move read from them is always validated before it is played.
#pragma once

#include "board/types.h"
#include "search/tt_entry.h"

extern HashEntry* hash_table;
extern u64 hash_entries;  // a power of two, at least 65536
extern u64 hash_mask;     // hash_entries - 4: index of the last bucket's first entry
extern PvHashEntry* pv_hash;
extern u16 hash_date;
// Set by every store of this process and when a search starts (the children
// store only during the parent's searches); cleared when the tables are
// cleared. Tables that nothing has written since need no clearing.
extern bool tables_written;

inline HashEntry* hash_bucket(u64 key) {
    return hash_table + ((key >> 32) & hash_mask);
}
inline PvHashEntry* pv_bucket(u64 key) {
    return pv_hash + ((key >> 32) & 0xFFFFC);
}

// The entry of the bucket that holds the position with this key, or null.
// The date is not refreshed here: each search decides whether a hit counts
// as a use of the entry.
inline HashEntry* probe_hash(u64 key) {
    HashEntry* e = hash_bucket(key);
    const u32 lock = u32(key);
    for (int i = 0; i < 4; ++i)
        if (e[i].key == lock) return e + i;
    return nullptr;
}
inline PvHashEntry* probe_pv(u64 key) {
    PvHashEntry* e = pv_bucket(key);
    const u32 lock = u32(key);
    for (int i = 0; i < 4; ++i)
        if (e[i].key == lock) return e + i;
    return nullptr;
}
// Non-temporal prefetch of a position's bucket (64 bytes, one cache line),
// issued when a move is made so that the child's probe finds it in cache.
inline void prefetch_hash(u64 key) {
    __builtin_prefetch(hash_bucket(key), 0, 0);
}

// The move both tables hold for the current position: the main table's, or
// the PV table's when it is deeper or the main table has none (on equal
// depth the main table's). Only the first entry with the key in each bucket
// is read, and its date is refreshed: the line it is part of is in use.
// 0 when neither has a move. Not validated: the caller tests it.
Move table_move();

// Records for the current position (cur->key).
void store_upper(int value, int depth);
void store_lower(int move, int value, int depth);
void store_pv(int move, int value, int depth, int ex_value, int ex_depth, int knodes);

// How full the main table is, in per mille: of its first 1000 entries, those
// that the search in hand wrote or used (their date is hash_date).
int hash_full();

// Zeroes both tables and sets hash_date to 1.
void clear_tables();
// A new position was set up: advance the date; past 32768 it wraps to 2 and
// every stored entry is aged to date 1.
void advance_date_for_setup();
