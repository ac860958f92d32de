// The main transposition table as a named shared-memory object.
//
// A fresh object reads as zeros and takes memory only as its pages are first
// written, so a new table is never written over to zero it: that would commit
// every page at once and, with a table of many gigabytes, stall the engine
// for seconds. The flip side is that a size the system cannot back would not
// fail here but at some write in the middle of a search; the size is
// therefore checked against the room the system has now and halved until it
// fits (and halved again when the creation itself fails).
#include "parallel/hash_mapping.h"

#include <cstdio>
#include <cstdlib>

#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"

namespace {

platform::SharedMemory table_memory;  // the named object, when it is one
std::size_t private_bytes;            // the private fallback's size, 0 = none

void release_table() {
    if (table_memory.address) {
        char name[48];
        shared_object_name(name, sizeof(name), "VARD_HASH");
        platform::remove_shared(name);
        platform::close_shared(table_memory);
    }
    if (private_bytes) {
        platform::unmap(hash_table, private_bytes);
        private_bytes = 0;
    }
    hash_table = nullptr;
}

// The parent's last resort: private memory, halving as before.
void map_private_table() {
    while (!(hash_table = static_cast<HashEntry*>(
                 platform::map_private_zeroed(std::size_t(hash_entries) * sizeof(HashEntry))))) {
        if (hash_entries <= MinHashEntries) {
            std::printf("info string cannot allocate the hash table\n");
            std::exit(1);
        }
        hash_entries /= 2;
    }
    private_bytes = std::size_t(hash_entries) * sizeof(HashEntry);
}

}  // namespace

bool hash_table_named() {
    return table_memory.address != nullptr;
}

bool shared_objects_named() {
    return shared_block_named() && hash_table_named();
}

void map_hash(bool large_pages) {
    char name[48];
    shared_object_name(name, sizeof(name), "VARD_HASH");
    if (is_child()) {
        const u64 entries = hash_entries;
        if (entries < MinHashEntries || entries > MaxHashEntries || (entries & (entries - 1)))
            refuse_child(ExitNoSharedMemory,
                         "the shared block of the engine process %d gives "
                         "no valid hash size",
                         parent_pid);
        if (const int error = platform::open_shared(name, std::size_t(entries) * sizeof(HashEntry),
                                                    true, table_memory))
            refuse_child(ExitNoSharedMemory, "cannot open %s of the engine process %d (%s)", name,
                         parent_pid, platform::error_text(error));
        hash_table = static_cast<HashEntry*>(table_memory.address);
        hash_mask = entries - 4;
        return;
    }

    release_table();
    const u64 wanted = hash_entries;
    // Sizes are 64-bit throughout: a table above 4 GB is passed whole.
    const u64 room = platform::shared_capacity();
    while (hash_entries > MinHashEntries && hash_entries * sizeof(HashEntry) > room)
        hash_entries /= 2;
    int error = platform::ErrorNoRoom;  // not even the smallest table fits
    while (hash_entries * sizeof(HashEntry) <= room) {
        error = platform::create_shared(name, std::size_t(hash_entries) * sizeof(HashEntry),
                                        large_pages, table_memory);
        if (error == 0 || hash_entries <= MinHashEntries) break;
        hash_entries /= 2;
    }
    if (error == 0) {
        hash_table = static_cast<HashEntry*>(table_memory.address);
        if (table_memory.huge_pages) {
            std::printf("Large page hash\n");
            std::fflush(stdout);
        } else if (large_pages) {
            // Ordinary pages: moved to huge pages in the background, with
            // their memory allocated, a stretch at a time.
            platform::back_by_huge_pages(table_memory, true);
        }
    } else {
        std::printf("info string cannot create shared memory %s (%s): running as one process\n",
                    name, platform::error_text(error));
        hash_entries = wanted;
        map_private_table();
    }
    if (hash_entries != wanted) {
        std::printf("info string hash of %llu MB not available, using %llu MB\n",
                    (unsigned long long)(wanted >> 16), (unsigned long long)(hash_entries >> 16));
    }
    std::fflush(stdout);
    // The mask keeps the two low index bits clear: a bucket of four always
    // starts on a multiple of four and ends inside the table.
    hash_mask = hash_entries - 4;
}
