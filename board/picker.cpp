// The staged move picker. Moves are generated lazily, one stage at a time,
// so that a cutoff by an early move saves the generation of the rest. The
// normal sequence hands out the hash move, winning and equal captures,
// killers and reference moves, quiet moves and losing captures; a node in
// check the hash move and then every evasion; a futility node the hash
// move, the captures of its mask and quiet checks (Stage, board/picker.h).
//
// Every stage fills the ply's own move list and points cursor at the first
// entry to hand out; a zero entry ends the stage. Losing captures are
// parked at the front of the list (up to bad_end) while the later stages
// write behind them.
#include "board/picker.h"

#include <utility>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/see.h"
#include "board/validity.h"

u16 history[16][64];

namespace {

// Enters a new stage: generates and orders its moves.
template <int Me>
void enter_stage() {
    PlyState* s = cur;
    s->gen_flags &= ~FlagSelectBest;
    switch (s->stage) {
        case StageHashMove:
        case StageEvasionHashMove:
        case StageFutilityHashMove:
            s->moves[0] = MoveEntry(s->hash_move);
            s->moves[1] = 0;
            s->cursor = s->moves;
            break;
        case StageGoodCaptures: {
            s->mask = board.bb[Me ^ 1];
            MoveEntry* end = gen_captures<Me>(s->moves);
            // Losing captures move to the front. A slot that received an
            // entry from the front is tested again.
            MoveEntry* b = s->moves;
            for (MoveEntry* i = end - 1; i >= b;) {
                if (!see_ok<Me>(entry_move(*i), 0))
                    std::swap(*i, *b++);
                else
                    --i;
            }
            s->bad_end = b;
            s->cursor = b;
            sort_moves(b, end);
            break;
        }
        case StageKillers: {
            MoveEntry* p = s->bad_end;
            s->cursor = p;
            const u16 k0 = s->killer[0], k1 = s->killer[1];
            if (k0) *p++ = k0;
            if (k1) *p++ = k1;
            for (u16 r : s->ref)
                if (r && r != k0 && r != k1) *p++ = r;
            *p = 0;
            break;
        }
        case StageQuiets:
            gen_quiets<Me>(s->bad_end);
            s->gen_flags |= FlagSelectBest;
            s->cursor = s->bad_end;
            break;
        case StageBadCaptures:
            *s->bad_end = 0;
            s->cursor = s->moves;
            if (!(s->gen_flags & FlagLosingUnsorted)) sort_moves(s->moves, s->bad_end);
            break;
        case StageEvasions: {
            s->mask = AllSquares;
            MoveEntry* end = gen_evasions<Me>(s->moves);
            score_evasions(s->moves);
            sort_moves(s->moves, end);
            s->cursor = s->moves;
            break;
        }
        case StageFutilityCaptures: {
            MoveEntry* end = gen_captures<Me>(s->moves);
            sort_moves(s->moves, end);
            s->cursor = s->moves;
            break;
        }
        case StageFutilityChecks: {
            MoveEntry* end = gen_checks<Me>(s->moves);
            sort_moves(s->moves, end);
            s->cursor = s->moves;
            break;
        }
        default:  // the start stages hand out nothing themselves
            break;
    }
}

}  // namespace

template <int Me>
Move next_move() {
    PlyState* s = cur;
    for (;;) {
        // An end stage stays an end: the picker never runs past it.
        if (is_end_stage(s->stage)) return 0;
        MoveEntry e = *s->cursor;
        if (e == 0) {
            ++s->stage;
            if (is_end_stage(s->stage)) return 0;
            enter_stage<Me>();
            continue;
        }
        if (s->gen_flags & FlagSelectBest) {
            MoveEntry* best = best_entry(s->cursor);
            e = *best;
            *best = *s->cursor;
            *s->cursor = e;
        }
        ++s->cursor;
        const Move m = entry_move(e);
        if (s->stage == StageQuiets &&
            (m == s->killer[0] || m == s->killer[1] || m == s->ref[0] || m == s->ref[1]))
            continue;
        // A killer must be quiet here. A castling is, whatever stands on its
        // target, and the quiet stage skips it as a killer: it is tried here.
        if (s->stage == StageKillers &&
            ((board.square[move_to(m)] != Empty && !is_castling(m)) || !is_pseudo_legal<Me>(m)))
            continue;
        return m;
    }
}

void sort_moves(MoveEntry* first, MoveEntry* end) {
    for (MoveEntry* i = first; i + 1 < end; ++i) {
        MoveEntry* best = i;
        for (MoveEntry* p = i + 1; p < end; ++p)
            if (*p > *best) best = p;
        std::swap(*i, *best);
    }
}

// Quiet evasions are ordered by the reference moves and killers of the
// node first, then by history; captures keep their generation scores.
void score_evasions(MoveEntry* list) {
    const PlyState* s = cur;
    for (MoveEntry* p = list; *p; ++p) {
        const Move m = entry_move(*p);
        if (board.square[move_to(m)] != Empty || !is_plain_or_castling(m)) continue;
        int score;
        if (m == s->ref[0])
            score = 1023;
        else if (m == s->ref[1])
            score = 767;
        else if (m == s->killer[0])
            score = 511;
        else if (m == s->killer[1])
            score = 255;
        else
            score = history_value(board.square[move_from(m)], move_to(m));
        *p = with_score(*p, score);
    }
}

// Stable insertion sort on the score half only: the root list keeps the
// previous iteration's order among equal scores.
void sort_root(MoveEntry* first, MoveEntry* end) {
    for (MoveEntry* i = first + 1; i < end; ++i) {
        const MoveEntry e = *i;
        const int key = entry_score(e);
        MoveEntry* p = i;
        while (p > first && entry_score(p[-1]) < key) {
            *p = p[-1];
            --p;
        }
        *p = e;
    }
}

namespace {
MoveEntry* root_cursor;
}

void start_root_moves(MoveEntry* first) {
    root_cursor = first;
}

Move next_root_move() {
    const Move m = entry_move(*root_cursor);
    if (m) ++root_cursor;
    return m;
}

MoveEntry* last_root_entry() {
    return root_cursor - 1;
}

template Move next_move<White>();
template Move next_move<Black>();
