// Repetitions since the last irreversible move. The draw test of PV nodes,
// which also walks the line stored in the PV hash, is search policy and
// lives in search/pv_draw.h.
#pragma once

#include "board/types.h"

// Repetition of the current key 4, 6, ... plies back, as far as ply50.
// The walk never goes back further than the history holds.
inline bool is_repetition() {
    const int limit = cur->ply50 < key_count ? cur->ply50 : key_count;
    for (int k = 4; k <= limit; k += 2)
        if (key_history[key_count - k] == cur->key) return true;
    return false;
}
