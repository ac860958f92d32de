// The PV search: nodes of the principal variation, searched with an open
// window (alpha, beta). It prunes nothing, reduces less and extends more than
// the zero-window search, handles check itself, may end early on an exact
// score from the PV table, and records every PV result there together with
// the effort spent below the node and the singular-test bound.
//
// All moves but the first are tried with a zero-window search around alpha;
// only a move that beats alpha there is searched again with the full window
// and the full depth.
#include <algorithm>

#include "board/movegen.h"
#include "board/picker.h"
#include "board/position.h"
#include "board/validity.h"
#include "eval/eval.h"
#include "search/node_util.h"
#include "search/pv_rules.h"
#include "search/search.h"
#include "search/split_hooks.h"
#include "search/tt.h"

namespace {

// Searches the split point and takes its result into the node: a raised
// alpha with the split point's best move. True when the node is cut off
// (the bound is stored and alpha is the value to return).
template <int Me>
bool take_split_result(int sp, int& alpha, int beta, int depth) {
    const int v = run_split_point<Me>(sp);
    const int m = split_point_best_move(sp);
    if (v > alpha && m) {
        alpha = v;
        cur->best = m;
    }
    if (v < beta) return false;
    store_lower(cur->best, alpha, depth);
    return true;
}

}  // namespace

template <int Me>
int pv_search(int alpha, int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    const int h = height();

    // The node count, the polls and the parent's clock and input (may leave
    // through the non-local exits).
    node_accounting();

    // Effort below this node, in units of 1024 nodes.
    const int knodes_at_entry = int(node_count >> 10);

    // Quiescence.
    if (depth <= 1) return pv_qsearch<Me>(alpha, beta, 1, ChildFlags);

    // Entry checks, always: mate distance, height limit, draws, tables.
    int settled;
    if (settled_on_entry(alpha, beta, true, settled, depth)) return settled;

    // Window at entry; no best move yet.
    const int a0 = alpha;
    cur->best = 0;
    int hash_move = 0, hash_value = -MATE, hash_depth = -1;
    const int ext_field = flags_extension(flags);

    // PV-table probe, at every depth.
    if (PvHashEntry e; read_pv_entry(e)) {
        // An exact score of enough depth, unless its line runs
        // into a draw that the stored value does not show.
        if (pv_entry_ends_node<Me>(e, depth)) return e.value;
        // The table's move and its bound guide the node.
        if (e.move) {
            hash_move = e.move;
            cur->best = e.move;
            hash_depth = e.depth;
            hash_value = e.value;
        }
    }

    // Main-table probe; it never ends a PV node.
    if (HashEntry* p = probe_hash(cur->key)) {
        const HashEntry e = *p;
        p->date = hash_date;
        if (e.move && e.low_depth > hash_depth) {
            hash_move = e.move;
            cur->best = e.move;
            hash_depth = e.low_depth;
            if (e.low_depth > 0) hash_value = e.low;
        }
    }

    // Evaluate before generating: the generators read the attack maps.
    evaluate();

    // Internal iterative deepening, unless the hash move is known
    // to be good enough at nearly this depth.
    if (depth >= 6 && !(hash_move && hash_value > alpha && hash_depth >= depth - 8)) {
        // Search shallower for a move: two plies less, four with a hash move.
        const int d = hash_move ? depth - 4 : depth - 2;
        const int v = pv_search<Me>(alpha, beta, d, hash_move);
        if (v > alpha) {
            // The shallow search found a move above alpha.
            if (cur->best) hash_move = cur->best;
            hash_value = v;
            hash_depth = d;
        } else {
            // Find a move that holds a slightly lower bound.
            for (int drop = 8; drop <= 128; drop *= 2) {
                const int b = alpha - drop;
                if (hash_move && hash_depth >= depth - 8 && hash_value >= b) break;
                const int w = scout_search<Me>(b, depth - 8, deepening_flags(hash_move));
                if (w >= b) {
                    if (cur->best) hash_move = cur->best;
                    hash_value = w;
                    hash_depth = depth - 8;
                    break;
                }
            }
        }
    }

    // In check, only the evasions count; a single reply gets a
    // full ply.
    const bool check = in_check<Me>();
    int single = 0;
    if (check) {
        cur->mask = ~Bitboard(0);
        alpha = std::max(alpha, h - MATE);
        const MoveEntry* end = gen_evasions<Me>(cur->moves);
        if (end == cur->moves) return h - MATE;
        if (end - cur->moves == 1) single = 2;
    }

    // The hash move.
    int c = 0, searched = 0;
    SingularResult singular{};
    if (hash_move && is_pseudo_legal<Me>(hash_move)) {
        // The hash move is searched first.
        c = 1;
        // Its check or passed-pawn extension, or the single reply's.
        int ext = std::max(pv_extension<Me>(hash_move, depth), single);
        // Singular extension, when the hash value comes from a search at
        // least as deep as the test's; its bound is kept for the root.
        if (hash_depth >= singular_depth(depth)) {
            singular = pv_singular_test<Me>(ext, ext_field, hash_value, alpha, depth, hash_move);
            if (singular.s > 0) ext = singular_extension(ext, singular.s, ext_field);
        }
        // A table move may belong to another position with the
        // same key bits; after making it, our king must not be attacked.
        const int full = depth + ext - 2;
        make_move<Me>(hash_move);
        if (left_king_attacked<Me>()) {
            undo_move<Me>(hash_move);
            c = 0;
        } else {
            // Search it with the open window.
            const int v = -pv_search<Opp>(-beta, -alpha, full, pv_child_flags(ext));
            undo_move<Me>(hash_move);
            searched = 1;
            // Raise alpha; a value at beta ends the node.
            if (v > alpha) {
                alpha = v;
                cur->best = hash_move;
                if (v >= beta) {
                    store_lower(hash_move, v, depth);
                    return v;
                }
            }
        }
    }

    // Loop preparation: the picker without the hash move, which is done.
    start_picker(check ? StageEvasionStart : StageStart);
    bool split_allowed = process_count > 1 && is_parent && depth >= 4;
    bool split_run = false;  // the split point has been searched: the node goes on alone
    int sp = -1;
    const int reversal = reversal_move();

    // Move loop. No futility, late-move or exchange pruning here.
    while (const int m = next_move<Me>()) {
        // The hash move was already searched; illegal moves are skipped.
        if (m == hash_move || !move_is_legal<Me>(m)) continue;
        ++c;
        // Its draw score cannot raise alpha.
        if (alpha >= 0 && m == reversal) continue;
        // Extension and late-move reduction; killers are reduced only in
        // check.
        const int ext = std::max(pv_extension<Me>(m, depth), single);
        const int full = depth + ext - 2;
        const bool killer = m == cur->killer[0] || m == cur->killer[1];
        const int reduced = pv_reduced_depth(m, c, depth, full, killer && !check);
        // Moves after the first go to a split point when one is free.
        if (split_allowed && !split_run && searched >= 1) {
            if (sp < 0) {
                sp = open_split_point(alpha, beta, depth, true, singular.s, h);
                if (sp < 0) split_allowed = false;
            }
            if (sp >= 0) {
                // A full split point is searched at once; the node then goes
                // on with its remaining moves alone, with the raised alpha.
                if (!hand_move_to_split_point(sp, m, reduced, full, cur->stage, ext)) {
                    split_run = true;
                    if (take_split_result<Me>(sp, alpha, beta, depth)) return alpha;
                }
                continue;
            }
        }
        // Zero-window probe first, full window only to confirm.
        make_move<Me>(m);
        const int v = search_later_move<Me>(alpha, beta, reduced, full, ext);
        undo_move<Me>(m);
        ++searched;
        // Raise alpha; a value at beta ends the node.
        if (v > alpha) {
            alpha = v;
            cur->best = m;
            if (v >= beta) {
                store_lower(m, v, depth);
                return v;
            }
        }
    }

    // Split-point completion, unless a full split point was
    // searched already.
    if (sp >= 0 && !split_run && take_split_result<Me>(sp, alpha, beta, depth)) return alpha;

    // End of node.
    // Stalemate, which no depth can change.
    if (c == 0 && !check) {
        store_stalemate(true);
        return 0;
    }
    // Every move searched: alpha is an upper bound for the table.
    store_upper(alpha, depth);
    // An exact score.
    if (alpha > a0) {
        store_lower(cur->best, alpha, depth);
        store_pv(cur->best, alpha, depth, singular.ex_value,
                 cur->best == hash_move ? singular.ex_depth : 0,
                 int(node_count >> 10) - knodes_at_entry);
    }
    // Fail-hard: the value never leaves the window from below.
    return alpha;
}

template int pv_search<White>(int, int, int, int);
template int pv_search<Black>(int, int, int, int);
