// Small pieces shared by the quiescence and in-check searches: the draw tests
// made on entry, the lazy selection of the best remaining list entry, the
// winning-capture test, the capture-class narrowing of the target mask and
// the extensions of in-check nodes.
#pragma once

#include <utility>

#include "board/bitboard.h"
#include "board/geometry.h"
#include "board/see.h"
#include "board/types.h"
#include "search/node_util.h"

// Fifty-move rule and repetition of the current position 4, 6, ... plies
// back, never further than the last irreversible move. The walk also stops
// at the start of the key history: a position set up from text may carry a
// fifty-move counter larger than the history it came with.
inline bool entry_draw() {
    if (cur->ply50 >= 100) return true;
    const int limit = cur->ply50 < key_count ? cur->ply50 : key_count;
    for (int k = 4; k <= limit; k += 2)
        if (key_history[key_count - k] == cur->key) return true;
    return false;
}

// Takes the largest remaining entry (signed comparison, the first of equals
// stays), swaps it to the cursor and advances the cursor. 0 at the end.
inline Move pick_best() {
    MoveEntry* p = cur->cursor;
    if (!*p) return 0;
    MoveEntry* best = p;
    for (MoveEntry* q = p + 1; *q; ++q)
        if (*q > *best) best = q;
    std::swap(*p, *best);
    cur->cursor = p + 1;
    return entry_move(*p);
}

inline int list_length(const MoveEntry* list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
}

// A capture that wins material whatever the recapture: the victim is worth
// more than the piece that takes it.
inline bool is_winning_capture(int move) {
    return SeeValue[board.square[move_to(move)]] > SeeValue[board.square[move_from(move)]];
}

// Class margins: the most that capturing a piece of a class can bring on top
// of the static score. From pawns up, while score + margin stays below the
// bound, a class that the side to move attacks is dropped from cur->mask and
// the margin becomes the node's floor. A class that is not attacked stays in
// the mask and leaves the floor alone; the king is never dropped. Returns
// the new floor (best unchanged when no class was dropped).
template <int Me>
inline int narrow_by_class(int score, int bound, int best) {
    constexpr int Opp = Me ^ 1;
    struct Class {
        int margin;
        Bitboard pieces;
    };
    const Class classes[4] = {
        {200, board.bb[WhitePawn + Opp]},
        {500, board.bb[WhiteKnight + Opp] | board.bb[WhiteLightBishop + Opp] |
                  board.bb[WhiteDarkBishop + Opp]},
        {700, board.bb[WhiteRook + Opp]},
        {1400, board.bb[WhiteQueen + Opp]},
    };
    for (const Class& c : classes) {
        if (score + c.margin >= bound) break;
        if (cur->att[Me] & c.pieces) {
            cur->mask &= ~c.pieces;
            best = score + c.margin;
        }
    }
    return best;
}

// The extension a move earns before it is made: a check is worth a full ply
// below depth 16 and half a ply above; a passed pawn leaving its sixth or
// seventh rank earns half a ply below depth 16.
template <int Me>
inline int check_or_passer_extension(int move, bool check, int depth) {
    if (check) return depth < 16 ? 2 : 1;
    return is_passer_push<Me>(move) && depth < 16 ? 1 : 0;
}
