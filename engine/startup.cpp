#include "engine/startup.h"

#include "board/geometry.h"
#include "eval/pawn.h"
#include "parallel/shared_block.h"

void init_tables() {
    map_shared_block();
    init_geometry();
    fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
    init_pawn_hash();
}
