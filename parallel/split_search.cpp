// The split-point protocol: the parent's search over a split point, the
// parent's and the children's polls, and a child's search of one joined move.
//
// The parent never waits for a child. In its first pass it claims and
// searches every record no child has taken; in its second pass it takes over
// every record that is still unfinished and tells the child that had it to
// stop. A child that reaches beta marks the split point cut off; the parent
// notices at its next poll and jumps straight back into the split-point
// search, abandoning whatever it was searching below it.
//
// Two kinds of non-local exit meet here, and neither is taken with a lock
// held: the parent's jump to a split point's saved context (kept in the split
// point itself, used only by the parent) and a child's jump to its join point.
// Frames they abandon hold only trivially destructible values.
#include "parallel/split_search.h"

#include <csetjmp>

#include "board/bitboard.h"
#include "board/picker.h"
#include "board/position.h"
#include "eval/eval.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/shared_settings.h"
#include "parallel/split_point.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"
#include "search/split_hooks.h"

static_assert(sizeof(std::jmp_buf) <= sizeof(SplitPoint::jump_state));
static_assert(alignof(std::jmp_buf) <= alignof(SplitPoint));
static_assert(offsetof(SplitPoint, jump_state) % alignof(std::jmp_buf) == 0);

namespace {

std::jmp_buf& jump_state(SplitPoint& sp) {
    return *reinterpret_cast<std::jmp_buf*>(sp.jump_state);
}

// A child's join point: where a stop request for its move resumes it.
std::jmp_buf join_point;
bool join_live;  // the join point's frame is on the stack
RebuildCounts rebuilds;

// What a child takes from the split point when it joins: everything it needs
// to search its move without looking at the split point again.
struct JoinedMove {
    int index;  // split point
    int record;
    int move;
    int reduced_depth;
    int full_depth;
    int ext;
    int alpha;
    int beta;
    bool pv;
};
static_assert(std::is_trivially_destructible_v<JoinedMove>);

// A child searches its move like the split node's own loop would, with the
// window it read when it joined: a PV move with a zero-window probe at alpha
// and the open window to confirm; a zero-window move against beta, at the
// full depth when the reduced search fails high.
template <int Me>
int search_joined_move(const JoinedMove& job) {
    constexpr int Opp = Me ^ 1;
    const int m = job.move, ext = job.ext;
    make_move<Me>(m);
    int v;
    if (job.pv) {
        v = -scout_search<Opp>(-job.alpha, job.reduced_depth, child_flags(ext));
        if (v > job.alpha)
            v = -pv_search<Opp>(-job.beta, -job.alpha, job.full_depth, pv_child_flags(ext));
    } else {
        v = -scout_search<Opp>(1 - job.beta, job.reduced_depth, child_flags(ext));
        if (v >= job.beta && job.reduced_depth < job.full_depth)
            v = -scout_search<Opp>(1 - job.beta, job.full_depth, research_flags(ext));
    }
    undo_move<Me>(m);
    return v;
}

// Joining, entered with the split point's lock held: claim the record,
// rebuild the node, search the move, post the result.
void join(int index, int record) {
    const int p = process_index;
    JoinedMove job;
    {
        SplitPoint& sp = split_point(index);
        SplitMove& rec = sp.moves[record];
        rec.status |= StatusClaimed;
        rec.owner = u8(p);
        if (p < 32) sp.joined |= u32(1) << p;
        job = {index,   record,   rec.move, rec.reduced_depth, rec.full_depth,
               rec.ext, sp.alpha, sp.beta,  sp.pv != 0};
        // Busy from the moment the record is ours, so that the child above
        // this one may look for work at once instead of after the set-up.
        atomic_or(shared->busy_mask, process_bit(p));
        load_position(sp.position, sp.ply);
        ++rebuilds.rebuilt;
        if (sp.ply > 0 && state_stack[sp.ply - 1].score != sp.position.below_score)
            ++rebuilds.stale_below;
        // With go nodes N the child adds its nodes at every poll, as the
        // parent does, so that the shared count stays close to the truth.
        node_checks.node_limit = shared_read(shared->node_limit);
        unlock_split_point(sp);
    }
    // The node's evaluation is of this process's own copy: it needs no lock,
    // and holding the split point's meanwhile kept the parent and the other
    // children waiting.
    evaluate();
    // The join point. A stop request found by a poll inside the search
    // below comes back here; the move's result is dropped.
    if (setjmp(join_point)) {
        join_live = false;
        // What the move counted goes to the shared counter when it is done:
        // left over, it would count in the parent's next search instead.
        flush_node_count();
        atomic_and(shared->busy_mask, ~process_bit(p));
        return;
    }
    join_live = true;
    const int v =
        cur->turn == White ? search_joined_move<White>(job) : search_joined_move<Black>(job);
    join_live = false;
    flush_node_count();

    SplitPoint& sp = split_point(job.index);
    lock_split_point(sp);
    atomic_and(shared->busy_mask, ~process_bit(p));
    // A stop that arrived after the last poll: the parent has taken the move
    // over or closed the split point, so the result no longer belongs here.
    if (test_and_reset(shared->stop_mask, p)) {
        unlock_split_point(sp);
        return;
    }
    sp.moves[job.record].status |= StatusDone;
    if (v > sp.alpha) {
        sp.alpha = v < job.beta ? v : job.beta;
        sp.best_move = job.move;
        if (v >= job.beta) {
            sp.cutoff = 1;
            atomic_or(shared->cutoff_mask, u64(1) << job.index);
        }
    }
    unlock_split_point(sp);
}

// The first record after the parent's current one that nobody has claimed;
// 0 when there is none (record 0 is never after the current one).
int first_unclaimed(const SplitPoint& sp) {
    const int count = shared_read(sp.move_count);
    for (int j = shared_read(sp.current) + 1; j < count; ++j)
        if (!(shared_read(sp.moves[j].status) & StatusClaimed)) return j;
    return 0;
}

bool joinable(const SplitPoint& sp) {
    return shared_read(sp.active) && !shared_read(sp.cutoff) && !shared_read(sp.lock);
}

// The split point most worth helping: deep nodes first, singular ones and
// those nobody has joined yet a little earlier, and among similar nodes the
// one whose free move lies closest to where the parent is.
int choose_split_point(int& record) {
    int best = -1, best_merit = 0;
    for (u64 m = shared_read(shared->active_split_mask); m; m &= m - 1) {
        const int i = lsb(m);
        const SplitPoint& sp = split_point(i);
        if (!joinable(sp)) continue;
        const int j = first_unclaimed(sp);
        if (!j) continue;
        const int depth = shared_read(sp.depth);
        const int current = shared_read(sp.current);
        const int merit = 1024 * (depth + 2 * shared_read(sp.singular) + 1024 +
                                  (depth >= 20 ? 512 : 0) + (shared_read(sp.joined) ? 0 : 128)) -
                          (16384 * (j - current)) / j;
        if (best < 0 || merit > best_merit) {
            best = i;
            best_merit = merit;
            record = j;
        }
    }
    return best;
}

// The plain read keeps the locked operation, and the traffic on the shared
// line it brings, out of the common case in which nothing was asked. A go
// nodes N search also ends here, in every process, once the nodes of all of
// them reach N: waiting for the parent to see it and stop each child would
// let the count run on.
bool node_limit_reached() {
    const u32 limit = shared_read(shared->node_limit);
    return limit && shared_read(shared->nodes) >= limit;
}

void honour_stop_request() {
    const int p = process_index;
    const bool stop =
        (shared_read(shared->stop_mask) & process_bit(p)) && test_and_reset(shared->stop_mask, p);
    if ((stop || node_limit_reached()) && join_live) std::longjmp(join_point, 1);
}

// A lost child's lock had to be taken over: the split points may hold
// half-made changes, so the search in hand ends as a stop ends it, through
// the time check's abort (the root's move and score stand). Without a time
// check to leave by (a test of the split points alone) it goes on.
void abandon_if_untrusted() {
    if (!split_points_untrusted) return;
    stop_requested = true;
    if (tree_time_check_hook) tree_time_check_hook();
}

// The parent's lock inside a search: never held across the abandonment.
void lock_in_search(SplitPoint& sp) {
    parent_lock(sp);
    if (!split_points_untrusted) return;
    release_lock(sp.lock);
    abandon_if_untrusted();
    parent_lock(sp);
}

}  // namespace

void parent_poll() {
    if (!shared_read(shared->cutoff_mask)) return;
    for (u64 m = exchange(shared->cutoff_mask, u64(0)); m; m &= m - 1) {
        SplitPoint& sp = split_point(lsb(m));
        lock_in_search(sp);
        const bool cut = sp.active && sp.cutoff;
        release_lock(sp.lock);
        // The other cut split points keep their flag and are seen when the
        // split-point search returns to them.
        if (cut) std::longjmp(jump_state(sp), 1);
    }
}

void child_poll() {
    const int p = process_index;
    const u64 me = process_bit(p), lower = process_bit(p - 1);
    honour_stop_request();
    for (;;) {
        // Inside a joined search the poll only serves the stop request.
        if (shared_read(shared->busy_mask) & me) return;
        // No search: the child takes up what the parent has published and
        // answers its questions, and sleeps.
        if (!(shared_read(shared->busy_mask) & 1)) {
            take_up_settings();
            answer_report_request();
            platform::sleep_ms(1);
            return;
        }
        while (!shared_read(shared->active_split_mask) && (shared_read(shared->busy_mask) & 1))
            spin_pause();
        // The children join in index order: each waits until the one below
        // it has found work, unless that one takes no part (lost, or still
        // starting up).
        while ((shared_read(shared->busy_mask) & 1) && !(shared_read(shared->busy_mask) & lower) &&
               !(shared_read(shared->missing_mask) & lower))
            spin_pause();
        // Nothing more to search once go nodes N is reached; the parent
        // ends the search in a moment.
        int j = 0;
        const int i = node_limit_reached() ? -1 : choose_split_point(j);
        if (i >= 0 && joinable(split_point(i)) && first_unclaimed(split_point(i)) == j) {
            SplitPoint& sp = split_point(i);
            lock_split_point(sp);
            const bool open = sp.active && !sp.cutoff && sp.current < j && j < sp.move_count &&
                              !(sp.moves[j].status & StatusClaimed);
            // Settings the parent published before it opened the split point
            // are seen here, under the lock it released since; the child
            // takes them up before it searches anything of this search.
            if (open && !settings_changed()) {
                join(i, j);
                return;
            }
            unlock_split_point(sp);
            take_up_settings();
        }
        honour_stop_request();
    }
}

RebuildCounts rebuild_counts() {
    return rebuilds;
}

int split_point_best_move(int sp) {
    return split_point(sp).best_move;
}

int split_point_other_quiets(int sp, int best, Move* out) {
    const SplitPoint& point = split_point(sp);
    int n = 0;
    for (int i = 0; i < point.move_count; ++i) {
        const SplitMove& rec = point.moves[i];
        if ((rec.status & StatusDone) && rec.stage == StageQuiets && rec.move != best)
            out[n++] = rec.move;
    }
    return n;
}

void add_shared_nodes(u64 nodes) {
    atomic_add(shared->nodes, nodes);
}

u64 shared_nodes() {
    return shared_read(shared->nodes);
}

void mark_searching() {
    atomic_or(shared->busy_mask, process_bit(process_index));
}

int open_split_point(int alpha, int beta, int depth, bool pv, int singular, int ply) {
    const int i = find_free_split_point();
    if (i >= 0) init_split_point(split_point(i), alpha, beta, depth, pv, singular, ply);
    return i;
}

bool hand_move_to_split_point(int sp, int move, int reduced_depth, int full_depth, int stage,
                              int ext) {
    SplitPoint& point = split_point(sp);
    add_split_move(point, move, reduced_depth, full_depth, stage, ext);
    return point.move_count < SplitMoveCapacity;
}

template <int Me>
int run_split_point(int index) {
    constexpr int Opp = Me ^ 1;
    SplitPoint& sp = split_point(index);
    if (sp.move_count == 0) return sp.alpha;
    save_position(sp.position);

    // A child's cutoff brings the parent back here from any depth below.
    // The searches in between are gone; their position is rebuilt from the
    // saved copy. Only unchanged values (index, sp) are used after the jump.
    if (setjmp(jump_state(sp))) {
        lock_in_search(sp);
        close_split_point(sp);
        release_lock(sp.lock);
        close_split_points_from(sp.ply + 1);
        cur = state_stack + sp.ply;
        key_count = sp.position.key_count;
        restore_board(sp.position);
        abandon_if_untrusted();
        return sp.beta;
    }

    lock_in_search(sp);
    atomic_or(shared->active_split_mask, u64(1) << index);
    sp.active = 1;
    sp.cutoff = 0;
    sp.reserved = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < sp.move_count; ++i) {
            SplitMove& rec = sp.moves[i];
            if (pass == 0) shared_write(sp.current, i);
            if (rec.status & StatusDone) continue;
            if (pass == 0) {
                if (rec.status & StatusClaimed) continue;
                rec.status |= StatusClaimed;
                rec.owner = 0;
            } else if ((rec.status & StatusClaimed) && rec.owner != 0) {
                // Still unfinished by its child: the parent takes it over.
                atomic_or(shared->stop_mask, process_bit(rec.owner));
                rec.owner = 0;
            }
            const int m = rec.move, ext = rec.ext;
            const int reduced = rec.reduced_depth, full = rec.full_depth;
            const int a = sp.alpha;
            release_lock(sp.lock);

            make_move<Me>(m);
            int v = -scout_search<Opp>(-a, reduced, child_flags(ext));
            if (v > a) {
                // A PV move is confirmed with the window as it stands now;
                // when a child has already reached beta there is nothing to
                // confirm (the cutoff is taken below).
                const int alpha_now = shared_read(sp.alpha);
                if (sp.pv) {
                    if (alpha_now < sp.beta)
                        v = -pv_search<Opp>(-sp.beta, -alpha_now, full, pv_child_flags(ext));
                } else if (reduced < full)
                    v = -scout_search<Opp>(-a, full, research_flags(ext));
            }
            undo_move<Me>(m);

            lock_in_search(sp);
            if (sp.cutoff) {
                close_split_point(sp);
                release_lock(sp.lock);
                return sp.beta;
            }
            rec.status |= StatusDone;
            if (v > sp.alpha) {
                sp.best_move = m;
                sp.alpha = v < sp.beta ? v : sp.beta;
                if (v >= sp.beta) {
                    close_split_point(sp);
                    release_lock(sp.lock);
                    return sp.beta;
                }
            }
        }
    }
    close_split_point(sp);
    const int alpha = sp.alpha;
    release_lock(sp.lock);
    return alpha;
}

template int run_split_point<White>(int);
template int run_split_point<Black>(int);
