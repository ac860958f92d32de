// The vocabulary of the engine: squares, bitboards, piece codes, moves, move
// entries and the per-ply state record. Every other module talks about the
// position in these terms.
//
// One engine runs per process and its position is process-global: the Board,
// the 128-record state stack and the key history live here, and make_move
// pushes a PlyState while undo_move pops it. Nothing about the position is
// passed around as an argument.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

using Bitboard = u64;
using Square = int;  // 0..63, a1 = 0, h1 = 7, h8 = 63

constexpr int White = 0;
constexpr int Black = 1;

// Named squares, files and ranks (rank indexes 0..7 from White's side).
// clang-format off
enum : Square {
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8,
};
// clang-format on
enum : int { FileA, FileB, FileC, FileD, FileE, FileF, FileG, FileH };
enum : int { Rank1, Rank2, Rank3, Rank4, Rank5, Rank6, Rank7, Rank8 };
static_assert(H8 == 63 && FileH == 7 && Rank8 == 7);

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Bitboard bit(Square s) { return Bitboard(1) << s; }
// Rank index counted from the given side's back rank.
template <int Me>
constexpr int relative_rank(Square s) {
    return Me == White ? rank_of(s) : 7 - rank_of(s);
}
// The square as the given side sees the board, ranks counted from its own
// back rank (and back: the mapping is its own inverse), so
// relative_square<Black>(A7) is a2.
template <int Me>
constexpr Square relative_square(Square s) {
    return Me == White ? s : s ^ 56;
}
// One rank towards the given side's promotion rank, as a square offset.
template <int Me>
constexpr int Forward = Me == White ? 8 : -8;

constexpr int file_distance(Square a, Square b) {
    return file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
}
constexpr int rank_distance(Square a, Square b) {
    return rank_of(a) > rank_of(b) ? rank_of(a) - rank_of(b) : rank_of(b) - rank_of(a);
}
// The number of king steps from a to b.
constexpr int distance(Square a, Square b) {
    return file_distance(a, b) > rank_distance(a, b) ? file_distance(a, b) : rank_distance(a, b);
}
static_assert(distance(A1, H8) == 7 && distance(B7, D6) == 2 && file_distance(H2, C5) == 5);
// a1 is dark: a square is dark when file + rank is even.
constexpr bool is_dark(Square s) { return ((file_of(s) + rank_of(s)) & 1) == 0; }

// Piece codes: 2 * kind + colour. Bishops carry the colour of their square
// in the code, so the two bishop codes are counted and hashed separately.
enum Piece : u8 {
    Empty = 0,
    WhitePawn = 2,
    BlackPawn = 3,
    WhiteKnight = 4,
    BlackKnight = 5,
    WhiteLightBishop = 6,
    BlackLightBishop = 7,
    WhiteDarkBishop = 8,
    BlackDarkBishop = 9,
    WhiteRook = 10,
    BlackRook = 11,
    WhiteQueen = 12,
    BlackQueen = 13,
    WhiteKing = 14,
    BlackKing = 15,
};

constexpr int colour_of(int piece) { return piece & 1; }
constexpr bool is_pawn(int piece) { return piece >= 2 && piece < 4; }
constexpr bool is_king(int piece) { return piece >= 14; }
constexpr bool is_bishop(int piece) { return piece >= 6 && piece < 10; }
// The FEN letter of a piece code: upper case for White, and B or b for
// both bishop codes.
constexpr char piece_letter(int piece) { return "  PpNnBbBbRrQqKk"[piece]; }
static_assert(piece_letter(WhiteDarkBishop) == 'B' && piece_letter(BlackQueen) == 'q');
// The code of a kind, named by its White code, for either colour:
// piece(WhiteRook, Black) is BlackRook.
constexpr int piece(int white_code, int colour) { return white_code + colour; }

// Move: 16 bits.
//   bits 0-5    to-square
//   bits 6-11   from-square
//   bits 12-15  kind: 0 normal, 1 castling (the king's move to its target),
//               2 en passant, 4/6/8/10/12 promotion to the White code of
//               the new piece (a bishop's code matches its to-square).
// 0 is no move and ends a move list. The low 12 bits, from * 64 + to,
// index the from-to tables (gain) directly.
using Move = u16;

constexpr int KindShift = 12;
constexpr int FromToMask = 0xFFF;
constexpr int KindMask = 0xF000;
constexpr int KindNormal = 0, KindCastling = 1, KindEnPassant = 2;
constexpr int FlagCastling = KindCastling << KindShift;
constexpr int FlagEnPassant = KindEnPassant << KindShift;
// A promotion's kind is the White code of the new piece (4 to 12), so bit
// 14 or 15 is set exactly when the move promotes. Bits 13 to 15 take in en
// passant as well: the two kinds after which the squares of the move do
// not tell what arrived and what was captured.
constexpr int PromotionMask = 0xC000;
constexpr int SpecialMask = 0xE000;

// The kind bits of a promotion to `piece` (the code of either colour).
constexpr int promotion_flag(int piece) { return (piece & ~1) << KindShift; }
constexpr int FlagPromoteKnight = promotion_flag(WhiteKnight);
constexpr int FlagPromoteLightBishop = promotion_flag(WhiteLightBishop);
constexpr int FlagPromoteDarkBishop = promotion_flag(WhiteDarkBishop);
constexpr int FlagPromoteRook = promotion_flag(WhiteRook);
constexpr int FlagPromoteQueen = promotion_flag(WhiteQueen);
// A bishop promotion carries the code of its to-square's colour.
constexpr int bishop_promotion_flag(Square to) {
    return is_dark(to) ? FlagPromoteDarkBishop : FlagPromoteLightBishop;
}
static_assert(FromToMask == 0xFFF && KindMask == 0xF000 && KindMask == 15 << KindShift);
static_assert(FlagCastling == 0x1000 && FlagEnPassant == 0x2000);
static_assert(FlagPromoteKnight == 0x4000 && FlagPromoteLightBishop == 0x6000 &&
              FlagPromoteDarkBishop == 0x8000 && FlagPromoteRook == 0xA000 &&
              FlagPromoteQueen == 0xC000);
static_assert(PromotionMask == (FlagPromoteKnight | FlagPromoteDarkBishop) &&
              SpecialMask == (PromotionMask | FlagEnPassant));
// Every promotion kind has bit 14 or 15, castling and en passant neither.
static_assert((FlagPromoteKnight & PromotionMask) != 0 &&
              (FlagPromoteLightBishop & PromotionMask) != 0 &&
              (FlagPromoteDarkBishop & PromotionMask) != 0 &&
              (FlagPromoteRook & PromotionMask) != 0 && (FlagCastling & SpecialMask) == 0 &&
              (FlagEnPassant & PromotionMask) == 0);

constexpr Square move_to(int m) { return m & 63; }
constexpr Square move_from(int m) { return (m >> 6) & 63; }
constexpr int move_kind(int m) { return (m >> KindShift) & 15; }
// from * 64 + to: the index of a from-to table.
constexpr int from_to(int m) { return m & FromToMask; }
constexpr bool is_castling(int m) { return move_kind(m) == KindCastling; }
constexpr bool is_en_passant(int m) { return move_kind(m) == KindEnPassant; }
constexpr bool is_promotion(int m) { return (m & PromotionMask) != 0; }
// A move of kind 0: one piece goes from one square to the other.
constexpr bool is_plain(int m) { return (m & KindMask) == 0; }
// Neither en passant nor a promotion: the piece that arrives is the one
// that left, and a capture takes only what stood on the to-square.
constexpr bool is_plain_or_castling(int m) { return (m & SpecialMask) == 0; }
// The piece code a promotion places for the given colour.
constexpr int promoted_piece(int m, int colour) { return move_kind(m) + colour; }
constexpr Move make_move_code(Square from, Square to, int flags = 0) {
    return Move(flags | (from << 6) | to);
}
static_assert(move_from(make_move_code(E7, E8, FlagPromoteQueen)) == E7 &&
              move_to(make_move_code(E7, E8, FlagPromoteQueen)) == E8 &&
              move_kind(make_move_code(E7, E8, FlagPromoteQueen)) == WhiteQueen);
static_assert(make_move_code(E1, G1, FlagCastling) == 0x1106 &&
              make_move_code(E8, C8, FlagCastling) == 0x1F3A);
static_assert(from_to(make_move_code(H8, A1, FlagPromoteRook)) == 63 * 64);

// MoveEntry: the move in the low 16 bits, the ordering score in the high 16
// bits. Compared as signed 32-bit values, so the score decides and the move
// code breaks ties. Lists end with a zero entry.
using MoveEntry = i32;
constexpr int EntryScoreShift = 16;
// The score half of an entry, as bits to OR onto a move code.
constexpr u32 score_bits(int score) { return u32(score) << EntryScoreShift; }
constexpr MoveEntry make_entry(int score, int move) {
    return MoveEntry(score_bits(score) | u16(move));
}
constexpr Move entry_move(MoveEntry e) { return Move(e & 0xFFFF); }
constexpr int entry_score(MoveEntry e) { return e >> EntryScoreShift; }
// The entry's move with a new score.
constexpr MoveEntry with_score(MoveEntry e, int score) { return make_entry(score, entry_move(e)); }
// A negative score survives the round trip, and the score outranks the move.
static_assert(entry_move(make_entry(-3, 0x1106)) == 0x1106 &&
              entry_score(make_entry(-3, 0x1106)) == -3);
static_assert(make_entry(1, 0) > make_entry(0, 0xFFFF) &&
              make_entry(-1, 0xFFFF) < make_entry(0, 0));

// Entries of a ply record's move list, terminator included. The largest list
// any generator writes is the captures followed by the quiet moves, and it is
// bounded piece by piece. A side has at most 15 pieces besides its king. A
// piece on square s never has more entries than a queen on an empty board
// would have from s: a queen's captures and quiet moves together are a subset
// of its empty-board attacks, a rook (14), bishop (13) or knight (8) has
// fewer, and a pawn has at most 6 (push, east and west capture, each as a
// queen and a knight promotion) against the 21 of a queen on the edge. The
// queen reaches 27 squares from the 4 centre squares, 25 from the 12 around
// them and fewer elsewhere, so 15 pieces on distinct squares have at most
// 4 * 27 + 11 * 25 = 383 entries. The king adds 8 steps and 2 castlings:
// 393 moves and the terminating zero. Evasions, quiet checks and gain quiets
// are smaller per piece still (a pawn evades with at most 4 moves and checks
// with at most 3), so the same bound holds for them. The FEN reader refuses
// positions beyond 16 pieces per side, which keeps every list inside it.
constexpr int MaxMoves = 394;
constexpr int StackSize = 128;
constexpr int KeyHistorySize = 2048;
constexpr int MaxHeight = 126;  // the searches never deepen past this height

// Castling rights, the bits of PlyState::castle_flags.
constexpr int CastleWhiteShort = 1;
constexpr int CastleBlackShort = 2;
constexpr int CastleWhiteLong = 4;
constexpr int CastleBlackLong = 8;

// The two wings a side may castle on, as indices of its castlings.
constexpr int ShortWing = 0;  // towards the h-file: the king ends on g1 or g8
constexpr int LongWing = 1;   // towards the a-file: the king ends on c1 or c8

// The castling right of a side on a wing.
constexpr int castle_right(int colour, int wing) {
    return (wing == ShortWing ? CastleWhiteShort : CastleWhiteLong) << colour;
}
static_assert(castle_right(Black, ShortWing) == CastleBlackShort &&
              castle_right(White, LongWing) == CastleWhiteLong);

// One castling of one side, written as the king's move to its target square;
// the rook's move is implied. Wherever king and rook start on the back rank,
// the king ends on the g- or c-file and the rook on the f- or d-file, so a
// king that already stands on its target does not move (from equals to) and
// the target may hold the castling rook itself. The castling needs its
// right, `empty` free of men, no attack on `safe`, and no enemy rook or
// queen on `guard`.
struct Castling {
    int right;
    Square king_from, king_to, rook_from, rook_to;
    // Every square the king or the rook crosses or lands on, the two of them
    // aside.
    Bitboard empty;
    // The king's square, the squares it crosses and its target.
    Bitboard safe;
    // A rook on the b-file castling long shields the king's target from the
    // a-file square beside it, and leaves it: an enemy rook or queen there
    // would give check. Every other attack on the target is in the maps
    // already. Empty for every other castling.
    Bitboard guard;
};

// Material key: mixed-radix piece counts, the index of the material table.
constexpr i32 MaterialOverflow = 0x40000000;
constexpr int MaterialKeys = 944784;
extern const i32 material_weight[16];

struct Board {
    Bitboard bb[16];  // bb[0] all White, bb[1] all Black, bb[p] pieces of code p
    u8 square[64];    // piece code on each square, 0 = empty
};

// One record per ply. Fields in the order of the engine's own layout; the
// evaluation fills att..threat and score (valid for eval_key), make_move the
// keys and counters, the search and the move picker the rest.
struct PlyState {
    u64 key;
    u64 pawn_key;
    u64 eval_key;
    Bitboard att[2];
    Bitboard patt[2];
    Bitboard passed;
    Bitboard xray[2];
    Bitboard threat;
    Bitboard mask;
    u8 turn;
    u8 castle_flags;  // the rights held: CastleWhiteShort .. CastleBlackLong
    u8 ply50;
    u8 ep_square;  // 0 = none
    u8 capture;
    u8 gen_flags;
    u8 piece;
    u8 stage;
    i16 score;
    u16 move;
    u16 hash_move;
    u16 killer[2];
    u16 ref[2];
    i32 best;
    i32 material;
    i32 pst;
    i32 gain_margin;
    MoveEntry* bad_end;
    MoveEntry* cursor;
    MoveEntry moves[MaxMoves];
};
static_assert(std::is_trivially_copyable_v<PlyState>);
static_assert(std::is_trivially_destructible_v<PlyState>);

extern Board board;
extern PlyState state_stack[StackSize];
extern PlyState* cur;
extern u64 key_history[KeyHistorySize];
extern i32 key_count;
extern u64 node_count;

inline int height() { return int(cur - state_stack); }
inline Bitboard occupancy() { return board.bb[0] | board.bb[1]; }
// The bishops of one colour, of both square colours.
inline Bitboard bishops(int colour) {
    return board.bb[piece(WhiteLightBishop, colour)] | board.bb[piece(WhiteDarkBishop, colour)];
}

