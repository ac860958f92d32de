// The endgame tables' own small position: pieces by colour and type, the
// side to move and the en-passant square, with a legal move generator and
// copy-make. The prober walks captures and, at the root, every move, on
// positions of this kind, so that it never touches the search's board, its
// state stack or its attack maps: a probe leaves the engine's position
// exactly as it found it, whatever the height of the node that asked.
//
// Castling does not exist here: the tables hold no position with castling
// rights, and such positions are never probed.
#pragma once

#include "board/types.h"

namespace tb {

// Piece types as the table files number them.
enum PieceType : int { NoType = 0, Pawn = 1, Knight, Bishop, Rook, Queen, King };

struct TbMove {
    u8 from, to;
    u8 promotion;  // the new piece's type, 0 for no promotion
    u8 flags;      // MoveCapture, MoveEnPassant, MoveDoublePush
};
constexpr u8 MoveCapture = 1;
constexpr u8 MoveEnPassant = 2;
constexpr u8 MoveDoublePush = 4;
// A capture or a pawn move: the fifty-move counter starts again.
inline bool is_zeroing(const TbMove& m, int moving_type) {
    return (m.flags & MoveCapture) || moving_type == Pawn;
}

// Enough for any legal position: the most legal moves a position is known
// to have is 218.
constexpr int MaxTbMoves = 256;

struct TbPosition {
    Bitboard colour[2];  // White's and Black's men
    Bitboard type[7];    // by PieceType; type[0] unused
    int side;            // White or Black to move
    int ep;              // the square a pawn may take en passant on; 0 = none

    Bitboard occupied() const { return colour[0] | colour[1]; }
    Bitboard pieces(int c, int t) const { return colour[c] & type[t]; }
    int type_on(Square s) const;
    int men() const;
    // Every man is a king: nothing but two kings is a draw.
    bool only_kings() const { return occupied() == type[King]; }
};
static_assert(std::is_trivially_copyable_v<TbPosition>);

// The engine's current position (board and cur).
TbPosition position_from_board();

// Whether side c attacks square s with the given occupancy.
bool attacks_square(const TbPosition& p, int c, Square s, Bitboard occ);
// The side to move is in check.
bool in_check(const TbPosition& p);
// The side that is not to move is in check: the position cannot arise.
bool opponent_in_check(const TbPosition& p);

// The legal moves of the side to move (every promotion piece); with
// `captures_only`, only the captures (en passant and capturing promotions
// included). Returns the count.
int legal_moves(const TbPosition& p, TbMove* out, bool captures_only);
// The position after a legal move. A double pawn push leaves an en-passant
// square only when an enemy pawn stands beside the pawn that arrived.
TbPosition after_move(const TbPosition& p, const TbMove& m);

}  // namespace tb
