// The zero-window search: decides for the side to move whether the score of
// the position reaches beta, with the window (beta - 1, beta). It carries
// most of the engine's selectivity: static null-move cuts, razoring, the null
// move, futility and late-move pruning, late-move reductions, and the
// singular, check, passed-pawn and recapture extensions.
//
// Below depth 10 it fails soft. From depth 10 on the result is beta - 1 or
// beta: the best score starts at beta - 1 and a cutoff is clamped to beta,
// which keeps deep bounds in the table from carrying shallow noise.
//
// Frames hold only plain values: the search may be left at any node by the
// longjmp of the time check or of the split-point poll.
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
#include "search/split_hooks.h"
#include "search/tt.h"

namespace {

// What the move loop of a node not in check needs besides the window.
struct LoopSetup {
    int reversal;         // move that takes back our previous move, or 0
    int late_limit;       // quiet moves beyond this count are pruned
    int futility_margin;  // optimistic score of a quiet move at this depth
    bool futility;        // the picker yields only captures and checks
};
static_assert(std::is_trivially_destructible_v<LoopSetup>);

// History: successes in the high byte, tries in the low byte. When the
// tries would overflow, both bytes are halved first, so successes never
// exceed tries and the ratio keeps its meaning.
inline int history_inc(int depth) {
    return std::min((depth / 2) * (depth / 2), 64);
}

inline void history_success(int m, int inc) {
    u16& h = history[board.square[move_from(m)]][move_to(m)];
    int v = h;
    if ((v & 0xFF) >= 256 - inc) v = (v >> 1) & 0x7F7F;
    h = u16(v + inc * 257);
}

inline void history_try(int m, int inc) {
    u16& h = history[board.square[move_from(m)]][move_to(m)];
    const int v = h;
    h = u16((v & 0xFF) >= 256 - inc ? ((v >> 1) & 0x7F7F) + inc : v + inc);
}

// The picker starts the normal sequence (or the futility sequence
// when even an optimistic quiet move cannot reach beta).
template <int Me>
LoopSetup prepare_loop(int beta, int depth, int& best_score) {
    constexpr int Opp = Me ^ 1;
    LoopSetup s;
    // Only a window above 0 makes the draw by repetition useless.
    s.reversal = beta > 0 ? reversal_move() : 0;
    // Late-move limit.
    s.late_limit = depth * depth / 6 + 3;
    // Futility margin.
    s.futility_margin = cur->score + 8 * depth + 32 * std::max(depth - 7, 0) + 70;
    // Futility mode.
    s.futility = false;
    if (s.futility_margin < beta && depth <= 19) {
        s.futility = true;
        best_score = std::max(best_score, s.futility_margin);
        cur->mask = board.bb[Opp];
        const int pawnless = cur->score + 32 * depth + 200;
        if (pawnless < beta) {
            best_score = std::max(best_score, pawnless);
            cur->mask &= ~board.bb[WhitePawn + Opp];
        }
    }
    // The hash move is already done; shallow nodes leave losing captures
    // unsorted.
    start_picker(s.futility ? StageFutilityStart : StageStart);
    if (depth <= 5) cur->gen_flags = FlagLosingUnsorted;
    return s;
}

// The plan for one legal move: the reversal move, the extension,
// the reductions and the pruning rules. Returns false when the move is not
// searched; otherwise sets the extension and the reduced and full depths.
template <int Me>
bool plan_move(int m, int c, int beta, int depth, const LoopSetup& s, int& best_score, int& ext,
               int& reduced, int& full) {
    // The reversal move would only offer the opponent a draw.
    if (m == s.reversal) {
        best_score = std::max(best_score, 0);
        return false;
    }
    // Every move of the picker's check stage is a check.
    const bool check = cur->stage == StageFutilityChecks || gives_check<Me>(m);
    // Extension: a check that loses nothing, or a passed-pawn push.
    ext = check_or_passer_extension<Me>(m, check && see_ok<Me>(m, 0), depth);
    // New depth and reduced depth.
    full = depth + ext - 2;
    reduced = full;
    if (is_quiet(m)) {
        // Killers are neither pruned late nor reduced.
        const bool killer = m == cur->killer[0] || m == cur->killer[1];
        if (!killer) {
            // Late-move pruning; the rest need not be sorted.
            if (!check && c > s.late_limit) {
                cur->gen_flags &= ~FlagSelectBest;
                return false;
            }
            // Late-move reduction.
            if (depth >= 6) {
                int r = floor_log2(c);
                if (ease_for_reference(m, r)) {
                    if (r >= 2 && is_thin_endgame()) r += r / 2;
                    if (full - r > 3 && !see_ok<Me>(m, -50)) r += 2;
                    if (r == 1 && full - 1 > 3) r = c > 3 ? 2 : 0;
                }
                reduced = std::max(full - r, 3);
            }
        }
        // Futility of quiet moves by their positional gain.
        if (!check) {
            const int g = quiet_gain(m);
            int f = cur->score + g + 10;
            if (f < beta && depth <= 3) {
                best_score = std::max(best_score, f);
                return false;
            }
            if (c > 7) {
                f = g - 25 * floor_log2(c) + s.futility_margin;
                if (f < beta && depth <= 19) {
                    best_score = std::max(best_score, f);
                    return false;
                }
            }
        }
        // Shallow quiet moves that lose material (checks and
        // killers included), unless only pawns are left to move.
        if (depth <= 9 && has_pieces<Me>() && !see_ok<Me>(m, -50)) return false;
    } else {
        // Losing captures at shallow depth.
        if (cur->stage == StageFutilityCaptures && !check && depth <= 9 && !see_ok<Me>(m, -50))
            return false;
        if (cur->stage == StageBadCaptures && !check && depth <= 5) return false;
    }
    return true;
}

// The cutoff rule for move m with value v.
template <int Me>
int cutoff(int m, int v, int beta, int depth, int flags, int hash_move, bool split) {
    // The move that cut off (a split point may end without a best move: keep ours).
    if (m) cur->best = m;
    if (depth >= 10) v = std::min(v, beta);
    // The lower bound for the table.
    store_lower(m, v, depth);
    // Captures, en passant and promotions order themselves.
    if (m == 0 || !is_quiet(m)) return v;
    // Killer.
    if (!(flags & FlagNoKiller)) remember_killer(m);
    // History success.
    const int inc = history_inc(depth);
    history_success(m, inc);
    // A try for every quiet move taken from the list before m;
    // m itself is the entry just before the cursor.
    if (m != hash_move && cur->stage == StageQuiets && !split)
        for (MoveEntry* e = cur->bad_end; e < cur->cursor - 1; ++e)
            history_try(entry_move(*e), inc);
    // Reference move.
    if (cur->move) remember_ref(m, 0);
    // The value as it came.
    return v;
}

// A split point cut the node off: its best move takes the cutoff rule, and
// the quiet moves searched there (by any process) get a history try.
template <int Me>
int split_cutoff(int sp, int beta, int depth, int flags, int hash_move) {
    const int m = split_point_best_move(sp);
    if (m) {
        cur->best = m;
        const int inc = history_inc(depth);
        Move quiets[SplitMoveCapacity];
        const int n = split_point_other_quiets(sp, m, quiets);
        for (int i = 0; i < n; ++i) history_try(quiets[i], inc);
    }
    return cutoff<Me>(m, beta, beta, depth, flags, hash_move, true);
}

}  // namespace

template <int Me>
int scout_search(int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    const int h = height();

    // Node accounting (may leave through the non-local exits).
    node_accounting();

    // Quiescence.
    if (depth <= 1) return qsearch<Me>(beta - 1, beta, 1, flags);

    // Entry checks: mate distance, height limit, draws, tables.
    int settled;
    if (settled_on_entry(beta - 1, beta, flags & FlagEntryChecks, settled, depth)) return settled;

    // Evaluation.
    if (flags & FlagEvaluate) evaluate();

    // In check.
    if (in_check<Me>())
        return evasion_search<Me>(beta, depth, flags & ~(FlagEntryChecks | FlagEvaluate));

    const int score = cur->score;

    // Static null-move cut.
    {
        const int v = score - 90 - 8 * depth - 32 * std::max(depth - 5, 0);
        if (v >= beta && depth <= 13 && !(flags & (FlagNoNull | FlagNeedMove)) &&
            has_pieces<Me>() && !opp_pawn_about_to_promote<Me>())
            return v;
    }

    // Razoring.
    if (score + 50 < beta && depth <= 3) {
        const int v = qsearch<Me>(beta - 1, beta, 1, flags_move(flags) | FlagHashProbe);
        return std::max(v, score + 50);
    }

    // Main-table probe. The entry is copied first: other processes
    // may rewrite it while we read.
    int hash_move = flags_move(flags);
    int hash_value = -MATE, hash_depth = -1;
    int upper_value = MATE, upper_depth = 0;
    cur->best = hash_move;
    if (HashEntry* p = probe_hash(cur->key)) {
        const HashEntry e = *p;
        p->date = hash_date;
        if (e.high_depth > 0) {
            upper_value = e.high;
            upper_depth = e.high_depth;
        }
        if (e.high < beta && e.high_depth >= depth) return e.high;
        if (e.move) {
            hash_move = e.move;
            cur->best = e.move;
            hash_depth = e.low_depth;
            if (e.low_depth > 0) hash_value = e.low;
        }
        if (e.low >= beta && e.low_depth >= depth) {
            if (e.move) {
                cur->best = e.move;
                if (is_quiet(e.move)) {
                    if (!(flags & FlagNoKiller)) remember_killer(e.move);
                    if (cur->move) remember_ref(e.move, 0);
                }
                return e.low;
            }
            if (!(flags & FlagNeedMove)) return e.low;
        }
    }

    // PV-table probe for deep nodes.
    if (depth >= 20) {
        if (PvHashEntry e; read_pv_entry(e)) {
            if (e.depth >= depth) {
                if (e.move) cur->best = e.move;
                if (!(flags & FlagNeedMove) && rule50_agrees(e.ply50)) return e.value;
            }
            if (e.move && e.depth > hash_depth) {
                hash_move = e.move;
                cur->best = e.move;
                hash_depth = e.depth;
                hash_value = e.value;
            }
        }
    }

    // Initial best score.
    int best_score = depth >= 10 ? beta - 1 : h - MATE;

    // Internal iterative deepening when the tables offer no move
    // good enough to rely on.
    if (depth >= 12 && (!hash_move || hash_value < beta || hash_depth < depth - 12) &&
        (upper_value >= beta || upper_depth < depth - 12) && !(flags & FlagNoNull)) {
        const int v = scout_search<Me>(beta, depth - 8, deepening_flags(hash_move));
        if (v >= beta) {
            if (cur->best) hash_move = cur->best;
            hash_value = beta;
            hash_depth = depth - 8;
        }
    }

    // Null move, without verification.
    if (depth >= 4 && score + 3 >= beta && !(flags & (FlagNoNull | FlagNeedMove)) &&
        (upper_value >= beta || upper_depth < depth - 10) &&
        (depth < 12 || (hash_value >= beta && hash_depth >= depth - 12)) && beta > -MateThreshold &&
        has_pieces<Me>()) {
        make_null<Me>();
        const int v = -scout_search<Opp>(1 - beta, depth - 8, FlagHashProbe);
        undo_null<Me>();
        if (v >= beta) {
            if (depth < 12) store_lower(0, v, depth);
            return v;
        }
    }

    // The hash move, searched before any generation.
    int c = 0, searched = 0, singular = 0;
    const int ext_field = flags_extension(flags);
    if (hash_move && is_pseudo_legal<Me>(hash_move) && move_is_legal<Me>(hash_move)) {
        c = 1;
        // Check or passed-pawn extension.
        int ext = check_or_passer_extension<Me>(hash_move, gives_check<Me>(hash_move), depth);
        // Recapture on the square of the previous move.
        if (depth < 16 && cur->move && move_to(hash_move) == move_to(cur->move) &&
            board.square[move_to(hash_move)])
            ext = std::max(ext, 2);
        // Singular extension.
        if (depth >= 16) {
            const int sd = singular_depth(depth);
            if (hash_value >= beta && hash_depth >= sd) {
                const int s = singular_test<Me>(ext, ext_field, beta - SingularMargin,
                                                beta - StrictSingularMargin, sd, hash_move);
                singular = s;
                if (s > 0) ext = singular_extension(ext, s, ext_field);
            }
        }
        // A hash move that already held at nearly this depth needs no null move below it.
        const int hash_flags =
            child_flags(ext) | (hash_value >= beta && hash_depth >= depth - 12 ? FlagNoNull : 0);
        make_move<Me>(hash_move);
        const int v = -scout_search<Opp>(1 - beta, depth + ext - 2, hash_flags);
        undo_move<Me>(hash_move);
        searched = 1;
        // A better value; one that reaches beta ends the node.
        if (v > best_score) {
            best_score = v;
            if (v >= beta) return cutoff<Me>(hash_move, v, beta, depth, flags, hash_move, false);
        }
    }

    // Loop preparation; splitting is for the parent of several
    // processes at deep nodes.
    const LoopSetup setup = prepare_loop<Me>(beta, depth, best_score);
    bool split_allowed = depth >= 10 && process_count > 1 && is_parent;
    bool split_run = false;  // the split point has been searched: the node goes on alone
    int sp = -1;

    // Move loop.
    while (const int m = next_move<Me>()) {
        // The hash move was already searched; illegal moves are skipped.
        if (m == hash_move || !move_is_legal<Me>(m)) continue;
        ++c;
        // Extension, reductions and the pruning rules of a late move.
        int ext, reduced, full;
        if (!plan_move<Me>(m, c, beta, depth, setup, best_score, ext, reduced, full)) continue;
        // Moves after the first go to a split point when one is free.
        // A full split point is searched at once; the node then goes on with
        // its remaining moves alone.
        if (split_allowed && !split_run && searched >= 1) {
            if (sp < 0) {
                sp = open_split_point(beta - 1, beta, depth, false, singular, h);
                if (sp < 0) split_allowed = false;
            }
            if (sp >= 0) {
                if (!hand_move_to_split_point(sp, m, reduced, full, cur->stage, ext)) {
                    split_run = true;
                    if (run_split_point<Me>(sp) >= beta)
                        return split_cutoff<Me>(sp, beta, depth, flags, hash_move);
                }
                continue;
            }
        }
        // Reduced search, then full depth when it fails high.
        make_move<Me>(m);
        int v = -scout_search<Opp>(1 - beta, reduced, child_flags(ext));
        if (v >= beta && reduced < full)
            v = -scout_search<Opp>(1 - beta, full, research_flags(ext));
        undo_move<Me>(m);
        ++searched;
        // A better value; one that reaches beta ends the node.
        if (v > best_score) {
            best_score = v;
            if (v >= beta) return cutoff<Me>(m, v, beta, depth, flags, hash_move, sp >= 0);
        }
    }

    // Split-point completion, unless a full split point was
    // searched already.
    if (sp >= 0 && !split_run && run_split_point<Me>(sp) >= beta)
        return split_cutoff<Me>(sp, beta, depth, flags, hash_move);

    // No cutoff. No legal move outside futility mode: stalemate,
    // which no depth can change.
    if (c == 0 && !setup.futility) {
        store_stalemate(false);
        return 0;
    }
    store_upper(best_score, depth);
    return best_score;
}

template <int Me>
int singular_test(int ext, int ext_field, int beta1, int beta2, int depth, int move) {
    // No extension unless the test below proves the move singular.
    int result = 0;
    const bool check = in_check<Me>();
    // Every other move stays below beta1; run only when the answer
    // could raise the caller's extension.
    if (ext < singular_bonus(1, ext_field)) {
        const int v = check ? exclusion_evasion_search<Me>(beta1, depth, move)
                            : exclusion_search<Me>(beta1, depth, move);
        if (v >= beta1) return 0;
        result = 1;
    }
    // The stricter test against beta2.
    if (ext < singular_bonus(2, ext_field)) {
        const int w = check ? exclusion_evasion_search<Me>(beta2, depth, move)
                            : exclusion_search<Me>(beta2, depth, move);
        if (w < beta2) result = 2;
    }
    // 1: singular against beta1, 2: also against beta2.
    return result;
}

template <int Me>
int exclusion_search(int beta, int depth, int flags) {
    constexpr int Opp = Me ^ 1;
    // Node accounting; quiescence at the bottom; the entry checks
    // only on request (the node was already checked by its caller).
    node_accounting();
    if (depth <= 1) return qsearch<Me>(beta - 1, beta, 1, flags);
    int settled;
    if (settled_on_entry(beta - 1, beta, flags & FlagEntryChecks, settled)) return settled;
    const int skip = flags_move(flags);

    // The caller has evaluated this node; nothing else runs first.
    // Loop preparation as in the full node.
    int best_score = beta - 1;
    const LoopSetup setup = prepare_loop<Me>(beta, depth, best_score);

    // The move loop without the excluded move and without splitting;
    // a fail-high only answers the question, it is not recorded.
    int c = 0;
    while (const int m = next_move<Me>()) {
        if (m == skip || !move_is_legal<Me>(m)) continue;
        ++c;
        int ext, reduced, full;
        if (!plan_move<Me>(m, c, beta, depth, setup, best_score, ext, reduced, full)) continue;
        make_move<Me>(m);
        int v = -scout_search<Opp>(1 - beta, reduced, child_flags(ext));
        if (v >= beta && reduced < full)
            v = -scout_search<Opp>(1 - beta, full, research_flags(ext));
        undo_move<Me>(m);
        if (v >= beta) return v;
        best_score = std::max(best_score, v);
    }
    // The best value of the other moves, below beta.
    return best_score;
}

template int scout_search<White>(int, int, int);
template int scout_search<Black>(int, int, int);
template int singular_test<White>(int, int, int, int, int, int);
template int singular_test<Black>(int, int, int, int, int, int);
template int exclusion_search<White>(int, int, int);
template int exclusion_search<Black>(int, int, int);
