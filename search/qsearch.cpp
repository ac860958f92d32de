// Quiescence: below the full-width searches, captures, promotions and some
// checks are resolved until the static evaluation can be trusted. Each
// routine exists for a zero window (may cut off on table bounds and prunes
// hard) and an open window (takes only moves from the table and prunes less);
// both are written once here as a template on the window kind.
//
// Every score is fail-soft from the side to move's point of view. The depth
// starts at 1 and falls by one per ply: it decides whether checks are tried
// (depth >= 0, or down to -2 when the static score is close to alpha) and
// whether a quiet hash move is still worth a look (depth >= -8).
#include <algorithm>
#include <type_traits>

#include "board/movegen.h"
#include "board/picker.h"
#include "board/position.h"
#include "board/see.h"
#include "board/validity.h"
#include "eval/eval.h"
#include "search/node_util.h"
#include "search/search.h"
#include "search/tt.h"

namespace {

template <int Me, bool Pv>
int quiesce(int alpha, int beta, int depth, int flags);
template <int Me, bool Pv>
int quiesce_evasion(int alpha, int beta, int depth, int flags);

// The child of a move that does not give check, and of one that does.
template <int Me, bool Pv>
inline int child(int move, int alpha, int beta, int depth) {
    constexpr int Opp = Me ^ 1;
    make_move<Me>(move);
    const int v = -quiesce<Opp, Pv>(-beta, -alpha, depth - 1, ChildFlags);
    undo_move<Me>(move);
    return v;
}
template <int Me, bool Pv>
inline int checking_child(int move, int alpha, int beta, int depth) {
    constexpr int Opp = Me ^ 1;
    make_move<Me>(move);
    const int v = -quiesce_evasion<Opp, Pv>(-beta, -alpha, depth - 1, ChildFlags);
    undo_move<Me>(move);
    return v;
}

// The table probe of quiescence, when the caller asks for it: the entry's
// move, if its lower bound has a depth, goes to `hash_move`; a zero window
// ends on a bound that settles it (true, the bound in `bound`). The date is
// not refreshed: quiescence hits are too many to count as use.
template <bool Pv>
inline bool table_settles(int alpha, int beta, Move& hash_move, int& bound) {
    const HashEntry* e = probe_hash(cur->key);
    if (!e) return false;
    const HashEntry h = *e;
    if (h.low_depth > 0) {
        if (!Pv && h.low >= beta) {
            bound = h.low;
            return true;
        }
        hash_move = h.move;
    }
    if (!Pv && h.high_depth > 0 && h.high <= alpha) {
        bound = h.high;
        return true;
    }
    return false;
}

// Entry steps common to all four routines. The height limit holds whatever
// the flags say, so that no path can run off the end of the state stack.
// Returns true with the node's score in `score` when the node is settled.
inline bool entry_settles(int& score) {
    if (height() >= MaxHeight) {
        evaluate();
        score = cur->score;
        return true;
    }
    if (drawn_by_rule()) {
        score = 0;
        return true;
    }
    return false;
}

// The move captures a piece left in the (possibly narrowed) mask, or it is
// en passant or a promotion: the moves quiescence always looks at. The
// capture needs an occupied target: in check the mask may be every square,
// and a quiet evasion must not pass for a capture.
inline bool is_tactical(int move) {
    const Square to = move_to(move);
    return (board.square[to] != Empty && (cur->mask & bit(to))) || is_en_passant(move) ||
           is_promotion(move);
}

// Quiescence of a position where the side to move is not in check.
template <int Me, bool Pv>
int quiesce(int alpha, int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    // The node count, the polls and the parent's clock and input: a capture
    // sequence among many queens can be long.
    node_accounting();
    // Height limit, fifty moves, repetition.
    int settled;
    if (entry_settles(settled)) return settled;
    // The draw score of the move that undoes our own last one is of no use
    // for a cutoff once the window lies at or above zero.
    const bool reversal_counts = Pv ? alpha >= 0 : beta > 0;

    // Evaluate; a node in check goes to the evasion routine.
    if (flags & FlagEvaluate) evaluate();
    if (in_check<Me>()) return quiesce_evasion<Me, Pv>(alpha, beta, depth, FlagHashProbe);

    // Stand pat.
    const int score = cur->score;
    int best = score + 3;
    if (best > alpha) {
        alpha = best;
        if (best >= beta) return best;
    }

    // Table probe. The zero window may end here on a bound.
    Move hash_move = 0;
    int bound;
    if ((flags & FlagHashProbe) && table_settles<Pv>(alpha, beta, hash_move, bound)) return bound;

    // Drop the capture classes that cannot lift the score to alpha.
    cur->mask = board.bb[Opp];
    best = narrow_by_class<Me>(score, alpha, best);

    // Checks are searched while depth >= 0, and at depth -1 and -2 only when
    // the static score is within 50 of alpha.
    auto checks_follow = [&] { return depth >= -2 && (depth >= 0 || score + 50 >= alpha); };

    // The hash move.
    int winning = 0;
    if (hash_move && is_pseudo_legal<Me>(hash_move) && move_is_legal<Me>(hash_move)) {
        const bool tactical = is_tactical(hash_move);
        if (tactical || (depth >= -8 &&
                         (score + quiet_gain(hash_move) > alpha || gives_check<Me>(hash_move)))) {
            winning = is_winning_capture(hash_move);
            const int v = child<Me, Pv>(hash_move, alpha, beta, depth);
            if (v > best) best = v;
            if (v > alpha) alpha = v;
            if (v >= beta) {
                store_lower(hash_move, v, 1);
                return v;
            }
            // Deep in quiescence, where no checks follow, a quiet hash move
            // that did not cut ends the node: the captures left seldom
            // change what the table already showed, and nothing is stored.
            if (!Pv && !tactical && !checks_follow() && alpha >= beta - 1) return alpha;
        }
    }

    // Captures of the mask, en passant and promotions.
    gen_captures<Me>(cur->moves);
    cur->cursor = cur->moves;
    while (const Move m = pick_best()) {
        if (m == hash_move || !move_is_legal<Me>(m) || !see_ok<Me>(m, -50)) continue;
        winning += is_winning_capture(m);
        const int v = child<Me, Pv>(m, alpha, beta, depth);
        if (v > best) best = v;
        if (v > alpha) alpha = v;
        if (v >= beta) {
            store_lower(m, v, 1);
            return v;
        }
    }

    // Too deep, or too far below alpha, for checks.
    if (!checks_follow()) return best;

    // Quiet checks and checking captures of dropped classes.
    const Move reversal = reversal_counts ? reversal_move() : Move(0);
    gen_checks<Me>(cur->moves);
    cur->cursor = cur->moves;
    while (const Move m = pick_best()) {
        if (m == hash_move || !move_is_legal<Me>(m) || m == reversal || !see_ok<Me>(m, -50))
            continue;
        const int v = checking_child<Me, Pv>(m, alpha, beta, depth);
        if (v > best) best = v;
        if (v > alpha) alpha = v;
        if (v >= beta) {
            store_lower(m, v, 1);
            return v;
        }
    }

    // Up to three quiet moves with a large positional gain, when the
    // position is calm: no winning capture was found, nothing of ours is
    // threatened, no discovered check against us is prepared and no enemy
    // pawn is about to promote.
    const Bitboard opp_pieces = board.bb[Opp] & ~board.bb[WhitePawn + Opp];
    if (!winning && score + 30 >= alpha && !(cur->threat & board.bb[Me]) &&
        !(cur->xray[Opp] & opp_pieces) && !opp_pawn_about_to_promote<Me>()) {
        cur->gain_margin = alpha - score + 6;
        gen_gain_quiets<Me>(cur->moves);
        cur->cursor = cur->moves;
        int searched = 0;
        while (searched < 3) {
            const Move m = pick_best();
            if (!m) break;
            if (m == hash_move || !move_is_legal<Me>(m) || m == reversal || !see_ok<Me>(m, -50))
                continue;
            ++searched;
            const int v = child<Me, Pv>(m, alpha, beta, depth);
            if (v > best) best = v;
            if (v > alpha) alpha = v;
            if (v >= beta) {
                remember_killer(m);
                store_lower(m, v, 1);
                return v;
            }
        }
    }

    // Store the upper bound, except at the deepest levels.
    if (depth >= 0 || score + 50 >= alpha) store_upper(best, 1);
    return best;
}

// Quiescence of a position where the side to move is in check. Every
// evasion is a candidate; with a hopeless static score only captures that
// could restore it are generated, and every other evasion counts as the
// floor without being searched. These nodes never store.
template <int Me, bool Pv>
int quiesce_evasion(int alpha, int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    // The node count, the polls and the parent's clock and input.
    node_accounting();
    // Entry steps.
    int settled;
    if (entry_settles(settled)) return settled;
    const bool reversal_counts = Pv ? alpha >= 0 : beta > 0;

    // Table probe against the caller's alpha (there is no stand pat).
    Move hash_move = 0;
    int bound;
    if ((flags & FlagHashProbe) && table_settles<Pv>(alpha, beta, hash_move, bound)) return bound;

    // Evaluate.
    if (flags & FlagEvaluate) evaluate();
    const int score = cur->score;

    // The floor is being mated; a zero window narrows the targets
    // when even escaping cannot reach alpha.
    cur->mask = AllSquares;
    int best = height() - MATE;
    if (!Pv && score - 10 <= alpha) {
        best = score - 10;
        cur->mask = board.bb[Opp];
        best = narrow_by_class<Me>(score, alpha, best);
    }
    // The floor found so far raises alpha.
    alpha = std::max(alpha, best);

    // No evasion of the mask: mated, or the floor stands.
    gen_evasions<Me>(cur->moves);
    if (!cur->moves[0]) return best;

    // A forced reply keeps the depth; otherwise order the evasions,
    // with a hash move that is in the list first.
    const int single = list_length(cur->moves) == 1;
    if (!single) {
        load_refs(true);
        score_evasions(cur->moves);
        if (hash_move && (Pv || is_tactical(hash_move))) {
            for (MoveEntry* p = cur->moves; *p; ++p)
                if (entry_move(*p) == hash_move) {
                    *p = make_entry(0x7FFF, hash_move);
                    break;
                }
        }
    }

    // Search the evasions.
    const Move reversal = reversal_counts ? reversal_move() : Move(0);
    cur->cursor = cur->moves;
    int count = 0;
    while (const Move m = pick_best()) {
        if (!move_is_legal<Me>(m)) continue;
        ++count;
        if (m == reversal) {
            best = std::max(best, 0);
            continue;
        }
        if (!Pv && is_quiet(m)) {
            if (count > 3 && !gives_check<Me>(m)) continue;
            const int f = score + quiet_gain(m) + 10;
            if (f <= alpha) {
                best = std::max(best, f);
                continue;
            }
        }
        make_move<Me>(m);
        const int v = -quiesce<Opp, Pv>(-beta, -alpha, depth + single - 1, ChildFlags);
        undo_move<Me>(m);
        if (v > best) best = v;
        if (v > alpha) alpha = v;
        if (v >= beta) return v;
    }
    // Nothing reached beta.
    return best;
}

}  // namespace

template <int Me>
int qsearch(int alpha, int beta, int depth, int flags) {
    return quiesce<Me, false>(alpha, beta, depth, flags);
}
template <int Me>
int qsearch_evasion(int alpha, int beta, int depth, int flags) {
    return quiesce_evasion<Me, false>(alpha, beta, depth, flags);
}
template <int Me>
int pv_qsearch(int alpha, int beta, int depth, int flags) {
    return quiesce<Me, true>(alpha, beta, depth, flags);
}
template <int Me>
int pv_qsearch_evasion(int alpha, int beta, int depth, int flags) {
    return quiesce_evasion<Me, true>(alpha, beta, depth, flags);
}

template int qsearch<White>(int, int, int, int);
template int qsearch<Black>(int, int, int, int);
template int qsearch_evasion<White>(int, int, int, int);
template int qsearch_evasion<Black>(int, int, int, int);
template int pv_qsearch<White>(int, int, int, int);
template int pv_qsearch<Black>(int, int, int, int);
template int pv_qsearch_evasion<White>(int, int, int, int);
template int pv_qsearch_evasion<Black>(int, int, int, int);
