// Start-up and restart.
//
// Every process builds its own tables in the engine's fixed order: geometry
// and keys, the sliding-attack lookups, the king-and-pawn bitbase, the
// evaluation tables, the material table and the pawn hash; the main hash
// table is mapped last, once the size is known, and again by a restart that
// changes it. The tables that live in the shared block (sliding attacks, material)
// are built by the parent alone, before any child exists, and a child only
// points its own lookups into its view of them. The header of the shared
// block (table size, process count), its masks and its split points are
// written only while no child runs: before the children are started, and
// during a restart after every one of them has ended. That is why none of
// those writes needs a lock.
#include "engine/startup.h"

#include <algorithm>
#include <csetjmp>

#include "board/geometry.h"
#include "engine/session.h"
#include "eval/eval.h"
#include "eval/kpk.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/weights.h"
#include "parallel/children.h"
#include "parallel/hash_mapping.h"
#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"

int threads = 1;
int cpu_count = 1;
int pending_threads;
bool large_pages_option = true;
bool hash_realloc = true;

std::jmp_buf restart_point;

namespace {

bool restart_point_armed;

}  // namespace

ProcessCounts process_counts(int logical_cpus, bool cores_shared) {
    const int max_threads = std::clamp(logical_cpus, 1, 64);
    const int default_threads =
        cores_shared ? std::clamp(logical_cpus / 2, 1, max_threads) : max_threads;
    return {max_threads, default_threads};
}

void init_process_count() {
    cpu_count = platform::logical_cpus();
    threads = process_counts(cpu_count, platform::cpu_shares_cores()).default_threads;
}

void init_tables() {
    has_popcnt = platform::cpu_has_popcnt();
    map_shared_block();
    init_geometry();
    if (is_parent) fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
    init_kpk();
    init_pst();
    init_eval_weights();
    if (is_parent) init_material_table();
    move_shared_block_to_huge_pages();
    init_pawn_hash();
}

void finish_start_up() {
    if (is_parent) {
        shared->hash_entries = i64(hash_entries);
        shared->process_count = threads;
    } else {
        hash_entries = u64(shared->hash_entries);
        threads = shared->process_count;
    }
    if (hash_realloc) {
        map_hash(large_pages_option);
        // The table may have come out smaller than asked: the children must
        // open it at the size it has.
        if (is_parent) shared->hash_entries = i64(hash_entries);
    }
    new_game(false);
}

void arm_restart_point() {
    restart_point_armed = true;
}

void stop_for_restart() {
    // Ending the children also clears every split point and mask they may
    // have left behind (a lock held at the kill, a bit of a result half
    // posted).
    stop_children();
    if (pending_threads) threads = pending_threads;
    // A start without room for the shared objects left the engine one
    // process; a restart for several tries again (and says why it fails).
    // The table is made anew then, named.
    if (threads > 1 && !shared_objects_named() && share_shared_block() && !hash_table_named())
        hash_realloc = true;
}

void restart() {
    if (restart_point_armed) std::longjmp(restart_point, 1);
    stop_for_restart();
    finish_start_up();
}
