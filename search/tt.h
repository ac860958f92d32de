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

inline HashEntry* hash_bucket(u64 key) { return hash_table + ((key >> 32) & hash_mask); }
inline PvHashEntry* pv_bucket(u64 key) { return pv_hash + ((key >> 32) & 0xFFFFC); }

// Records for the current position (cur->key).
void store_upper(int value, int depth);
void store_lower(int move, int value, int depth);
void store_pv(int move, int value, int depth, int ex_value, int ex_depth, int knodes);

// Zeroes both tables and sets hash_date to 1.
void clear_tables();
// A new position was set up: advance the date; past 32768 it wraps to 2 and
// every stored entry is aged to date 1.
void advance_date_for_setup();
