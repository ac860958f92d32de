#include "engine/startup.h"

#include "board/geometry.h"
#include "parallel/hash_mapping.h"
#include "parallel/shared_block.h"

void init_tables() {
    map_shared_block();
    init_geometry();
    fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
    map_hash();
}
