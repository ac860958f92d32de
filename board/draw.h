// Draws by rule: repetitions since the last irreversible move and the
// fifty-move rule. The draw test of PV nodes, which also walks the line
// stored in the PV hash, is search policy and lives in search/pv_draw.h.
#pragma once

#include "board/types.h"

// Earlier occurrences of the current position, 4, 6, ... plies back as far
// as the last irreversible move, counted up to `enough`. The key history
// holds the game's positions before the search as well as the line
// searched. The walk also stops at the start of the history: a position set
// up from text may carry a fifty-move counter larger than the history it
// came with.
inline int earlier_occurrences(int enough) {
    const int limit = cur->ply50 < key_count ? cur->ply50 : key_count;
    int found = 0;
    for (int k = 4; k <= limit; k += 2)
        if (key_history[key_count - k] == cur->key && ++found == enough) break;
    return found;
}

inline bool is_repetition() {
    return earlier_occurrences(1) == 1;
}

// The search's draw: the fifty-move rule, or any repetition. Once a position
// repeats, the side that could avoid it will, or the game is drawn anyway.
inline bool drawn_by_rule() {
    return cur->ply50 >= 100 || is_repetition();
}

// The game's own draws, which end it: the fifty-move rule, and the third
// occurrence of a position. A mate given by the hundredth ply ends the game
// as well, so no caller needs to tell the two apart.
inline bool drawn_by_game_rules() {
    return cur->ply50 >= 100 || earlier_occurrences(2) == 2;
}
