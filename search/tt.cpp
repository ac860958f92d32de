// Transposition-table storage and ageing.
#include "search/tt.h"

#include <cstring>

HashEntry* hash_table;
u64 hash_entries = 1 << 20;
u64 hash_mask = (1 << 20) - 4;
PvHashEntry* pv_hash;
u16 hash_date;

void clear_tables() {
    if (hash_table) std::memset(hash_table, 0, hash_entries * sizeof(HashEntry));
    if (pv_hash) std::memset(pv_hash, 0, PvHashEntries * sizeof(PvHashEntry));
    hash_date = 1;
}

void advance_date_for_setup() {
    hash_date = u16(hash_date + 1);
    if (hash_date > 32768) {
        hash_date = 2;
        if (hash_table)
            for (u64 i = 0; i < hash_entries; ++i) hash_table[i].date = 1;
        if (pv_hash)
            for (int i = 0; i < PvHashEntries; ++i) pv_hash[i].date = 1;
    }
}
