// Start-up: maps the shared block and builds every table in the engine's
// fixed order: geometry and keys, the sliding-attack table, the king-and-pawn
// bitbase, the evaluation tables, the material table, the main hash table,
// then the pawn hash.
#include "engine/startup.h"

#include "board/geometry.h"
#include "eval/eval.h"
#include "eval/kpk.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/weights.h"
#include "parallel/hash_mapping.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"

void init_tables() {
    has_popcnt = platform::cpu_has_popcnt();
    map_shared_block();
    init_geometry();
    fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
    init_kpk();
    init_pst();
    init_eval_weights();
    init_material_table();
    map_hash();
    init_pawn_hash();
}
