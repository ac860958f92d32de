// Creation of the shared block. For a single engine process the block is
// ordinary zero-filled memory laid out exactly as the shared mapping will be.
#include "parallel/shared_block.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "search/tt.h"

SharedBlock* shared;

void map_shared_block() {
    shared = static_cast<SharedBlock*>(platform::map_private_zeroed(sizeof(SharedBlock)));
    if (!shared) {
        std::printf("info string cannot allocate the shared block\n");
        std::exit(1);
    }
    material_table = shared->material_table;
    pv_hash = shared->pv_hash;
}
