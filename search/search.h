// The tree searches below the root. Depth is counted in half plies (a move
// costs 2; an extension adds 1 or 2; depth <= 1 is quiescence). Scores are
// from the side to move's point of view; being mated at height h scores
// h - MATE. Every routine is a template on the side to move and a child
// position is always searched by the opponent's version.
#pragma once

#include "board/types.h"
#include "search/control.h"

constexpr int MATE = 32760;
// Scores beyond +-MateThreshold are mate scores: no evaluation comes near
// it, and every mate within the height limit lies beyond it.
constexpr int MateThreshold = 30000;
static_assert(MATE - MaxHeight > MateThreshold);

// SearchFlags: a move in bits 0-15, the extension of the move that led here
// in bits 16-19, and behaviour flags. The move is the caller's suggestion
// for the hash move (or, in an exclusion search, the move to leave out).
constexpr int FlagMoveBits = 0xFFFF;
constexpr int FlagExtensionShift = 16;
constexpr int FlagHashProbe = 0x100000;    // quiescence may probe the main table
constexpr int FlagEntryChecks = 0x200000;  // mate distance, height, fifty moves, repetition
constexpr int FlagEvaluate = 0x400000;     // evaluate on entry
constexpr int FlagNoNull = 0x800000;       // no static null cut, null move or IID
constexpr int FlagNoKiller = 0x1000000;    // leave the killers alone
constexpr int FlagNeedMove = 0x2000000;    // no table return without a move

constexpr int flags_move(int flags) {
    return flags & FlagMoveBits;
}
constexpr int flags_extension(int flags) {
    return (flags >> FlagExtensionShift) & 15;
}

// An ordinary child, made by a move from its parent: it checks its entry
// conditions, evaluates itself and may probe the table in quiescence.
constexpr int ChildFlags = FlagHashProbe | FlagEntryChecks | FlagEvaluate;

// A child of a PV node carries only the extension of its move: the PV
// search always runs its entry checks, evaluates and probes.
constexpr int pv_child_flags(int ext) {
    return ext << FlagExtensionShift;
}
// The zero-window child of a move, first at the reduced depth.
constexpr int child_flags(int ext) {
    return pv_child_flags(ext) | ChildFlags;
}
// The same move searched again at full depth after its reduced search
// failed high: a null move there would only repeat what the reduced search
// already tried.
constexpr int research_flags(int ext) {
    return child_flags(ext) | FlagNoNull;
}
// The child of a hash move that was made and evaluated already to test its
// legality (in check): it must not evaluate again.
constexpr int evaluated_child_flags(int ext) {
    return pv_child_flags(ext) | FlagHashProbe | FlagEntryChecks;
}
// Internal iterative deepening of the same node, with the hash move it has:
// it must come back with a move, leaves the killers alone and tries no null
// move.
constexpr int deepening_flags(int hash_move) {
    return hash_move | FlagHashProbe | FlagNoNull | FlagNoKiller | FlagNeedMove;
}

// The packed values the callers and the split-point records have always
// used: the helpers only name them.
static_assert(ChildFlags == 0x700000);
static_assert(child_flags(2) == 0x720000 && research_flags(1) == 0xF10000);
static_assert(evaluated_child_flags(2) == 0x320000 && pv_child_flags(3) == 0x30000);
static_assert(deepening_flags(0) == 0x3900000 && deepening_flags(0x1234) == 0x3901234);
static_assert(flags_extension(research_flags(3) | 0x1234) == 3);
static_assert(flags_move(research_flags(3) | 0x1234) == 0x1234);

// Reference (counter) moves by the piece and square of the previous move:
// slots 0-1 for nodes not in check (0 newest), 2-3 for nodes in check.
extern u16 ref_table[16][64][4];

// The tables a search learns from and leaves to the next one: the history
// counts, the reference moves, the positional gains and the ply records
// above the root (killers among them). A new game resets them in every
// process.
void reset_learned_tables();
// The entries of those tables other than a new game leaves them.
struct LearnedEntries {
    int history;
    int gain;
    int ref;
};
LearnedEntries count_learned_entries();

inline u16* ref_entry() {
    const int to = move_to(cur->move);
    return ref_table[board.square[to]][to];
}

// The move that takes back the side to move's own previous move; 0 when it
// does not count (fewer than two reversible plies, a special move, or the
// square it would return to is occupied). At the root the previous move of
// the game stands in for the record that does not exist.
inline Move reversal_move() {
    if (cur->ply50 < 2) return 0;
    const int m = cur == state_stack ? last_own_move : cur[-1].move;
    if (!m || !is_plain(m) || board.square[move_from(m)]) return 0;
    return make_move_code(move_to(m), move_from(m));
}

template <int Me>
int qsearch(int alpha, int beta, int depth, int flags);
template <int Me>
int qsearch_evasion(int alpha, int beta, int depth, int flags);
template <int Me>
int pv_qsearch(int alpha, int beta, int depth, int flags);
template <int Me>
int pv_qsearch_evasion(int alpha, int beta, int depth, int flags);

template <int Me>
int scout_search(int beta, int depth, int flags);
template <int Me>
int evasion_search(int beta, int depth, int flags);
template <int Me>
int pv_search(int alpha, int beta, int depth, int flags);

template <int Me>
int singular_test(int ext, int ext_field, int beta1, int beta2, int depth, int move);
// The zero-window searches of a node without one of its moves: the move to
// leave out is the move field of `flags` (the singular test passes the bare
// move, with no flag set).
template <int Me>
int exclusion_search(int beta, int depth, int flags);
template <int Me>
int exclusion_evasion_search(int beta, int depth, int flags);

// The bookkeeping every node of the tree starts with: poll the split points
// every 16 nodes, flush the node count to the shared counter every 1024
// nodes (every 16 under go nodes, where the parent also ends the search once
// N is reached), run the time check every time_check_interval nodes in the
// parent. Every kind of node does it: a PV
// line or a capture sequence in a crowded position can run for thousands of
// nodes without meeting a zero-window node, and the count the node limit
// judges must not lag behind.
void node_accounting();
// Nodes of every process so far: the shared counter and what this process
// has not added to it yet. go nodes N limits this count, the one the info
// lines report; with one process it is the node count itself.
u64 nodes_of_all_processes();
// Adds what this process has counted since its last flush to the shared
// counter now.
void flush_node_count();
// The parent's tree time check, run now (it may leave the search through the
// root's abort point).
void run_tree_time_check();

// The time check alone: every time_check_interval nodes in the parent.
inline void poll_time_check() {
    if (node_count - node_checks.last_time_check > node_checks.time_check_interval && is_parent)
        run_tree_time_check();
}
