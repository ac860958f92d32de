// Small pieces shared by the tree searches: move classes, the pieces a side
// has left, the promotion threat, the passed-pawn push, the checks made on
// entry, the lazy selection of the best remaining entry, the capture-class
// narrowing of the target mask, extensions and the table helpers that several
// node types apply in the same way. All of them read the current position
// only and keep no state.
#pragma once

#include <algorithm>
#include <bit>
#include <utility>

#include "board/bitboard.h"
#include "board/draw.h"
#include "board/geometry.h"
#include "board/picker.h"
#include "board/see.h"
#include "board/types.h"
#include "board/validity.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/tb_probe.h"
#include "search/tt.h"

// floor(log2(c)) for the legal-move counter (c >= 1).
inline int floor_log2(int c) {
    return std::bit_width(unsigned(c)) - 1;
}

// Quiet: the to-square is empty and the move is neither en passant nor a
// promotion. Castling is quiet too, though in Chess960 its king may land on
// the castling rook's square (or its own).
inline bool is_quiet(int m) {
    return (board.square[move_to(m)] == 0 || is_castling(m)) && !is_en_passant(m) &&
           !is_promotion(m);
}

// The positional gain the evaluation measured for a quiet move: by the piece
// that moves and its from-to pair.
inline int quiet_gain(int m) {
    return gain[board.square[move_from(m)]][from_to(m)];
}

// An opposing pawn stands on its seventh rank with its promotion square
// empty: a static estimate of our position is not to be trusted.
template <int Me>
inline bool opp_pawn_about_to_promote() {
    constexpr int Opp = Me ^ 1;
    const Bitboard pawns = board.bb[WhitePawn + Opp] & relative_rank_mask<Opp>(Rank7);
    return (forward<Opp>(pawns) & ~occupancy()) != 0;
}

// Late-move reductions ease a reference move by one step; when that takes
// the reduction below zero it becomes 0 and no further rule applies, which
// the result (false) tells the caller.
inline bool ease_for_reference(int m, int& r) {
    if (m != cur->ref[0] && m != cur->ref[1]) return true;
    if (--r >= 0) return true;
    r = 0;
    return false;
}

// The side has a piece other than pawns and its king: zugzwang is unlikely
// enough to trust a null move or a static null-move cut.
template <int Me>
inline bool has_pieces() {
    return (board.bb[Me] & ~board.bb[WhitePawn + Me] & ~board.bb[WhiteKing + Me]) != 0;
}

// No queens on the board and at most four pieces other than pawns and kings
// in all: late moves may be reduced half as much again.
inline bool is_thin_endgame() {
    if (board.bb[WhiteQueen] | board.bb[BlackQueen]) return false;
    const Bitboard pieces = (board.bb[0] | board.bb[1]) ^ board.bb[WhitePawn] ^
                            board.bb[BlackPawn] ^ board.bb[WhiteKing] ^ board.bb[BlackKing];
    return std::popcount(pieces) <= 4;
}

// The move pushes one of our passed pawns from its sixth or seventh rank.
template <int Me>
inline bool is_passer_push(int m) {
    const Square from = move_from(m);
    return (cur->passed & bit(from)) && is_pawn(board.square[from]) && relative_rank<Me>(from) >= 5;
}

// The checks a node of the tree makes on entry, before it reads a table or
// looks at a move, in window form (a zero-window node passes beta - 1 and
// beta). They settle the node, with its score in `score`, when:
// - mate distance leaves the window: being mated right here scores at least
//   beta, or no mate from here, the shortest included, scores above alpha;
// - the node stands at the height limit: it is scored statically;
// - the position is drawn by the fifty-move rule or a repetition;
// - the endgame tables hold it (just after a capture or a pawn move, with
//   few enough men: search/tb_probe.h) and their value is exact, a win at or
//   above beta or a loss at or below alpha. `depth` is the node's, for the
//   probe depth; an exclusion search passes none (-1), since a node with a
//   move left out is worth less than the table says.
// `rules` asks for the mate-distance, draw and table tests. A node whose
// caller has made them (the in-check node handed over by the zero-window
// search), the null-move child and the exclusion searches go without; the
// height limit holds on every path all the same, since two null moves close
// to the limit would otherwise overrun the state stack. Every node below the
// root that checks its entry passes here.
inline bool settled_on_entry(int alpha, int beta, bool rules, int& score, int depth = -1) {
    const int h = height();
    if (rules && h - MATE >= beta) {
        score = beta;
        return true;
    }
    if (rules && MATE - h <= alpha) {
        score = alpha;
        return true;
    }
    if (h >= MaxHeight) {
        evaluate();
        score = cur->score;
        return true;
    }
    if (rules && drawn_by_rule()) {
        score = 0;
        return true;
    }
    if (rules && depth >= 0 && tables_may_hold_node(depth)) {
        TbHit t;
        if (probe_tables_at_node(depth, t) &&
            (t.bound == TbBound::Exact || (t.bound == TbBound::Lower && t.value >= beta) ||
             (t.bound == TbBound::Upper && t.value <= alpha))) {
            score = t.value;
            return true;
        }
    }
    return false;
}

// A PV-table value may be used only when both fifty-move counters lie on the
// same side of 50 (50 itself agrees with either side).
inline bool rule50_agrees(int stored_ply50) {
    const int now = cur->ply50;
    return (now <= 50 && stored_ply50 <= 50) || (now >= 50 && stored_ply50 >= 50);
}

// A PV-table hit teaches the main table the exact score as well.
inline void copy_pv_to_main(const PvHashEntry& e) {
    store_lower(e.move, e.value, e.depth);
    store_upper(e.value, e.depth);
}

// Reads the PV-table entry of the current position into `e`: a copy, as
// other processes may rewrite the entry while we read. A hit refreshes the
// entry's date and teaches the main table its exact score. False when the
// table holds nothing for the position.
inline bool read_pv_entry(PvHashEntry& e) {
    PvHashEntry* p = probe_pv(cur->key);
    if (!p) return false;
    e = *p;
    p->date = hash_date;
    copy_pv_to_main(e);
    return true;
}

// Puts a refutation into two slots of the node's reference entry (first is
// the newest), keeping the two slots distinct.
inline void remember_ref(int m, int first) {
    u16* slot = ref_entry() + first;
    if (slot[0] == m) return;
    slot[1] = slot[0];
    slot[0] = Move(m);
}

inline void remember_killer(int m) {
    if (cur->killer[0] == m) return;
    cur->killer[1] = cur->killer[0];
    cur->killer[0] = Move(m);
}

// No legal move and not in check: stalemate, a draw that no depth can
// change (depth 127 says so). A PV node records it in the PV table too.
inline void store_stalemate(bool pv_node) {
    store_upper(0, 127);
    store_lower(0, 0, 127);
    if (pv_node) store_pv(0, 0, 127, 0, 0, 0);
}

// The node's reference moves: slots 0-1 of its entry for a node not in
// check, 2-3 for a node in check.
inline void load_refs(bool in_check) {
    const u16* refs = ref_entry() + (in_check ? 2 : 0);
    cur->ref[0] = refs[0];
    cur->ref[1] = refs[1];
}

// Starts the current node's picker at a start stage (StageStart,
// StageEvasionStart or StageFutilityStart) with an empty list and the
// reference moves of its kind. `hash_move` is what the hash-move stage hands
// out; 0 when the caller has searched its hash move already.
inline void start_picker(Stage start, Move hash_move = 0) {
    cur->stage = start;
    cur->gen_flags = 0;
    cur->hash_move = hash_move;
    load_refs(start == StageEvasionStart);
    cur->moves[0] = 0;
    cur->cursor = cur->moves;
}

// Takes the largest remaining entry (signed comparison, the first of equals
// stays), swaps it to the cursor and advances the cursor. 0 at the end.
inline Move pick_best() {
    MoveEntry* p = cur->cursor;
    if (!*p) return 0;
    std::swap(*p, *best_entry(p));
    cur->cursor = p + 1;
    return entry_move(*p);
}

inline int list_length(const MoveEntry* list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
}

// A capture that wins material whatever the recapture: the victim is worth
// more than the piece that takes it.
inline bool is_winning_capture(int move) {
    return SeeValue[board.square[move_to(move)]] > SeeValue[board.square[move_from(move)]];
}

// Class margins: the most that capturing a piece of a class can bring on top
// of the static score. From pawns up, while score + margin stays below the
// bound, a class that the side to move attacks is dropped from cur->mask and
// the margin becomes the node's floor. A class that is not attacked stays in
// the mask and leaves the floor alone; the king is never dropped. Returns
// the new floor (best unchanged when no class was dropped).
template <int Me>
inline int narrow_by_class(int score, int bound, int best) {
    constexpr int Opp = Me ^ 1;
    struct Class {
        int margin;
        Bitboard pieces;
    };
    const Class classes[4] = {
        {200, board.bb[WhitePawn + Opp]},
        {500, board.bb[WhiteKnight + Opp] | board.bb[WhiteLightBishop + Opp] |
                  board.bb[WhiteDarkBishop + Opp]},
        {700, board.bb[WhiteRook + Opp]},
        {1400, board.bb[WhiteQueen + Opp]},
    };
    for (const Class& c : classes) {
        if (score + c.margin >= bound) break;
        if (cur->att[Me] & c.pieces) {
            cur->mask &= ~c.pieces;
            best = score + c.margin;
        }
    }
    return best;
}

// The extension a move earns before it is made: a check is worth a full ply
// below depth 16 and half a ply above; a passed pawn leaving its sixth or
// seventh rank earns half a ply below depth 16.
template <int Me>
inline int check_or_passer_extension(int move, bool check, int depth) {
    if (check) return depth < 16 ? 2 : 1;
    return is_passer_push<Me>(move) && depth < 16 ? 1 : 0;
}

// The singular test of a move at `depth` searches the other moves half as
// deep, at most 12 half plies less.
inline int singular_depth(int depth) {
    return depth - std::min(depth / 2, 12);
}

// The margins of the singular test below the value the move is expected to
// hold: a move is singular when every other move stays under the value less
// 8, and singular by the stricter margin when they stay under the value less
// 16 as well.
constexpr int SingularMargin = 8;
constexpr int StrictSingularMargin = 16;

// The extension a move found singular earns (s = 1 against the first bound,
// 2 against the stricter one): half a ply more when the node itself was
// reached without an extension (`ext_field`), half a ply less for a doubly
// singular move below a full-ply extension.
inline int singular_bonus(int s, int ext_field) {
    return s + (ext_field == 0) - (s == 2 && ext_field >= 2);
}

// The extension of a singular move that has `ext` already.
inline int singular_extension(int ext, int s, int ext_field) {
    return std::max(ext, singular_bonus(s, ext_field));
}

// A move from the tables has been made: it left the mover's king attacked.
// An entry may hold the move of another position with the same key bits,
// and the move tests before making it do not see every such case. The
// child is evaluated here; its attack maps give the answer (in_check<Me>
// reads the opponent's map over our king, whoever is to move).
template <int Me>
inline bool left_king_attacked() {
    evaluate();
    return in_check<Me>();
}
