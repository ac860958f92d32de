#include "engine/startup.h"

#include "board/geometry.h"
#include "eval/eval.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"

void init_tables() {
    has_popcnt = platform::cpu_has_popcnt();
    map_shared_block();
    init_geometry();
    fill_slider_table(shared->slider_table);
    set_slider_pointers(shared->slider_table);
}
