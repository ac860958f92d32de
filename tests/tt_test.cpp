// Transposition tables: bound updates, move keeping, replacement, ageing and
// the PV table. Entries are planted directly in a small table and the stores
// run for the position whose key is placed in cur->key.
#include "search/tt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "parallel/hash_mapping.h"
#include "tests/support.h"

namespace {

// A key whose bucket starts at entry `bucket` (a multiple of four, below
// 65536 so it is valid in both tables) and whose stored half is `lock`.
constexpr u64 key_of(u64 bucket, u32 lock) {
    return (bucket << 32) | lock;
}

constexpr u16 OldMove = 0x0111;
constexpr u16 NewMove = 0x0222;
constexpr u16 Now = 5;   // hash_date during the tests
constexpr u16 Then = 3;  // date of planted entries

class TransTable : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        saved_entries = hash_entries;
        hash_entries = 65536;
        map_hash();
    }
    static void TearDownTestSuite() {
        hash_entries = saved_entries;
        map_hash();
        clear_tables();
    }
    void SetUp() override {
        saved_key = cur->key;
        saved_ply50 = cur->ply50;
        clear_tables();
        hash_date = Now;
    }
    void TearDown() override {
        cur->key = saved_key;
        cur->ply50 = saved_ply50;
    }

    // Writes an entry for `key` into slot `slot` of its bucket.
    static HashEntry* plant(u64 key, int slot, HashEntry e) {
        e.key = u32(key);
        HashEntry* at = hash_bucket(key) + slot;
        *at = e;
        return at;
    }
    static PvHashEntry* plant_pv(u64 key, int slot, PvHashEntry e) {
        e.key = u32(key);
        PvHashEntry* at = pv_bucket(key) + slot;
        *at = e;
        return at;
    }

    static inline u64 saved_entries;
    u64 saved_key = 0;
    u8 saved_ply50 = 0;
};

// Field order of HashEntry: key, date, move, low, high, reserved, low_depth,
// high_depth.
HashEntry entry(u16 move, i16 low, u8 low_depth, i16 high, u8 high_depth) {
    return HashEntry{0, Then, move, low, high, 0, low_depth, high_depth};
}

TEST_F(TransTable, MapHashSizesAndZeroesTheTable) {
    EXPECT_EQ(hash_mask, 65532u);
    hash_table[hash_entries - 1].key = 77;
    map_hash();
    EXPECT_EQ(hash_table[hash_entries - 1].key, 0u);
    // The last bucket ends exactly at the end of the table.
    EXPECT_EQ(hash_bucket(~u64(0)), hash_table + hash_entries - 4);
    EXPECT_EQ(pv_bucket(~u64(0)), pv_hash + PvHashEntries - 4);
}

TEST_F(TransTable, ProbesFindAnySlotAndLeaveTheDate) {
    const u64 key = key_of(400, 0xABCD1234);
    EXPECT_EQ(probe_hash(key), nullptr);
    EXPECT_EQ(probe_pv(key), nullptr);
    HashEntry* e = plant(key, 3, entry(OldMove, 1, 2, 3, 4));
    PvHashEntry* p = plant_pv(key, 2, PvHashEntry{0, Then, OldMove, 9, 0, 4, 0, {}, 0, 0});
    EXPECT_EQ(probe_hash(key), e);
    EXPECT_EQ(probe_pv(key), p);
    EXPECT_EQ(e->date, Then);
    EXPECT_EQ(p->date, Then);
    // Same lock in another bucket, or same bucket with another lock: no hit.
    EXPECT_EQ(probe_hash(key_of(404, 0xABCD1234)), nullptr);
    EXPECT_EQ(probe_hash(key_of(400, 0xABCD1235)), nullptr);
}

// An upper bound never changes the move or the depth of the lower bound.
TEST_F(TransTable, StoreUpperOnAMatchingEntry) {
    struct Case {
        const char* name;
        i16 low;
        u8 low_depth;
        i16 high;
        u8 high_depth;
        int value, depth;
        i16 want_low, want_high;
        u8 want_high_depth;
    };
    const Case cases[] = {
        {"below a deeper lower bound", 50, 10, 60, 4, 20, 8, 50, 60, 4},
        {"below an equally deep lower bound", 50, 8, 60, 4, 20, 8, 50, 60, 4},
        {"below a shallower lower bound", 50, 6, 60, 4, 20, 8, 20, 20, 8},
        {"tighter at equal depth", 0, 0, 30, 8, 20, 8, 0, 20, 8},
        {"equal at equal depth", 0, 0, 30, 8, 30, 8, 0, 30, 8},
        {"looser at equal depth", 0, 0, 30, 8, 40, 8, 0, 30, 8},
        {"shallower", 0, 0, 30, 8, 10, 6, 0, 30, 8},
        {"deeper and looser", 0, 0, 30, 8, 40, 10, 0, 40, 10},
        {"above the lower bound", 10, 12, 30, 8, 20, 10, 10, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_tables();
        hash_date = Now;
        cur->key = key_of(1000, 0x5555AAAA);
        HashEntry* e = plant(cur->key, 2, entry(OldMove, c.low, c.low_depth, c.high, c.high_depth));
        store_upper(c.value, c.depth);
        EXPECT_EQ(e->date, Now);
        EXPECT_EQ(e->move, OldMove);
        EXPECT_EQ(e->low, c.want_low);
        EXPECT_EQ(e->low_depth, c.low_depth);
        EXPECT_EQ(e->high, c.want_high);
        EXPECT_EQ(e->high_depth, c.want_high_depth);
        EXPECT_EQ(hash_bucket(cur->key)[0].key, 0u) << "a victim was claimed despite the match";
    }
}

// A lower bound never changes the depth of the upper bound.
TEST_F(TransTable, StoreLowerOnAMatchingEntry) {
    struct Case {
        const char* name;
        u16 move;
        i16 low;
        u8 low_depth;
        i16 high;
        u8 high_depth;
        int new_move, value, depth;
        u16 want_move;
        i16 want_low;
        u8 want_low_depth;
        i16 want_high;
    };
    const Case cases[] = {
        {"deeper, with a move", OldMove, 10, 4, 100, 8, NewMove, 20, 6, NewMove, 20, 6, 100},
        {"deeper, without a move", OldMove, 10, 4, 100, 8, 0, 20, 6, OldMove, 20, 6, 100},
        {"equal depth and value", OldMove, 20, 6, 100, 8, NewMove, 20, 6, OldMove, 20, 6, 100},
        {"equal depth and value, no move yet", 0, 20, 6, 100, 8, NewMove, 20, 6, NewMove, 20, 6,
         100},
        {"equal depth, higher value", OldMove, 20, 6, 100, 8, NewMove, 30, 6, NewMove, 30, 6, 100},
        {"equal depth, lower value", OldMove, 20, 6, 100, 8, NewMove, 10, 6, OldMove, 20, 6, 100},
        {"shallower", OldMove, 20, 6, 100, 8, NewMove, 50, 4, OldMove, 20, 6, 100},
        {"shallower, no move yet", 0, 20, 6, 100, 8, NewMove, 50, 4, NewMove, 20, 6, 100},
        {"above a deeper upper bound", OldMove, 0, 0, 10, 12, NewMove, 30, 8, NewMove, 0, 0, 10},
        {"above an equally deep upper bound", OldMove, 0, 0, 10, 8, NewMove, 30, 8, NewMove, 0, 0,
         10},
        {"above a shallower upper bound", OldMove, 0, 0, 10, 4, NewMove, 30, 8, NewMove, 30, 8, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_tables();
        hash_date = Now;
        cur->key = key_of(2000, 0x12345678);
        HashEntry* e = plant(cur->key, 1, entry(c.move, c.low, c.low_depth, c.high, c.high_depth));
        store_lower(c.new_move, c.value, c.depth);
        EXPECT_EQ(e->date, Now);
        EXPECT_EQ(e->move, c.want_move);
        EXPECT_EQ(e->low, c.want_low);
        EXPECT_EQ(e->low_depth, c.want_low_depth);
        EXPECT_EQ(e->high, c.want_high);
        EXPECT_EQ(e->high_depth, c.high_depth);
        EXPECT_EQ(hash_bucket(cur->key)[0].key, 0u) << "a victim was claimed despite the match";
    }
}

// A new entry carries only the bound that was stored; every field of the
// victim is rewritten, including the reserved word.
TEST_F(TransTable, NewEntriesDoNotInventTheOtherBound) {
    const HashEntry junk{0, 1, OldMove, -7, 99, 0xBEEF, 30, 40};
    for (int lower = 0; lower < 2; ++lower) {
        SCOPED_TRACE(lower ? "store_lower" : "store_upper");
        clear_tables();
        hash_date = Now;
        cur->key = key_of(3000, 0xCAFE0001);
        for (int i = 0; i < 4; ++i) plant(key_of(3000, 0xF0 + i), i, junk);
        if (lower)
            store_lower(NewMove, -25, 9);
        else
            store_upper(-25, 9);
        const HashEntry& e = hash_bucket(cur->key)[0];
        EXPECT_EQ(e.key, 0xCAFE0001u);
        EXPECT_EQ(e.date, Now);
        EXPECT_EQ(e.reserved, 0);
        EXPECT_EQ(e.move, lower ? NewMove : 0);
        EXPECT_EQ(e.low, lower ? -25 : 0);
        EXPECT_EQ(e.low_depth, lower ? 9 : 0);
        EXPECT_EQ(e.high, lower ? 0 : -25);
        EXPECT_EQ(e.high_depth, lower ? 0 : 9);
    }
}

// An exact score is stored as both bounds; the order of the two stores must
// not matter, whatever the entry held before.
TEST_F(TransTable, ExactScoreIndependentOfStoreOrder) {
    const u64 key = key_of(3100, 0x77777777);
    const HashEntry before[] = {
        {},  // no entry: the bucket is empty
        entry(OldMove, 50, 4, 60, 4),
        entry(OldMove, 50, 10, 60, 4),
        entry(0, -40, 2, -30, 12),
    };
    for (const HashEntry& b : before) {
        HashEntry result[2];
        for (int order = 0; order < 2; ++order) {
            clear_tables();
            hash_date = Now;
            cur->key = key;
            if (b.date) plant(key, 0, b);
            if (order == 0) {
                store_upper(20, 8);
                store_lower(NewMove, 20, 8);
            } else {
                store_lower(NewMove, 20, 8);
                store_upper(20, 8);
            }
            result[order] = *probe_hash(key);
        }
        EXPECT_EQ(std::memcmp(&result[0], &result[1], sizeof(HashEntry)), 0)
            << "entry before: low " << b.low << "/" << int(b.low_depth) << " high " << b.high << "/"
            << int(b.high_depth);
    }
}

// Worth = deeper depth + 8 * date; the least worthy entry is replaced, the
// earlier one on a tie. Checked for the main table (both depths) and for the
// PV table (one depth, the deeper of the two listed).
TEST_F(TransTable, VictimChoice) {
    struct Case {
        const char* name;
        u8 low_depth[4];
        u8 high_depth[4];
        u16 date[4];
        int victim;
    };
    const Case cases[] = {
        {"oldest of equal depths", {8, 8, 8, 8}, {0, 0, 0, 0}, {5, 3, 4, 3}, 1},
        {"all equal: the first", {8, 8, 8, 8}, {8, 8, 8, 8}, {5, 5, 5, 5}, 0},
        {"shallowest of one date", {8, 6, 2, 9}, {0, 7, 0, 0}, {4, 4, 4, 4}, 2},
        {"depth 20 loses to depth 0 three dates newer", {0, 30, 20, 40}, {0}, {13, 13, 10, 13}, 2},
        {"depth 20 beats depth 0 two dates newer", {0, 30, 20, 40}, {0}, {12, 13, 10, 13}, 0},
        {"the deeper bound counts", {2, 10, 30, 30}, {12, 0, 0, 0}, {4, 4, 4, 4}, 1},
        {"empty slot last", {8, 8, 8, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_tables();
        hash_date = 20;
        const u64 bucket = 4000;
        for (int i = 0; i < 4; ++i) {
            const u8 depth = std::max(c.low_depth[i], c.high_depth[i]);
            HashEntry e = entry(OldMove, 1, c.low_depth[i], 2, c.high_depth[i]);
            e.date = c.date[i];
            plant(key_of(bucket, 0x100 + i), i, e);
            plant_pv(key_of(bucket, 0x100 + i), i,
                     PvHashEntry{0, c.date[i], OldMove, 1, 0, depth, 0, {}, 0, 0});
        }
        cur->key = key_of(bucket, 0x900);
        store_upper(5, 4);
        store_pv(NewMove, 5, 4, 0, 0, 1);
        for (int i = 0; i < 4; ++i) {
            const u32 want = i == c.victim ? 0x900u : 0x100u + i;
            EXPECT_EQ(hash_bucket(cur->key)[i].key, want) << "main table slot " << i;
            EXPECT_EQ(pv_bucket(cur->key)[i].key, want) << "PV table slot " << i;
        }
    }
}

// Setups wrap the date past 32768: from a fresh game's first position (date
// 2), the 32767th further setup wraps to 2 and ages every entry to date 1.
TEST_F(TransTable, DateWrapAgesEveryEntry) {
    HashEntry* e = plant(key_of(5000, 0x4242), 1, entry(OldMove, 1, 2, 3, 4));
    PvHashEntry* p = plant_pv(key_of(5000, 0x4242), 3, PvHashEntry{});
    hash_date = 2;
    for (int i = 1; i < 32767; ++i) {
        advance_date_for_setup();
        e->date = hash_date;
        p->date = hash_date;
    }
    ASSERT_EQ(hash_date, 32768);
    EXPECT_EQ(e->date, 32768);
    advance_date_for_setup();
    EXPECT_EQ(hash_date, 2);
    EXPECT_EQ(e->date, 1);
    EXPECT_EQ(p->date, 1);
    EXPECT_EQ(hash_table[0].date, 1);
    EXPECT_EQ(pv_hash[PvHashEntries - 1].date, 1);
    // Everything stored after the wrap is newer than everything before it.
    cur->key = key_of(5000, 0x4243);
    store_lower(NewMove, 0, 2);
    EXPECT_EQ(probe_hash(cur->key)->date, 2);
}

TEST_F(TransTable, StorePvNewEntryWritesEveryField) {
    const u64 key = key_of(6000, 0xD00D);
    for (int i = 0; i < 4; ++i)
        plant_pv(key_of(6000, 0x10 + i), i,
                 PvHashEntry{0, u16(2 + (i == 2 ? 0 : 1)), OldMove, 7, 7, 7, 7, {}, 999, 3});
    cur->key = key;
    cur->ply50 = 37;
    store_pv(NewMove, -120, 14, -150, 10, 42);
    const PvHashEntry* p = probe_pv(key);
    ASSERT_EQ(p, pv_bucket(key) + 2);
    EXPECT_EQ(p->date, Now);
    EXPECT_EQ(p->move, NewMove);
    EXPECT_EQ(p->value, -120);
    EXPECT_EQ(p->depth, 14);
    EXPECT_EQ(p->ex_value, -150);
    EXPECT_EQ(p->ex_depth, 10);
    EXPECT_EQ(p->knodes, 42);
    EXPECT_EQ(p->ply50, 37);
}

TEST_F(TransTable, StorePvOnAMatchingEntry) {
    struct Case {
        const char* name;
        int depth, ex_value, ex_depth;
        i16 want_value;
        u8 want_depth;
        u16 want_move;
        i16 want_ex_value;
        u8 want_ex_depth;
        i32 want_ply50;
    };
    // Stored: value 50 at depth 10, move OldMove, ex pair 30/8, 100 knodes,
    // ply50 5. Every store gives value 70, NewMove, 7 knodes at ply50 40.
    const Case cases[] = {
        {"shallower: only knodes and date", 8, 10, 6, 50, 10, OldMove, 30, 8, 5},
        {"equal depth replaces", 10, 10, 6, 70, 10, NewMove, 10, 6, 40},
        {"deeper replaces", 12, 10, 6, 70, 12, NewMove, 10, 6, 40},
        {"no singular test keeps the old pair", 12, -5, 0, 70, 12, NewMove, 30, 8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_tables();
        hash_date = Now;
        cur->key = key_of(7000, 0xFEED);
        cur->ply50 = 40;
        PvHashEntry* p =
            plant_pv(cur->key, 1, PvHashEntry{0, Then, OldMove, 50, 30, 10, 8, {}, 100, 5});
        store_pv(NewMove, 70, c.depth, c.ex_value, c.ex_depth, 7);
        EXPECT_EQ(p->date, Now);
        EXPECT_EQ(p->knodes, 107);
        EXPECT_EQ(p->value, c.want_value);
        EXPECT_EQ(p->depth, c.want_depth);
        EXPECT_EQ(p->move, c.want_move);
        EXPECT_EQ(p->ex_value, c.want_ex_value);
        EXPECT_EQ(p->ex_depth, c.want_ex_depth);
        EXPECT_EQ(p->ply50, c.want_ply50);
        EXPECT_EQ(pv_bucket(cur->key)[0].key, 0u) << "a victim was claimed despite the match";
    }
}

}  // namespace
