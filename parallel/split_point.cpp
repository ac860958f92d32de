// Split-point records: allocation, filling, closing, and the copy of the
// split node that lets another process rebuild it.
#include "parallel/split_point.h"

#include <cstring>

#include "board/bitboard.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "search/control.h"
#include "search/tt.h"

void lock_split_point(SplitPoint& sp) {
    if (is_parent)
        parent_lock(sp);
    else
        acquire_lock(sp.lock, lock_word(process_index));
}

void unlock_split_point(SplitPoint& sp) {
    release_lock(sp.lock);
}

// Only the active mask is consulted, and a point's bit is set when run_split_point starts on it,
// so a point that was opened but not yet run would be handed out again. With bits 0, 1 and 3 set,
// the result is 2.
int find_free_split_point() {
    const u64 free = ~shared_read(shared->active_split_mask);
    return free ? lsb(free) : -1;
}

// The old move records stay in place: a move_count of 0 puts them out of reach until
// add_split_move overwrites them.
void init_split_point(SplitPoint& sp, int alpha, int beta, int depth, bool pv, int singular,
                      int ply) {
    sp.reserved = 1;
    sp.active = 0;
    sp.cutoff = 0;
    sp.move_count = 0;
    sp.current = 0;
    sp.joined = 0;
    sp.best_move = 0;
    sp.alpha = alpha;
    sp.beta = beta;
    sp.depth = depth;
    sp.pv = pv;
    sp.singular = singular;
    sp.ply = ply;
}

void add_split_move(SplitPoint& sp, int move, int reduced_depth, int full_depth, int stage,
                    int ext) {
    SplitMove& rec = sp.moves[sp.move_count];
    rec.move = u16(move);
    rec.reduced_depth = u8(reduced_depth);
    rec.full_depth = u8(full_depth);
    rec.stage = u8(stage);
    rec.ext = u8(ext);
    // The owner keeps its old value here, so it means something only once StatusClaimed is set.
    rec.status = 0;
    ++sp.move_count;
}

void close_split_point(SplitPoint& sp) {
    if (sp.active) {
        for (int i = 0; i < sp.move_count; ++i) {
            const SplitMove& rec = sp.moves[i];
            // A status of 2 (claimed, not done) means a search is still running; 6 means its
            // result is already posted, and a stop sent then could hit the child's next move.
            if ((rec.status & (StatusClaimed | StatusDone)) == StatusClaimed &&
                rec.owner != process_index)
                atomic_or(shared->stop_mask, process_bit(rec.owner));
        }
    }
    sp.reserved = 0;
    sp.active = 0;
    // The index comes from the address, so sp must be the element in the shared array, never a
    // copy.
    const int index = int(&sp - shared->split_points);
    atomic_and(shared->active_split_mask, ~(u64(1) << index));
}

void close_split_points_from(int ply) {
    // The loop walks a snapshot of the mask, so the bits that close_split_point clears do not
    // disturb it.
    for (u64 m = shared_read(shared->active_split_mask); m; m &= m - 1) {
        SplitPoint& sp = split_point(lsb(m));
        lock_split_point(sp);
        if (sp.ply >= ply && sp.ply <= 127) close_split_point(sp);
        unlock_split_point(sp);
    }
}

// The copy serves two readers: children rebuild the node from it, and the parent restores its
// board and key count from it after a cutoff jump.
void save_position(SavedPosition& dest) {
    dest.key = cur->key;
    dest.pawn_key = cur->pawn_key;
    dest.move = cur->move;
    dest.turn = cur->turn;
    dest.castle_flags = cur->castle_flags;
    dest.ply50 = cur->ply50;
    dest.ep_square = cur->ep_square;
    dest.piece = cur->piece;
    dest.capture = cur->capture;
    std::memcpy(dest.square, board.square, sizeof(dest.square));
    dest.pst = cur->pst;
    dest.material = cur->material;
    // Newest first. The repetition walk never looks further back than the
    // fifty-move counter or the start of the history, and the slots hold at
    // most 100 keys (a counter of 100 is a draw before any walk).
    int n = cur->ply50 < key_count ? cur->ply50 : key_count;
    if (n > 99) n = 99;
    std::memset(dest.keys, 0, sizeof(dest.keys));
    // With ply50 3 and key_count 10, keys[0..3] take key_history[10] down to [7]; load_position
    // puts them back at [3] down to [0] and sets key_count to 3.
    for (int i = 0; i <= n; ++i) dest.keys[i] = key_history[key_count - i];
    const int h = height();
    // Records up to height 126 are copied: at height 120 that is six, 121 to 126, and the other
    // ten slots are zeroed.
    const int filled = 126 - h < 16 ? 126 - h : 16;
    for (int k = 0; k < 16; ++k) {
        dest.killers[k][0] = k < filled ? cur[1 + k].killer[0] : 0;
        dest.killers[k][1] = k < filled ? cur[1 + k].killer[1] : 0;
    }
    dest.key_count = key_count;
    dest.hash_date = hash_date;
    dest.below_score = h > 0 ? cur[-1].score : 0;
}

void restore_board(const SavedPosition& src) {
    std::memset(board.bb, 0, sizeof(board.bb));
    for (int s = 0; s < 64; ++s) {
        const int code = src.square[s];
        board.square[s] = u8(code);
        if (code) {
            board.bb[code] |= bit(s);
            // The code's lowest bit picks a combined board: code 7 goes into bb[7] and bb[1].
            board.bb[code & 1] |= bit(s);
        }
    }
}

void load_position(const SavedPosition& src, int ply) {
    cur = state_stack + ply;
    cur->key = src.key;
    cur->pawn_key = src.pawn_key;
    cur->move = src.move;
    cur->capture = src.capture;
    cur->turn = src.turn;
    cur->castle_flags = src.castle_flags;
    cur->ply50 = src.ply50;
    cur->ep_square = src.ep_square;
    cur->piece = src.piece;
    cur->pst = src.pst;
    cur->material = src.material;
    cur->eval_key = 0;  // the record's attack maps belong to another node
    restore_board(src);
    // The history holds as many keys as the parent's walk could reach.
    int n = src.ply50 < src.key_count ? src.ply50 : src.key_count;
    if (n > 99) n = 99;
    key_count = n;
    for (int i = 0; i <= n; ++i) key_history[n - i] = src.keys[i];
    hash_date = u16(src.hash_date);
    // The record below is this process's own, left by its earlier work;
    // the node's evaluation reads its score.
    if (ply > 0) state_stack[ply - 1].score = src.below_score;
    const int filled = 126 - ply < 16 ? 126 - ply : 16;
    for (int k = 0; k < filled; ++k) {
        cur[1 + k].killer[0] = src.killers[k][0];
        cur[1 + k].killer[1] = src.killers[k][1];
    }
}

// These are plain writes, and the memset also wipes the locks, so a process holding one would lose
// it.
void reset_split_points() {
    shared->active_split_mask = 0;
    shared->busy_mask = 0;
    shared->stop_mask = 0;
    shared->cutoff_mask = 0;
    shared->missing_mask = 0;
    std::memset(static_cast<void*>(shared->split_points), 0, sizeof(shared->split_points));
}
