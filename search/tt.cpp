// Transposition-table storage, the three store operations and ageing.
//
// Replacement: when no entry of the bucket holds the position, the entry of
// least worth is overwritten. Worth is the deeper of the entry's depths plus
// eight times its date: each step of age costs an entry eight half plies of
// depth, so an old result survives a newer one only while it is that much
// deeper per step, and within one date the shallowest entry goes first. The
// absolute date is used, not its distance from hash_date, which is why the
// date wrap ages every entry to date 1.
#include "search/tt.h"

#include <algorithm>

#include "platform/platform.h"

HashEntry* hash_table;
u64 hash_entries = 1 << 20;
u64 hash_mask = (1 << 20) - 4;
PvHashEntry* pv_hash;
u16 hash_date;
bool tables_written;

namespace {

inline int worth(const HashEntry& e) {
    return std::max(e.low_depth, e.high_depth) + 8 * e.date;
}
inline int worth(const PvHashEntry& e) {
    return e.depth + 8 * e.date;
}

// The entry to overwrite: least worth, the earlier one on equal worth.
template <class Entry>
inline Entry* victim(Entry* bucket) {
    Entry* best = bucket;
    int best_worth = worth(*bucket);
    for (Entry* e = bucket + 1; e < bucket + 4; ++e) {
        int w = worth(*e);
        if (w < best_worth) {
            best = e;
            best_worth = w;
        }
    }
    return best;
}

}  // namespace

// An upper bound never touches the move: a fail-low node has no best move
// worth keeping, and the move already stored came from a better bound.
Move table_move() {
    Move move = 0;
    int depth = -1;
    if (HashEntry* e = probe_hash(cur->key)) {
        e->date = hash_date;
        if (e->move) move = e->move, depth = e->low_depth;
    }
    if (PvHashEntry* e = probe_pv(cur->key)) {
        e->date = hash_date;
        if (e->move && (!move || e->depth > depth)) move = e->move;
    }
    return move;
}

void store_upper(int value, int depth) {
    tables_written = true;
    const u32 lock = u32(cur->key);
    HashEntry* bucket = hash_bucket(cur->key);
    for (HashEntry* e = bucket; e < bucket + 4; ++e) {
        if (e->key != lock) continue;
        e->date = hash_date;
        if (depth < e->high_depth || (depth == e->high_depth && value >= e->high)) return;
        if (value < e->low) {
            // A deeper lower bound above the new upper bound wins; a
            // shallower one is pulled down so that low <= high holds.
            if (e->low_depth >= depth) return;
            e->low = i16(value);
        }
        e->high = i16(value);
        e->high_depth = u8(depth);
        return;
    }
    HashEntry* e = victim(bucket);
    *e = HashEntry{lock, hash_date, 0, 0, i16(value), 0, 0, u8(depth)};
}

// A better lower bound brings its move when one is given; a bound that is no
// better still fills in a move where the entry had none.
void store_lower(int move, int value, int depth) {
    tables_written = true;
    const u32 lock = u32(cur->key);
    HashEntry* bucket = hash_bucket(cur->key);
    for (HashEntry* e = bucket; e < bucket + 4; ++e) {
        if (e->key != lock) continue;
        e->date = hash_date;
        if (depth > e->low_depth || (depth == e->low_depth && value > e->low)) {
            if (move) e->move = u16(move);
            if (e->high < value) {
                if (e->high_depth >= depth) return;
                e->high = i16(value);
            }
            e->low = i16(value);
            e->low_depth = u8(depth);
        } else if (e->move == 0) {
            e->move = u16(move);
        }
        return;
    }
    HashEntry* e = victim(bucket);
    *e = HashEntry{lock, hash_date, u16(move), i16(value), 0, 0, u8(depth), 0};
}

// The node count accumulates over every store, whatever the depth: it
// measures the effort spent on the node, from which the root estimates how
// long searching a known position again would take.
void store_pv(int move, int value, int depth, int ex_value, int ex_depth, int knodes) {
    tables_written = true;
    const u32 lock = u32(cur->key);
    PvHashEntry* bucket = pv_bucket(cur->key);
    for (PvHashEntry* e = bucket; e < bucket + 4; ++e) {
        if (e->key != lock) continue;
        e->date = hash_date;
        e->knodes = i32(u32(e->knodes) + u32(knodes));
        if (e->depth > depth) return;
        e->value = i16(value);
        e->depth = u8(depth);
        e->move = u16(move);
        e->ply50 = cur->ply50;
        if (ex_depth) {
            e->ex_value = i16(ex_value);
            e->ex_depth = u8(ex_depth);
        }
        return;
    }
    // The reserved bytes are left as they are: nothing reads them.
    PvHashEntry* e = victim(bucket);
    e->key = lock;
    e->date = hash_date;
    e->move = u16(move);
    e->value = i16(value);
    e->ex_value = i16(ex_value);
    e->depth = u8(depth);
    e->ex_depth = u8(ex_depth);
    e->knodes = knodes;
    e->ply50 = cur->ply50;
}

// The pages are handed back to the system rather than written with zeros:
// they read as zeros again at once, and a table of many gigabytes is cleared
// in milliseconds instead of seconds, without committing its memory.
void clear_tables() {
    if (hash_table) platform::zero_memory(hash_table, hash_entries * sizeof(HashEntry));
    if (pv_hash) platform::zero_memory(pv_hash, PvHashEntries * sizeof(PvHashEntry));
    hash_date = 1;
    tables_written = false;
}

int hash_full() {
    if (!hash_table) return 0;
    const u64 n = hash_entries < 1000 ? hash_entries : 1000;
    u64 used = 0;
    for (u64 i = 0; i < n; ++i) used += hash_table[i].date == hash_date;
    return int(used * 1000 / n);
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
