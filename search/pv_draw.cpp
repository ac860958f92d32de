// The PV hash is shared without locks, so an entry may belong to another
// position with the same low key bits or be half rewritten; its move is
// checked by is_pseudo_legal before it is made. The walk cannot run away:
// every step is one ply deeper and the height limit stops it.
#include "search/pv_draw.h"

#include "board/draw.h"
#include "board/position.h"
#include "board/validity.h"
#include "search/tt.h"

template <int Me>
bool is_pv_draw() {
    if (height() >= MaxHeight) return true;
    if (cur->ply50 >= 100) return true;
    if (is_repetition()) return true;

    PvHashEntry* e = pv_bucket(cur->key);
    const u32 low_key = u32(cur->key);
    for (int i = 0; i < 4; ++i, ++e) {
        if (e->key != low_key) continue;
        e->date = hash_date;
        if (e->value == 0) return true;
        const int m = e->move;
        if (m == 0 || !is_pseudo_legal<Me>(m)) return false;
        make_move<Me>(m);
        const bool r = is_pv_draw<Me ^ 1>();
        undo_move<Me>(m);
        return r;
    }
    return false;
}

template bool is_pv_draw<White>();
template bool is_pv_draw<Black>();
