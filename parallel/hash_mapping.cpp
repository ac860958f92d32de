// Creation of the main transposition table. For a single engine process the
// table is ordinary zero-filled memory from the platform layer; the index
// arithmetic and the layout are already those of the shared mapping, so only
// this file changes when other processes map the same table.
#include "parallel/hash_mapping.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "search/tt.h"

namespace {

std::size_t mapped_bytes;  // size of the current table's mapping, 0 = none

}  // namespace

void map_hash() {
    if (hash_table) {
        platform::unmap(hash_table, mapped_bytes);
        hash_table = nullptr;
        mapped_bytes = 0;
    }
    // A size the machine cannot give is halved until it fits, so that an
    // ambitious Hash setting degrades instead of ending the engine.
    const u64 wanted = hash_entries;
    std::size_t bytes = std::size_t(hash_entries) * sizeof(HashEntry);
    while (!(hash_table = static_cast<HashEntry*>(platform::map_private_zeroed(bytes)))) {
        if (hash_entries <= 65536) {
            std::printf("info string cannot allocate the hash table\n");
            std::exit(1);
        }
        hash_entries /= 2;
        bytes /= 2;
    }
    if (hash_entries != wanted) {
        std::printf("info string hash of %llu MB not available, using %llu MB\n",
                    (unsigned long long)(wanted >> 16), (unsigned long long)(hash_entries >> 16));
        std::fflush(stdout);
    }
    mapped_bytes = bytes;
    // The mask keeps the two low index bits clear: a bucket of four always
    // starts on a multiple of four and ends inside the table.
    hash_mask = hash_entries - 4;
}
