// The shared block as a named shared-memory object.
//
// The parent creates it exclusively and owner-only; a fresh object already
// reads as zeros, so nothing is written to it here: the tables inside it are
// filled by their builders and everything else starts at zero. A child opens
// the object its parent named after itself and checks its size; when that
// fails it ends at once (it has no output to report on), and the parent's
// search simply goes on without it.
#include "parallel/shared_block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/geometry.h"
#include "parallel/process.h"
#include "platform/platform.h"
#include "search/tt.h"

SharedBlock* shared;

namespace {
bool block_named;
platform::SharedMemory block_memory;  // the parent's named block
}  // namespace

bool shared_block_named() {
    return block_named;
}

namespace {

// The block is used whole (the PV hash fills up as the engine plays), so all
// of its memory is allocated at creation: no later write can find the memory
// file system full, and a system with too little room says so at once.
int create_reserved(const char* name, platform::SharedMemory& memory) {
    if (const int error = platform::create_shared(name, sizeof(SharedBlock), false, memory))
        return error;
    if (const int error = platform::reserve_shared(memory)) {
        platform::close_shared(memory);
        platform::remove_shared(name);
        return error;
    }
    return 0;
}

}  // namespace

void shared_object_name(char* out, int size, const char* base) {
    std::snprintf(out, std::size_t(size), "%s_%d", base, parent_pid);
}

void map_shared_block() {
    if (is_parent) {
        // The parent names its objects after itself. Objects left by engines
        // that were killed outright are removed first: their creators no
        // longer run, so nobody can be using them.
        parent_pid = platform::process_id();
        platform::remove_stale_shared("VARD_");
        platform::remove_shared_at_exit();
    }
    char name[48];
    shared_object_name(name, sizeof(name), "VARD_SHARED");
    platform::SharedMemory memory;
    if (is_child()) {
        if (const int error = platform::open_shared(name, sizeof(SharedBlock), false, memory))
            refuse_child(ExitNoSharedMemory, "cannot open %s of the engine process %d (%s)", name,
                         parent_pid, platform::error_text(error));
        block_named = true;
    } else if (const int error = create_reserved(name, memory)) {
        std::printf("info string cannot create shared memory %s (%s): running as one process\n",
                    name, platform::error_text(error));
        std::fflush(stdout);
        memory.address = platform::map_private_zeroed(sizeof(SharedBlock));
        if (!memory.address) {
            std::printf("info string cannot allocate the shared block\n");
            std::exit(1);
        }
        block_named = false;
    } else {
        block_memory = memory;
        block_named = true;
    }
    shared = static_cast<SharedBlock*>(memory.address);
    material_table = shared->material_table;
    pv_hash = shared->pv_hash;
}

bool share_shared_block() {
    if (block_named) return true;
    char name[48];
    shared_object_name(name, sizeof(name), "VARD_SHARED");
    platform::SharedMemory memory;
    if (const int error = create_reserved(name, memory)) {
        std::printf("info string cannot create shared memory %s (%s): running as one process\n",
                    name, platform::error_text(error));
        std::fflush(stdout);
        return false;
    }
    // Everything the private block holds goes along: the tables built at
    // start-up and the PV hash. Nothing points into the old block but the
    // process's own lookups, which are pointed into the new one.
    SharedBlock* const old = shared;
    std::memcpy(static_cast<void*>(memory.address), old, sizeof(SharedBlock));
    shared = static_cast<SharedBlock*>(memory.address);
    material_table = shared->material_table;
    pv_hash = shared->pv_hash;
    set_slider_pointers(shared->slider_table);
    platform::unmap(old, sizeof(SharedBlock));
    block_memory = memory;
    block_named = true;
    move_shared_block_to_huge_pages();
    return true;
}

// The block is read on every node (the sliding attacks, the material table):
// on huge pages within moments of the start. Asked for once its tables are
// built, so that the move does not compete with their writing.
void move_shared_block_to_huge_pages() {
    if (block_memory.address) platform::back_by_huge_pages(block_memory, false);
}
