// Root search and iterative deepening.
//
// The driver deepens at depths 2, 4, 6, ... half plies. Between iterations
// the score halves of root_moves order the next one: the moves that became
// best (latest first), then the previous first move, then the moves whose
// reduced search failed high, then the rest in their previous order.
#include "engine/root.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "board/draw.h"
#include "board/geometry.h"
#include "board/legal_moves.h"
#include "board/picker.h"
#include "board/position.h"
#include "board/validity.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/search_state.h"
#include "engine/tablebases.h"
#include "engine/time_control.h"
#include "eval/eval.h"
#include "parallel/search_span.h"
#include "parallel/split_point.h"
#include "search/node_util.h"
#include "search/pv_rules.h"
#include "search/search.h"
#include "search/tt.h"

MoveEntry root_moves[MaxMoves];
MoveEntry multipv_lines[MaxMoves];

namespace {

Board saved_board;
PlyState saved_root;
int saved_key_count;

}  // namespace

void save_root() {
    saved_board = board;
    saved_root = state_stack[0];
    saved_key_count = key_count;
}

void restore_root() {
    cur = state_stack;
    // No child may go on searching a position of the abandoned tree.
    close_split_points_from(0);
    board = saved_board;
    state_stack[0] = saved_root;
    key_count = saved_key_count;
}

namespace {

// The move whose line the info lines show: the best move so far, or the
// first of the root list.
Move root_line_move() {
    return root_memory.best_move ? root_memory.best_move : entry_move(root_moves[0]);
}

// A root move raised alpha: it becomes the best move, is stored as a lower
// bound and reported (from depth 7, or always on a terminal, with the
// window shown as given). True when it also reached beta.
bool new_best_root_move(int m, int v, int depth, int shown_alpha, int beta) {
    search_run.status.root_failed_low = 0;
    root_memory.best_move = Move(m);
    root_memory.best_score = v;
    store_lower(m, v, depth);
    note_best_line(depth / 2, selective_depth(), bound_of(shown_alpha, beta, v));
    if (depth >= 14 || stdin_is_console) print_info(m, depth / 2, shown_alpha, beta, v);
    cur->best = m;
    if (v < beta) return false;
    store_lower(m, v, depth);
    return true;
}

void update_speed(int floor) {
    root_memory.last_iter_time = std::max(int(elapsed_ms()), floor);
    root_memory.nodes_per_ms = node_count / u64(std::max(root_memory.last_iter_time, 1));
}

// The instant reply is not given when it would take back the side's own last
// move with a winning score (inviting a repetition), or when the position
// after it is drawn by the fifty-move rule or a repetition.
template <int Me>
bool instant_reply_refused(int move, int value) {
    if (value > 0 && cur->ply50 >= 2 && is_plain(move) && !board.square[move_to(move)] &&
        move_from(move) == move_to(last_own_move) && move_to(move) == move_from(last_own_move))
        return true;
    make_move<Me>(move);
    const bool drawn = drawn_by_rule();
    undo_move<Me>(move);
    return drawn;
}

}  // namespace

// The move lists are always written before they are read, so only the
// fields in front of them are zeroed.
void clear_ply_records() {
    for (int i = 1; i < StackSize; ++i) std::memset(&state_stack[i], 0, offsetof(PlyState, moves));
}

template <int Me>
void generate_root_moves() {
    int hash_move = table_move();
    // A table move may belong to another position: only a fully legal one is
    // offered to the picker, which returns the hash move unchecked. The root
    // position is evaluated already.
    if (hash_move && !is_legal_move(hash_move)) hash_move = 0;
    start_picker(in_check<Me>() ? StageEvasionStart : StageStart, Move(hash_move));
    int n = 0;
    for (Move m; (m = next_move<Me>()) != 0;) {
        if (!move_is_legal<Me>(m)) continue;
        if (n > 0 && m == hash_move) continue;
        if (search_request.searchmoves_given) {
            bool listed = false;
            for (int i = 0; i < search_request.searchmoves_count; ++i)
                listed |= search_request.searchmoves[i] == m;
            if (!listed) continue;
        }
        root_moves[n++] = m;
    }
    // The generators leave out the under-promotions that the search never
    // needs; a client that names one still gets it searched at the root.
    if (search_request.searchmoves_given)
        for (int i = 0; i < search_request.searchmoves_count; ++i) {
            const Move m = search_request.searchmoves[i];
            bool present = false;
            for (int j = 0; j < n; ++j) present |= entry_move(root_moves[j]) == m;
            if (!present && n < MaxMoves - 1 && is_legal_move(m)) root_moves[n++] = m;
        }
    root_moves[n] = 0;
}

namespace {

// Announces the depth before the first move is searched.
void announce_depth(int depth) {
    if (!output_enabled) return;
    std::printf("info depth %d\n", depth / 2);
    std::fflush(stdout);
}

// Orders the root list by the previous iteration, clears the scores and
// marks the first move.
void order_root_moves() {
    MoveEntry* end = root_moves;
    while (*end) ++end;
    sort_root(root_moves, end);
    for (MoveEntry* e = root_moves; e < end; ++e) *e = with_score(*e, 0);
    root_moves[0] = with_score(root_moves[0], 2);
}

// The root's table entries. A PV-table score deep enough, whose line runs
// into no draw the score does not show, is the iteration's result: true,
// with the score in `value` and its move as the best move. Otherwise the
// tables' move goes to cur->best, where the first move's search finds it.
template <int Me>
bool root_table_result(int depth, int& value) {
    cur->best = 0;
    int hash_depth = -1;
    if (PvHashEntry e; read_pv_entry(e)) {
        if (pv_entry_ends_node<Me>(e, depth)) {
            // The stored line is the result: report its move and score.
            for (const MoveEntry* r = root_moves; *r; ++r)
                if (entry_move(*r) == e.move && e.move) root_memory.best_move = e.move;
            root_memory.best_score = value = e.value;
            note_best_line(depth / 2, depth / 2, ScoreBound::Exact);
            return true;
        }
        if (e.move) {
            cur->best = e.move;
            hash_depth = e.depth;
        }
    }
    if (HashEntry* e = probe_hash(cur->key)) {
        e->date = hash_date;
        if (e->move && e->low_depth > hash_depth) cur->best = e->move;
    }
    return false;
}

// What the first root move's search leaves for the rest of the iteration.
struct FirstRootMove {
    int searched;             // 1 when the move was searched, 0 when it was skipped
    SingularResult singular;  // its singular test, with the bound for the PV table
    bool cut;                 // its value reached beta: the iteration ends with it
};

// The first move with the open window, after a singular test against the
// previous iteration's score that may extend it. A better value raises
// alpha and makes the move best.
template <int Me>
FirstRootMove search_first_root_move(int f, int& alpha, int beta, int depth) {
    constexpr int Opp = Me ^ 1;
    FirstRootMove first{};
    if (!is_pseudo_legal<Me>(f)) return first;
    clear_ply_records();
    set_pending_currmove(f, 1);
    int ext = pv_extension<Me>(f, depth);
    // The root's test ignores the move's own extension (the stricter margin
    // is tried whenever the first one holds), and a singular move is
    // extended by the result itself: half a ply, or a full ply by the
    // stricter margin.
    first.singular = pv_singular_test<Me>(0, 0, search_run.prev_score, alpha, depth, f);
    if (first.singular.s > 0) {
        search_run.status.singular = first.singular.s;
        ext = std::max(ext, first.singular.s);
    }
    make_move<Me>(f);
    if (process_count > 1 && left_king_attacked<Me>()) {
        undo_move<Me>(f);
        return first;
    }
    first.searched = 1;
    const int v = -pv_search<Opp>(-beta, -alpha, depth - 2 + ext, pv_child_flags(ext));
    undo_move<Me>(f);
    if (v > alpha) {
        first.cut = new_best_root_move(f, v, depth, alpha, beta);
        alpha = v;
    } else {
        search_run.status.root_failed_low = 1;
        search_run.status.singular = 0;
        if (depth >= 14 || stdin_is_console)
            print_info(root_line_move(), depth / 2, alpha, beta, v);
    }
    return first;
}

// The other moves with zero windows and re-searches. They come from the
// root list; the picker state gives the late-move reductions the reference
// moves of the root. `c` counts the legal moves met, the first included;
// true when a move reached beta (alpha holds its value).
template <int Me>
bool search_later_root_moves(int f, int a0, int& alpha, int beta, int depth, int& c) {
    start_picker(in_check<Me>() ? StageEvasionStart : StageStart);
    start_root_moves(root_moves + 1);
    for (Move m; (m = next_root_move()) != 0;) {
        MoveEntry* entry = last_root_entry();
        if (m == f || !move_is_legal<Me>(m)) continue;
        ++c;
        clear_ply_records();
        set_pending_currmove(m, c);
        if (alpha >= 0 && m == reversal_move()) continue;
        // Extension and late-move reduction as at a PV node, but no killer
        // is spared: no search stores refutations in the root's record, so
        // its killers are leftovers from before the search.
        const int ext = pv_extension<Me>(m, depth);
        const int full = depth - 2 + ext;
        const int reduced = pv_reduced_depth(m, c, depth, full, false);
        // A move whose probe beats alpha is marked for the next iteration,
        // makes the first move unstable, and is the one a stop during its
        // re-search reports; it stays best only when the re-search holds.
        const Move remembered = root_memory.best_move;
        make_move<Me>(m);
        const int v = search_later_move<Me>(alpha, beta, reduced, full, ext, [&] {
            *entry = with_score(*entry, 1);
            search_run.status.best_stable = 0;
            root_memory.best_move = m;
        });
        if (v <= alpha) root_memory.best_move = remembered;
        undo_move<Me>(m);
        if (v > alpha) {
            *entry = with_score(*entry, c + 3);
            search_run.status.best_changed = 1;
            const bool cut = new_best_root_move(m, v, depth, a0, beta);
            alpha = v;
            if (cut) return true;
        }
    }
    return false;
}

}  // namespace

template <int Me>
int root_search(int alpha, int beta, int depth) {
    // Node count at entry, for this iteration's share of the search.
    const u64 k0 = node_count / 1024;
    depth = std::max(depth, 2);
    const int a0 = alpha;
    if (!root_moves[0]) return 0;
    announce_depth(depth);
    order_root_moves();
    int table_value;
    if (root_table_result<Me>(depth, table_value)) return table_value;

    // The first move, and the root's own evaluation for the generators.
    const int f = entry_move(root_moves[0]);
    evaluate();
    const FirstRootMove first = search_first_root_move<Me>(f, alpha, beta, depth);
    if (first.cut) return alpha;
    int c = first.searched;
    if (search_later_root_moves<Me>(f, a0, alpha, beta, depth, c)) return alpha;

    // No legal move searched and not in check: stalemate, a draw for every table.
    if (c == 0 && !in_check<Me>()) {
        store_stalemate(true);
        return 0;
    }
    if (!search_request.searchmoves_given) store_upper(alpha, depth);
    if (alpha > a0) {
        store_lower(cur->best, alpha, depth);
        if (!search_request.searchmoves_given)
            store_pv(cur->best, alpha, depth, first.singular.ex_value,
                     cur->best == f ? first.singular.ex_depth : 0, int(node_count / 1024 - k0));
    }
    return alpha;
}

template <int Me>
int multipv_root_search(int depth) {
    constexpr int Opp = Me ^ 1;
    const int k = search_request.multipv;
    announce_depth(depth);
    // The lowest score of the lines shown.
    int worst = MATE;
    // Moves an entry towards the front past entries with a lower score.
    auto bubble_up = [](int i) {
        while (i > 0 && entry_score(multipv_lines[i - 1]) < entry_score(multipv_lines[i])) {
            const MoveEntry t = multipv_lines[i - 1];
            multipv_lines[i - 1] = multipv_lines[i];
            multipv_lines[i] = t;
            --i;
        }
    };
    for (int i = 0; multipv_lines[i]; ++i) {
        const int m = entry_move(multipv_lines[i]);
        multipv_lines[i] = with_score(multipv_lines[i], 0);
        set_pending_currmove(m, i + 1);
        // A passed-pawn push is extended, a check is not: this mode searches
        // every move unreduced and k of them with the open window, where a
        // ply more for each checking move would cost the most. The reply to
        // a check still meets all its evasions, and a forced one is extended
        // there.
        const int ext = passer_push_extension<Me>(m, depth);
        const int full = depth - 2 + ext;
        // The first k moves fill the lines with the open window; a later
        // move is probed against the worst line and searched open only when
        // it beats it.
        const bool filling = i < k;
        make_move<Me>(m);
        const int v = filling ? -pv_search<Opp>(-MATE, MATE, full, pv_child_flags(ext))
                              : probe_then_open<Me>(worst, MATE, full, full, ext);
        multipv_lines[i] = with_score(multipv_lines[i], v);
        undo_move<Me>(m);
        // A later move that beats the worst line takes its place; the lines
        // after it move one down into the rest of the list.
        int place = i;
        if (!filling) {
            if (v <= worst) continue;
            const MoveEntry e = multipv_lines[i];
            std::memmove(&multipv_lines[k], &multipv_lines[k - 1], sizeof(MoveEntry) * (i - k + 1));
            multipv_lines[k - 1] = e;
            place = k - 1;
        }
        bubble_up(place);
        root_memory.best_move = entry_move(multipv_lines[0]);
        root_memory.best_score = entry_score(multipv_lines[0]);
        note_best_line(depth / 2, selective_depth(), ScoreBound::Exact);
        worst = filling ? std::min(worst, v) : entry_score(multipv_lines[k - 1]);
        print_multipv_info(multipv_lines, depth / 2, i);
    }
    return entry_score(multipv_lines[0]);
}

namespace {

// The search is over: leave the busy state and answer, or hold the answer
// when the client expects it only after its stop or ponderhit (a depth or
// node limit can end an infinite or ponder search before then).
void finish_search() {
    end_shared_search();
    if (search_run.wait_for_stop)
        search_run.bestmove_owed = true;
    else
        send_bestmove();
}

// A new iteration starts with a stable first move, until a later move shows
// otherwise.
void begin_iteration() {
    clear_ply_records();
    search_run.status.best_stable = 1;
    search_run.status.root_failed_low = 0;
    search_run.status.best_changed = 0;
    search_run.status.singular = 0;
}

// An iteration is complete: its time and the speed measured so far go to the
// time plan (at least `time_floor` ms, the estimated cost of a stored line the
// search continued from), and the root time check judges whether another is
// worth starting.
void complete_iteration(int time_floor) {
    root_memory.easy_count = 0;
    update_speed(time_floor);
    root_time_check();
}

// What the PV table holds for the root from an earlier search: the exact
// score of the move the root list now puts first. depth 0 when there is
// nothing to continue from.
template <int Me>
PvHashEntry stored_root_line() {
    PvHashEntry line{};
    if (PvHashEntry* e = probe_pv(cur->key)) {
        e->date = hash_date;
        if (e->move && is_pseudo_legal<Me>(e->move) && e->move == root_memory.best_move &&
            e->depth > 0)
            line = *e;
    }
    return line;
}

// The time a stored line must have cost for an instant reply: the whole
// target time, or 30 % of it when the stored singular test showed the move
// better than the rest by 8 at nearly the stored depth, 20 % when by 16.
// Such a move also enters the search as stable and singular.
int instant_reply_budget(const PvHashEntry& line) {
    const int depth = line.depth, value = line.value;
    if (line.ex_depth < singular_depth(depth) || line.ex_value > value - SingularMargin)
        return time_plan.target_time;
    search_run.saved_status.best_stable = 1;
    search_run.saved_status.singular = 1;
    if (line.ex_value > value - StrictSingularMargin)
        return int((long long)time_plan.target_time * 30 / 100);
    search_run.saved_status.singular = 2;
    return int((long long)time_plan.target_time * 20 / 100);
}

// The instant reply: the root's stored line reaches nearly as deep as the
// last search went and its score has not fallen, so an earlier search has
// done this one's work already. Its cost is estimated from the nodes spent
// below the root at the last search's speed; when that reaches the reply's
// budget, the stored move is played without a search. A third easy reply in
// a row is refused and its estimate dropped: the move is searched, and the
// speed measured afresh. Returns true when the reply is sent; `estimate`
// gets the estimated cost in ms (0 when there is none), which a search that
// continues from the stored line counts as its least time.
template <int Me>
bool instant_reply(const PvHashEntry& line, int last_iter_time_before, int& estimate) {
    estimate = 0;
    if (line.depth < root_memory.last_depth - 8 ||
        root_memory.last_root_score < root_memory.last_exact_score ||
        line.value < root_memory.last_exact_score || last_iter_time_before == 0 ||
        root_memory.nodes_per_ms == 0)
        return false;
    const int budget = instant_reply_budget(line);
    const u64 spent = u64(u32(line.knodes)) * 1024 / root_memory.nodes_per_ms;
    estimate = int(spent < u64(last_iter_time_before) ? spent : u64(last_iter_time_before));
    if (estimate < 0) estimate = 0;
    root_memory.last_iter_time = estimate;
    if (estimate < budget || time_plan.untimed) return false;
    ++root_memory.easy_count;
    if (estimate > 0 && root_memory.easy_count > 2) {
        root_memory.nodes_per_ms = 0;
        estimate = 0;
        root_memory.last_iter_time = 0;
        return false;
    }
    if (estimate <= 0) root_memory.easy_count = 0;
    if (instant_reply_refused<Me>(root_memory.best_move, line.value)) return false;
    root_memory.last_depth = line.depth;
    root_memory.last_exact_score = root_memory.last_root_score = line.value;
    finish_search();
    return true;
}

// One iteration at `depth` with an aspiration window around the previous
// score. A fail low widens the window downwards and searches the same depth
// again. A fail high is taken as the iteration's result: the depth counts as
// complete and the search goes on one iteration deeper (within the depth
// limit), with the window widened upwards. Once the widening reaches 512 the
// full window settles the depth. Returns the score; `depth` is the depth of
// the last search made.
template <int Me>
int aspiration_search(int& depth, int time_floor) {
    int delta = 8, lo = search_run.prev_score - 8, hi = search_run.prev_score + 8;
    for (;;) {
        const int score = root_search<Me>(lo, hi, depth);
        if (score <= lo) {
            lo -= delta;
            search_run.status.root_failed_low = 1;
            root_memory.last_root_score = score;
            delta *= 2;
        } else if (score >= hi) {
            search_run.status.best_stable = 1;
            search_run.status.root_failed_low = 0;
            search_run.status.best_changed = 0;
            search_run.status.singular = std::max(search_run.status.singular, 1);
            hi += delta;
            delta *= 2;
            root_memory.last_depth = depth;
            if (depth + 2 < search_request.depth_limit) depth += 2;
            complete_iteration(time_floor);
            clear_ply_records();
            root_memory.last_root_score = score;
        } else {
            root_memory.last_exact_score = root_memory.last_root_score = score;
            return score;
        }
        search_run.saved_status = search_run.status;
        if (delta >= 512) {
            const int full = root_search<Me>(-MATE, MATE, depth);
            root_memory.last_root_score = root_memory.last_exact_score = full;
            return full;
        }
    }
}

}  // namespace

template <int Me>
void root_driver() {
    // A new search (start_search has set its counters): advance the date.
    advance_date_for_setup();
    tables_written = true;
    // The root moves, generated from the evaluated root position.
    cur = state_stack;
    evaluate();
    generate_root_moves<Me>();
    // In the tables, only the moves that keep the table's result.
    filter_root_moves_by_tables();
    // MultiPV keeps its own copy of the list for the later lines.
    if (search_request.multipv > 1) std::memcpy(multipv_lines, root_moves, sizeof(root_moves));
    // No legal move. UCI still wants one bestmove line per go.
    root_memory.best_move = entry_move(root_moves[0]);
    if (!root_memory.best_move) {
        root_memory.best_score = in_check<Me>() ? -MATE : 0;
        finish_search();
        return;
    }
    // The abort point: a stop or the clock seen by a time check resumes here.
    save_root();
    if (setjmp(root_abort)) {
        restore_root();
        finish_search();
        return;
    }
    // A single legal move under a time control is answered at once.
    if (!root_moves[1] && !time_plan.untimed) {
        time_plan.untimed = true;
        const int score = root_search<Me>(-MATE, MATE, 4);
        time_plan.untimed = false;
        root_memory.last_depth = 128;
        note_best_line(6, selective_depth(), ScoreBound::Exact);
        print_info(root_line_move(), 6, -MATE, MATE, score);
        finish_search();
        return;
    }
    // The iteration bookkeeping starts afresh with the run (start_search).
    const int last_iter_time_before = root_memory.last_iter_time;
    // Continue from the depth the PV table holds for the root, or reply at once.
    const PvHashEntry line = stored_root_line<Me>();
    int first_depth = 2, estimate = 0;
    root_memory.last_iter_time = 0;
    if (line.depth > 0 && search_request.multipv == 1) {
        root_memory.best_score = search_run.prev_score = line.value;
        note_best_line(line.depth / 2, line.depth / 2, ScoreBound::Exact);
        if (pv_hash_option) {
            print_info(root_line_move(), line.depth / 2, -MATE, MATE, line.value);
            first_depth = (line.depth + 2) & ~1;
        }
        if (instant_reply<Me>(line, last_iter_time_before, estimate)) return;
    }
    // Iterative deepening.
    for (int d = first_depth; d < search_request.depth_limit; d += 2) {
        begin_iteration();
        int score;
        if (search_request.multipv > 1) {
            score = multipv_root_search<Me>(d);
        } else if (d >= 14 && search_options.aspiration) {
            score = aspiration_search<Me>(d, estimate);
        } else {
            score = root_search<Me>(-MATE, MATE, d);
            root_memory.last_root_score = root_memory.last_exact_score = score;
        }
        root_memory.last_depth = d;
        // go mate N: a mate in N moves or fewer ends the search.
        if (search_request.mate_limit && score >= MATE - (2 * search_request.mate_limit - 1)) break;
        search_run.status.score_dropped = score < search_run.prev_score - 50;
        search_run.saved_status = search_run.status;
        search_run.prev_score = score;
        complete_iteration(estimate);
    }
    finish_search();
}

void run_root_driver() {
    if (cur->turn == White)
        root_driver<White>();
    else
        root_driver<Black>();
}

template void generate_root_moves<White>();
template void generate_root_moves<Black>();
template int root_search<White>(int, int, int);
template int root_search<Black>(int, int, int);
template int multipv_root_search<White>(int);
template int multipv_root_search<Black>(int);
template void root_driver<White>();
template void root_driver<Black>();
