// Start-up: maps the shared block and builds every table in the engine's
// fixed order: geometry and keys, the sliding-attack table, the evaluation
// tables, the material table, then the pawn hash. The tables that live in the
// shared block are built by the parent alone, before any child exists; a
// child only points its own lookups into its view of them.
#include "engine/startup.h"

#include "board/geometry.h"
#include "engine/uci.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/weights.h"
#include "parallel/hash_mapping.h"
#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"

void init_tables() {
    has_popcnt = platform::cpu_has_popcnt();
    map_shared_block();
    init_geometry();
    if (is_parent) fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
    init_pst();
    init_eval_weights();
    if (is_parent) init_material_table();
    init_pawn_hash();
    if (is_child) hash_entries = u64(shared->hash_entries);
    map_hash(large_pages_option);
}
