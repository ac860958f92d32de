// make_move, undo_move and the null move. Everything is incremental: keys by
// XOR, the piece-square sum and the material key by addition. The record
// after cur is filled from cur; undo only restores the board and steps back,
// because the previous record still holds its own values.
#include "board/position.h"

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/geometry.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/weights.h"
#include "search/tt.h"

// Checks both colours piece by piece and stops at the first count over its limit. Pawns and kings
// are not tested. Bishops have one code per square colour, so a second bishop of the same code is
// already too many, while knights, rooks and queens overflow at the third.
bool material_overflows() {
    for (int code = WhiteKnight; code <= BlackQueen; ++code) {
        int limit = is_bishop(code) ? 1 : 2;
        if (popcount(board.bb[code]) > limit) return true;
    }
    return false;
}

namespace {

// Increments before storing, so key_history[key_count] is the key of the current position and an
// undo only has to decrement key_count.
inline void push_key(u64 key) {
    ++key_count;
    key_history[key_count] = key;
}

// Castling, made and unmade on its own: the king's target may be its own
// square or the castling rook's, so the king and the rook both leave before
// either lands. XOR of the four squares keeps the side's bitboard right
// when two of them coincide.
template <int Me>
inline void place_castling(Square king_from, Square king_to, Square rook_from, Square rook_to) {
    constexpr int R = WhiteRook + Me, K = WhiteKing + Me;
    board.square[king_from] = 0;
    board.square[rook_from] = 0;
    board.square[king_to] = u8(K);
    board.square[rook_to] = u8(R);
    // If the king starts on its target, the two bits cancel and its bitboard stays as it was,
    // which is right.
    board.bb[K] ^= bit(king_from) ^ bit(king_to);
    board.bb[R] ^= bit(rook_from) ^ bit(rook_to);
    board.bb[Me] ^= bit(king_from) ^ bit(king_to) ^ bit(rook_from) ^ bit(rook_to);
}

// Out of line, as make_castling: the common moves keep undo_move small.
template <int Me>
[[gnu::noinline]] void undo_castling(Square king_to) {
    // The king's target alone identifies the castling, so undo needs neither the rook's squares
    // nor the flags.
    const Castling& c = castling_to<Me>(king_to);
    // Each from and to pair is passed swapped, which runs the same placement backwards.
    place_castling<Me>(c.king_to, c.king_from, c.rook_to, c.rook_from);
    --cur;
    --key_count;
}

template <int Me>
[[gnu::noinline]] void make_castling(int move) {
    constexpr int Opp = Me ^ 1;
    constexpr int R = WhiteRook + Me, K = WhiteKing + Me;
    PlyState* next = cur + 1;
    const Castling& c = castling_to<Me>(move_to(move));
    place_castling<Me>(c.king_from, c.king_to, c.rook_from, c.rook_to);

    // Both rights of the side go with the king.
    const int old_flags = cur->castle_flags;
    const int new_flags = old_flags & castle_mask[c.king_from];
    // castle_key is indexed by the whole set of rights: the old set's key goes out and the new
    // one's comes in. Equal sets cancel to zero.
    const u64 rights = castle_key[old_flags] ^ castle_key[new_flags];
    const u64 king = Zobrist[K][c.king_from] ^ Zobrist[K][c.king_to];
    u64 key = cur->key ^ king ^ rights ^ Zobrist[R][c.rook_from] ^ Zobrist[R][c.rook_to];
    // The pawn key covers king squares and castling rights besides the pawns, so the rook's move
    // is left out here.
    const u64 pawn_key = cur->pawn_key ^ king ^ rights;
    if (cur->ep_square) key ^= ZobristEp[cur->ep_square & 7];
    key ^= ZobristSide;

    next->castle_flags = u8(new_flags);
    next->ep_square = 0;
    next->piece = u8(K);
    next->capture = 0;
    next->ply50 = 0;
    next->turn = u8(Opp);
    next->key = key;
    next->pawn_key = pawn_key;
    next->pst = cur->pst + PST[K][c.king_to] - PST[K][c.king_from] + PST[R][c.rook_to] -
                PST[R][c.rook_from];
    next->material = cur->material;
    prefetch_hash(key);
    if (pawn_key != cur->pawn_key) __builtin_prefetch(pawn_slot(pawn_key));

    push_key(key);
    ++node_count;
    next->move = u16(move);
    next->gen_flags = 0;
    cur = next;
}

}  // namespace

// Changes the board in place but writes all other state to the next record, reading the parent
// through cur until the last statement. undo_move must later get the same move, while cur still
// points at the record filled here.
template <int Me>
void make_move(int move) {
    constexpr int Opp = Me ^ 1;
    constexpr int P = WhitePawn + Me, OppP = WhitePawn + Opp;
    // Castling has to branch off before the target is read: the king may land on its own rook's
    // square, which the code below would take for a capture.
    if (is_castling(move)) [[unlikely]]
        return make_castling<Me>(move);
    PlyState* next = cur + 1;
    const Square to = move_to(move), from = move_from(move);
    const int p = board.square[from], x = board.square[to];
    const Bitboard from_to = bit(from) | bit(to);

    // Move the piece.
    next->ep_square = 0;
    next->piece = u8(p);
    board.square[from] = 0;
    board.square[to] = u8(p);
    board.bb[p] ^= from_to;
    board.bb[Me] ^= from_to;

    // Castling rights of the two squares involved.
    const int old_flags = cur->castle_flags;
    // The target square counts too, so capturing a rook at home can remove the opponent's right
    // just as moving one's own rook does.
    const int new_flags = old_flags & castle_mask[from] & castle_mask[to];
    next->castle_flags = u8(new_flags);

    const u64 rights = castle_key[old_flags] ^ castle_key[new_flags];
    u64 key = cur->key ^ Zobrist[p][from] ^ Zobrist[p][to] ^ rights;
    u64 pawn_key = cur->pawn_key ^ rights;
    Score pst = cur->pst + PST[p][to] - PST[p][from];
    i32 material = cur->material;

    // Capture or quiet move.
    if (x) {
        // The captured piece must leave its bitboard before material_overflows() counts below, or
        // it would still be included.
        board.bb[x] ^= bit(to);
        board.bb[Opp] ^= bit(to);
        next->capture = u8(x);
        next->ply50 = 0;
        material -= material_weight[x];
        key ^= Zobrist[x][to];
        pst -= PST[x][to];
        if (x == OppP) pawn_key ^= Zobrist[OppP][to];
        // Losing a piece may bring every count back within its digit.
        if ((material & MaterialOverflow) && !is_pawn(x) && !material_overflows())
            material &= ~MaterialOverflow;
    } else {
        next->capture = 0;
        // The counter is a byte and stops at 255; wrapping to 0 would look like a fresh capture or
        // pawn move.
        next->ply50 = u8(cur->ply50 < 255 ? cur->ply50 + 1 : 255);
    }
    if (p == P || p == WhiteKing + Me) pawn_key ^= Zobrist[p][from] ^ Zobrist[p][to];

    if (p == P) {
        next->ply50 = 0;
        if (is_en_passant(move)) {
            // Flipping the 8 bit gives the square of the passed pawn for either colour: target 44
            // gives 36, target 20 gives 28.
            const Square c = to ^ 8;
            board.square[c] = 0;
            board.bb[OppP] ^= bit(c);
            board.bb[Opp] ^= bit(c);
            key ^= Zobrist[OppP][c];
            pawn_key ^= Zobrist[OppP][c];
            pst -= PST[OppP][c];
            material -= material_weight[OppP];
        } else if (is_promotion(move)) {
            const int q = promoted_piece(move, Me);
            const int limit = is_bishop(q) ? 1 : 2;
            // Must run before the new piece enters its bitboard. With two knights present, a third
            // sets the flag; counted after the update, a legitimate second knight would set it as
            // well.
            if (popcount(board.bb[q]) >= limit) material |= MaterialOverflow;
            board.square[to] = u8(q);
            material += material_weight[q] - material_weight[P];
            board.bb[P] ^= bit(to);
            board.bb[q] ^= bit(to);
            pst += PST[q][to] - PST[P][to];
            key ^= Zobrist[q][to] ^ Zobrist[P][to];
            // The pawn's target was added to the pawn key above; this removes it again, leaving
            // only the departure from its old square.
            pawn_key ^= Zobrist[P][to];
        } else if ((from ^ to) == 16 && !x) {
            // Record the en passant square only when an enemy pawn can use it.
            const Square e = (from + to) / 2;
            // The squares a pawn of Me on e would attack are exactly those from which enemy pawns
            // attack e. Without this test, positions with the same possible moves would get
            // different keys. A step from 12 to 28 gives e = 20.
            if (PAtt[Me][e] & board.bb[OppP]) {
                next->ep_square = u8(e);
                key ^= ZobristEp[e & 7];
            }
        }
    }

    // The parent's en passant right lapses after any move, used or not, so its file leaves the
    // key.
    if (cur->ep_square) key ^= ZobristEp[cur->ep_square & 7];
    next->turn = u8(Opp);
    key ^= ZobristSide;

    next->key = key;
    next->pawn_key = pawn_key;
    next->pst = pst;
    next->material = material;
    prefetch_hash(key);
    // With an unchanged pawn key the slot is the parent's, so there is nothing new to fetch.
    if (pawn_key != cur->pawn_key) __builtin_prefetch(pawn_slot(pawn_key));
    // The material sum serves as a table index only while no overflow is flagged.
    if (x && !(material & MaterialOverflow)) __builtin_prefetch(material_table + material);

    push_key(key);
    ++node_count;
    next->move = u16(move);
    // Clears the picker's flags left in this record by an earlier sibling node.
    next->gen_flags = 0;
    cur = next;
}

template <int Me>
void undo_move(int move) {
    constexpr int Opp = Me ^ 1;
    constexpr int P = WhitePawn + Me, OppP = WhitePawn + Opp;
    const Square to = move_to(move), from = move_from(move);
    if (is_castling(move)) [[unlikely]]
        return undo_castling<Me>(to);
    int p;
    // The promoted piece is read off the board, so its kind need not be decoded. The pawn gets
    // only its from bit, since make_move already took it off the target.
    if (is_promotion(move)) {
        board.bb[board.square[to]] ^= bit(to);
        p = P;
        board.bb[P] ^= bit(from);
    } else {
        p = board.square[to];
        board.bb[p] ^= bit(from) | bit(to);
    }
    board.square[from] = u8(p);
    board.bb[Me] ^= bit(from) | bit(to);

    // Read from the child's record, so it must come before cur steps back. Zero also empties the
    // target square, as en passant needs.
    const int x = cur->capture;
    board.square[to] = u8(x);
    if (x) {
        board.bb[x] |= bit(to);
        board.bb[Opp] |= bit(to);
    } else if (is_en_passant(move)) {
        const Square c = to ^ 8;
        board.square[c] = u8(OppP);
        board.bb[OppP] |= bit(c);
        board.bb[Opp] |= bit(c);
    }
    --cur;
    --key_count;
}

// Passes the turn without touching the board, so the attack maps, which are indexed by colour,
// carry over unswapped.
template <int Me>
void make_null() {
    constexpr int Opp = Me ^ 1;
    PlyState* next = cur + 1;
    u64 key = cur->key ^ ZobristSide;
    if (cur->ep_square) key ^= ZobristEp[cur->ep_square & 7];
    next->key = key;
    next->pawn_key = cur->pawn_key;
    next->castle_flags = cur->castle_flags;
    next->material = cur->material;
    next->pst = cur->pst;
    next->att[0] = cur->att[0];
    next->att[1] = cur->att[1];
    next->patt[0] = cur->patt[0];
    next->patt[1] = cur->patt[1];
    next->passed = cur->passed;
    next->xray[0] = cur->xray[0];
    next->xray[1] = cur->xray[1];
    next->threat = cur->threat;
    next->eval_key = 0;
    next->ply50 = 0;
    next->ep_square = 0;
    next->capture = 0;
    next->move = 0;
    next->gen_flags = 0;
    next->turn = u8(Opp);
    // The score is from the mover's point of view, so it changes sign with the turn.
    next->score = i16(-cur->score);
    prefetch_hash(key);
    ++node_count;
    // A null move takes a place in the key history too, which undo_null gives back.
    push_key(key);
    cur = next;
}

template <int Me>
void undo_null() {
    --cur;
    --key_count;
}

// The templates are defined here and only declared in the header, so both colours are instantiated
// for callers elsewhere.
template void make_move<White>(int);
template void make_move<Black>(int);
template void undo_move<White>(int);
template void undo_move<Black>(int);
template void make_null<White>();
template void make_null<Black>();
template void undo_null<White>();
template void undo_null<Black>();
