// The staged move picker. Its whole state lives in the current PlyState:
// stage, gen_flags, hash_move, killer, ref, mask, bad_end, cursor, moves.
#pragma once

#include "board/types.h"

// The picker's stages, in three sequences. A sequence is entered at its
// start stage and advances one stage at a time (the picker increments the
// byte) until its end, where it stays. The numbers are fixed: a split-point
// record stores the stage its move came from as this byte, for processes
// that read the same shared memory.
enum Stage : u8 {
    // The normal sequence.
    StageStart = 0,
    StageHashMove = 1,
    StageGoodCaptures = 2,  // winning and equal captures
    StageKillers = 3,       // killers and reference moves
    StageQuiets = 4,
    StageBadCaptures = 5,  // losing captures
    StageEnd = 6,
    // A node in check: every evasion at once.
    StageEvasionStart = 7,
    StageEvasionHashMove = 8,
    StageEvasions = 9,
    StageEvasionEnd = 10,
    // Futility: a node whose quiet moves cannot reach beta.
    StageFutilityStart = 11,
    StageFutilityHashMove = 12,
    StageFutilityCaptures = 13,  // captures of the mask
    StageFutilityChecks = 14,    // quiet checks
    StageFutilityEnd = 15,
};
static_assert(StageEnd == StageStart + 6 && StageEvasionStart == StageEnd + 1);
static_assert(StageEvasionEnd == StageEvasionStart + 3 &&
              StageFutilityStart == StageEvasionEnd + 1);
static_assert(StageFutilityEnd == StageFutilityStart + 4 && StageFutilityEnd == 15);

constexpr bool is_end_stage(int stage) {
    constexpr u32 ends = (1u << StageEnd) | (1u << StageEvasionEnd) | (1u << StageFutilityEnd);
    return (ends >> stage) & 1;
}

// gen_flags bits.
constexpr u8 FlagSelectBest = 1;      // the stage's list is unsorted: select the best each time
constexpr u8 FlagLosingUnsorted = 2;  // losing captures come in the order they were parked

// history[piece][to]: successes in the high byte, tries in the low byte.
extern u16 history[16][64];

inline int history_value(int piece, Square to) {
    int h = history[piece][to];
    return (h & 0xFF00) / (h & 0xFF);
}

// The largest entry of the zero-terminated list that starts at first (not
// the terminator itself), the first of equals. The running maximum stays in
// a register, so the selection compiles to conditional moves: which entry
// beats the best so far follows no pattern a branch predictor could learn.
inline MoveEntry* best_entry(MoveEntry* first) {
    MoveEntry* best = first;
    MoveEntry top = *first;
    for (MoveEntry* p = first + 1; *p; ++p) {
        const MoveEntry e = *p;
        const bool better = e > top;
        top = better ? e : top;
        best = better ? p : best;
    }
    return best;
}

template <int Me>
Move next_move();
// The picker's sort: highest entry first. The score half decides and the
// move code breaks a tie, so the order is a function of the entries alone,
// whatever order they came in.
void sort_moves(MoveEntry* first, MoveEntry* end);
void score_evasions(MoveEntry* list);
// The root's sort: highest score half first, and entries with equal scores
// in the order they came (the root list keeps the previous iteration's
// order among them, a MultiPV line its place above a later equal one). On a
// list in order but for its last entry it only moves that one up.
void sort_root(MoveEntry* first, MoveEntry* end);
// The root list is walked with a cursor of its own, so that nothing the root
// search does with record 0's picker state can move it.
void start_root_moves(MoveEntry* first);
Move next_root_move();
// The entry of the move next_root_move returned last.
MoveEntry* last_root_entry();
