// The zero-window search of a node in check. Only evasions exist here, so
// the node has its own rules: no null move, a hopeless static score narrows
// the generated evasions to captures that could restore it, a forced reply
// is extended by a full ply, and late quiet evasions are pruned or reduced.
// In-check refutations are remembered in slots 2 and 3 of the reference-move
// table; killers and history belong to the nodes not in check and stay
// untouched.
#include <algorithm>

#include "board/movegen.h"
#include "board/picker.h"
#include "board/position.h"
#include "board/validity.h"
#include "eval/eval.h"
#include "search/node_util.h"
#include "search/search.h"
#include "search/tt.h"

namespace {

// A fail-high stores the child's value as it is (fail-soft, no
// clamping to beta) together with the refuting move; a quiet refutation
// becomes the newest in-check reference move (slot 2) unless the node was
// reached by a null move and has no previous move to key on.
inline int evasion_cutoff(Move m, int v, int depth) {
    cur->best = m;
    store_lower(m, v, depth);
    if (is_quiet(m) && cur->move) remember_ref(m, 2);
    return v;
}

// The loop over the ordered evasion list, shared by the node search and its
// exclusion variant. `count` is the number of legal moves met so far (the
// hash move included), `best_score` the node's fail-soft score. Returns the
// move that reached beta, with its value in `cut_value`, or 0.
template <int Me>
Move search_evasion_list(int beta, int depth, Move skip, int single_ext, int& count,
                         int& best_score, int& cut_value) {
    constexpr int Opp = Me ^ 1;
    const int late_limit = depth * depth / 6 + 3;
    const Move reversal = beta > 0 ? reversal_move() : Move(0);
    const int score = cur->score;
    cur->cursor = cur->moves;
    while (const Move m = pick_best()) {
        // The skipped move, legality, the reversal move.
        if (m == skip || !move_is_legal<Me>(m)) continue;
        ++count;
        if (m == reversal) {
            best_score = std::max(best_score, 0);
            continue;
        }
        // Extension and depths.
        const bool check = gives_check<Me>(m);
        const int ext = std::max(check_or_passer_extension<Me>(m, check, depth), single_ext);
        const int new_depth = depth + ext - 2;
        int reduced = new_depth;
        // Quiet evasions are pruned late and near the leaves, and
        // reduced when many moves came before them.
        if (is_quiet(m)) {
            if (!check && count > late_limit) continue;
            if (!check) {
                const int f = score + quiet_gain(m) + 10;
                if (f < beta && depth <= 3) {
                    best_score = std::max(best_score, f);
                    continue;
                }
            }
            if (depth >= 6 && count > 3) {
                int r = floor_log2(count);
                if (r >= 2 && is_thin_endgame()) r += r / 2;
                reduced = std::max(new_depth - r, 3);
            }
        }
        // Reduced search, full depth again when it fails high.
        make_move<Me>(m);
        int v = -scout_search<Opp>(1 - beta, reduced, child_flags(ext));
        if (v >= beta && reduced < new_depth)
            v = -scout_search<Opp>(1 - beta, new_depth, research_flags(ext));
        undo_move<Me>(m);
        // A better evasion; one that reaches beta ends the node.
        if (v > best_score) {
            best_score = v;
            if (v >= beta) {
                cut_value = v;
                return m;
            }
        }
    }
    return 0;
}

}  // namespace

template <int Me>
int evasion_search(int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    // Shallow nodes go to quiescence.
    if (depth <= 1) return qsearch_evasion<Me>(beta - 1, beta, 1, flags);

    // Entry checks: mate distance, height limit, draws, tables.
    int settled;
    if (settled_on_entry(beta - 1, beta, flags & FlagEntryChecks, settled, depth)) return settled;
    const int h = height();

    // Main table. A bound deep enough ends the node; otherwise the
    // entry offers a move and, when its lower bound is not too shallow, a
    // value for the hash move's extension and null-move decisions.
    Move hash_move = Move(flags_move(flags));
    cur->best = hash_move;
    int hash_value = -MATE;
    int hash_depth = -1;
    if (HashEntry* e = probe_hash(cur->key)) {
        e->date = hash_date;
        const HashEntry t = *e;
        if (t.high < beta && t.high_depth >= depth) return t.high;
        if (t.move) {
            hash_move = t.move;
            cur->best = t.move;
            hash_depth = t.low_depth;
        }
        if (t.low >= beta && t.low_depth >= depth) {
            if (t.move) {
                cur->best = t.move;
                if (is_quiet(t.move) && cur->move) remember_ref(t.move, 2);
            }
            return t.low;
        }
        // A lower bound of depth 0 is no bound at all.
        if (t.low_depth > 0 && t.low_depth >= depth - 8) hash_value = std::max<int>(-MATE, t.low);
    }

    // The PV table, at high depth only.
    if (depth >= 20) {
        if (PvHashEntry t; read_pv_entry(t)) {
            if (t.depth >= depth) {
                if (t.move) cur->best = t.move;
                return t.value;
            }
            if (t.move && t.depth > hash_depth) {
                hash_move = t.move;
                cur->best = t.move;
                hash_depth = t.depth;
                hash_value = t.value;
            }
        }
    }

    // A deep enough lower bound lifts the floor, at most to beta - 1.
    int best_score = h - MATE;
    if (hash_depth >= depth && hash_value > -MateThreshold)
        best_score = std::min(beta - 1, std::max(best_score, hash_value));

    // The static score, evaluated unless the caller already did.
    if (flags & FlagEvaluate) evaluate();
    const int score = cur->score;

    // Futility in check. Near the leaves, with a static score below
    // beta, only captures that could lift it are generated.
    cur->mask = AllSquares;
    if (score - 10 < beta && depth <= 3) {
        best_score = score - 10;
        cur->mask = board.bb[Opp];
        best_score = narrow_by_class<Me>(score, beta, best_score);
    }

    // The evasions of the mask. None: mated, or the floor stands.
    gen_evasions<Me>(cur->moves);
    if (!cur->moves[0]) return best_score;
    const int single_ext = list_length(cur->moves) == 1 ? 2 : 0;
    const int ext_field = flags_extension(flags);

    // The hash move. A table move may not answer the check, so it is
    // made and the own king tested before its child is searched; the child
    // is already evaluated then and does not evaluate again.
    int count = 0;
    bool singular_ran = false;
    if (hash_move && is_pseudo_legal<Me>(hash_move) && move_is_legal<Me>(hash_move)) {
        count = 1;
        const bool check = gives_check<Me>(hash_move);
        int ext = std::max(check_or_passer_extension<Me>(hash_move, check, depth), single_ext);
        const int sd = singular_depth(depth);
        if (depth >= 16 && hash_value >= beta && hash_depth >= sd) {
            singular_ran = true;
            const int s = singular_test<Me>(ext, ext_field, beta - SingularMargin,
                                            beta - StrictSingularMargin, sd, hash_move);
            if (s > 0) ext = singular_extension(ext, s, ext_field);
        }
        make_move<Me>(hash_move);
        if (left_king_attacked<Me>()) {
            undo_move<Me>(hash_move);
            count = 0;
        } else {
            const int hash_flags =
                evaluated_child_flags(ext) |
                (hash_value >= beta && hash_depth >= depth - 12 ? FlagNoNull : 0);
            const int v = -scout_search<Opp>(1 - beta, depth + ext - 2, hash_flags);
            undo_move<Me>(hash_move);
            if (v > best_score) {
                best_score = v;
                if (v >= beta) return evasion_cutoff(hash_move, v, depth);
            }
        }
    }

    // Order the list. The singular test rebuilt and scored it, so
    // it is generated afresh before scoring: the scores are ORed in.
    if (singular_ran) gen_evasions<Me>(cur->moves);
    load_refs(true);
    score_evasions(cur->moves);

    // The other evasions.
    int cut_value = 0;
    if (const Move m = search_evasion_list<Me>(beta, depth, hash_move, single_ext, count,
                                               best_score, cut_value))
        return evasion_cutoff(m, cut_value, depth);

    // Every evasion failed low: an upper bound.
    store_upper(best_score, depth);
    return best_score;
}

template <int Me>
int exclusion_evasion_search(int beta, int depth, int flags) {
    // The singular test never comes this shallow, nor asks for the
    // entry checks; the height limit holds all the same.
    if (depth <= 1) return qsearch_evasion<Me>(beta - 1, beta, 1, flags);
    int settled;
    if (settled_on_entry(beta - 1, beta, flags & FlagEntryChecks, settled)) return settled;

    // The node's own mask still stands; only the list is rebuilt.
    int best_score = beta - 1;
    gen_evasions<Me>(cur->moves);
    if (!cur->moves[0]) return beta - 1;

    // The loop without the excluded move and without the
    // single-reply extension; no stores and no table updates.
    load_refs(true);
    score_evasions(cur->moves);
    int count = 0;
    int cut_value = 0;
    if (search_evasion_list<Me>(beta, depth, Move(flags_move(flags)), 0, count, best_score,
                                cut_value))
        return cut_value;
    return best_score;
}

template int evasion_search<White>(int, int, int);
template int evasion_search<Black>(int, int, int);
template int exclusion_evasion_search<White>(int, int, int);
template int exclusion_evasion_search<Black>(int, int, int);
