// The pawn hash: one process-private table of PawnHashEntries records, mapped
// once at start-up and never freed or cleared. An entry depends only on the
// pawns, the kings and the castling rights, all folded into its key, so it
// stays valid across searches and games.
#include "eval/pawn.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

PawnEntry* pawn_hash = nullptr;

void init_pawn_hash() {
    if (pawn_hash) return;  // a restart keeps the table it already has
    const std::size_t bytes = std::size_t(PawnHashEntries) * sizeof(PawnEntry);
    pawn_hash = static_cast<PawnEntry*>(platform::map_private_zeroed(bytes));
    if (!pawn_hash) {
        std::printf("info string cannot allocate the pawn hash\n");
        std::exit(1);
    }
    // 24 MB probed at every evaluation: huge pages spare most TLB misses.
    platform::advise_huge_pages(pawn_hash, bytes);
}
