// The rules of the nodes searched with an open window: the PV node and the
// root. Both extend, reduce and re-search their moves, test their first move
// for singularity and end on an exact PV-table score by the same rules, and
// both take them from here, so that a change to a rule reaches both. What
// differs between the two is said where they call these.
#pragma once

#include <algorithm>
#include <type_traits>

#include "board/validity.h"
#include "eval/eval.h"
#include "search/control.h"
#include "search/node_util.h"
#include "search/pv_draw.h"
#include "search/search.h"
#include "search/tt.h"

// A passed pawn leaving its sixth or seventh rank earns a full ply below
// depth 16: its promotion is near, and a ply more shows whether it comes.
template <int Me>
inline int passer_push_extension(int m, int depth) {
    return is_passer_push<Me>(m) && depth < 16 ? 2 : 0;
}

// The extension of a move on the principal variation, before it is made: a
// full ply for a check at any depth, else the passed-pawn push's. (The
// zero-window nodes give less, check_or_passer_extension: a check a full ply
// only below depth 16, a passed-pawn push half a ply.)
template <int Me>
inline int pv_extension(int m, int depth) {
    return gives_check<Me>(m) ? 2 : passer_push_extension<Me>(m, depth);
}

// The depth a later move is searched at, given its full depth: from the
// fourth legal move on (`c` counts them), a quiet move at depth 6 or more
// goes floor(log2 c) - 1 half plies shallower, a reference move one less,
// half as much again in a thin endgame, and never below depth 3. `spared`
// keeps a move at its full depth whatever the rule says (the PV node spares
// its killers when not in check).
inline int pv_reduced_depth(int m, int c, int depth, int full, bool spared) {
    if (depth < 6 || c <= 3 || spared || !is_quiet(m)) return full;
    int r = floor_log2(c) - 1;
    if (ease_for_reference(m, r) && r >= 2 && is_thin_endgame()) r += r / 2;
    return std::max(full - r, 3);
}

struct NoHook {
    void operator()() const {}
};

// A later move, made already by Me: a zero-window probe at alpha, at
// `probe_depth`. Only a move that beats alpha there is searched again, with
// the open window and at the full depth; `before_open` runs just before that
// re-search (the root marks the move there).
template <int Me, typename Hook = NoHook>
int probe_then_open(int alpha, int beta, int probe_depth, int full, int ext,
                    Hook before_open = {}) {
    static_assert(std::is_trivially_destructible_v<Hook>);
    constexpr int Opp = Me ^ 1;
    const int v = -scout_search<Opp>(-alpha, probe_depth, child_flags(ext));
    if (v <= alpha) return v;
    before_open();
    return -pv_search<Opp>(-beta, -alpha, full, pv_child_flags(ext));
}

// A later move of a PV node or the root, made already by Me, at its reduced
// and its full depth. One that goes straight into quiescence gets the open
// window at once: a probe there would cost about as much as the search it
// is meant to spare.
template <int Me, typename Hook = NoHook>
int search_later_move(int alpha, int beta, int reduced, int full, int ext, Hook before_open = {}) {
    if (reduced <= 1) return -pv_search<Me ^ 1>(-beta, -alpha, reduced, pv_child_flags(ext));
    return probe_then_open<Me>(alpha, beta, reduced, full, ext, before_open);
}

// What the singular test of a first move found.
struct SingularResult {
    int s;         // 0: not singular (or not tested), 1: singular, 2: by the stricter margin too
    int ex_value;  // the most the other moves can score (when s > 0)
    int ex_depth;  // the depth they were searched at (when s > 0)
};
static_assert(std::is_trivially_destructible_v<SingularResult>);

// The singular test of the first move of a PV node or the root, against the
// value the move is expected to hold (the hash value; at the root, the
// previous iteration's score). It runs from depth 12 when that value lies
// above alpha. The most the other moves can score (the value less the margin
// that held, less one) and the depth of their search go with the node's
// PV-table result: the root of a later search judges by them how far the
// move stood out. `ext` and `ext_field` say which tests could still raise
// the caller's extension (singular_test).
template <int Me>
SingularResult pv_singular_test(int ext, int ext_field, int expected, int alpha, int depth,
                                int move) {
    SingularResult r{};
    if (depth < 12 || expected <= alpha) return r;
    const int sd = singular_depth(depth);
    r.s = singular_test<Me>(ext, ext_field, expected - SingularMargin,
                            expected - StrictSingularMargin, sd, move);
    if (r.s > 0) {
        r.ex_value = expected - (r.s == 2 ? StrictSingularMargin : SingularMargin) - 1;
        r.ex_depth = sd;
    }
    return r;
}

// An exact PV-table score ends a PV node, or the root's iteration, when the
// entry is deep enough and the PV Hash option allows it, both fifty-move
// counters agree, and the line stored from here runs into no draw that the
// score does not show (a score of 0 is a draw already and needs no walk).
// A deep enough entry's move becomes the node's best move either way.
template <int Me>
bool pv_entry_ends_node(const PvHashEntry& e, int depth) {
    if (e.depth < depth || !pv_hash_option) return false;
    if (e.move) cur->best = e.move;
    if (!rule50_agrees(e.ply50)) return false;
    if (e.value == 0) return true;
    // The walk validates stored moves against the attack maps.
    evaluate();
    return !is_pv_draw<Me>();
}
