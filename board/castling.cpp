// The castling rules of the game in hand, derived from where its kings and
// castling rooks start.
#include "board/castling.h"

#include <bit>

#include "board/geometry.h"

// Turns one set of king and rook start squares into the tables used to generate castlings, make
// moves and key the rights. set_castling rewrites records, mask and keys together, so they agree
// on one game. It reads ZobristCastle and ZobristRookFile, which init_keys must have filled first.
bool chess960;
Castling castlings[2][2];
CastlingSquares castling_squares;
std::array<i8, 64> castle_mask;
u64 castle_key[16];

namespace {

// The standard rights mask, as the rules build it for the standard squares.
constexpr std::array<i8, 64> standard_castle_mask() {
    std::array<i8, 64> mask{};
    mask.fill(-1);
    for (int colour : {White, Black})
        for (int wing : {ShortWing, LongWing}) {
            const Castling c = make_castling(colour, wing, StandardCastlingSquares.king[colour],
                                             StandardCastlingSquares.rook[colour][wing]);
            mask[c.king_from] = i8(mask[c.king_from] & ~c.right);
            mask[c.rook_from] = i8(mask[c.rook_from] & ~c.right);
        }
    return mask;
}
// A king's square drops both of its side's rights: 0xFA on e1 clears bits 0 and 2, a1 clears only
// bit 2, and d1, at -1, clears nothing.
static_assert(standard_castle_mask()[A1] == i8(0xFB) && standard_castle_mask()[E1] == i8(0xFA) &&
              standard_castle_mask()[H1] == i8(0xFE) && standard_castle_mask()[A8] == i8(0xF7) &&
              standard_castle_mask()[E8] == i8(0xF5) && standard_castle_mask()[H8] == i8(0xFD) &&
              standard_castle_mask()[D1] == -1);

}  // namespace

void set_castling(const CastlingSquares& squares) {
    castling_squares = squares;
    // All bits set: ANDing the entry of a square that carries no right changes nothing.
    castle_mask.fill(-1);
    u64 file_term[4] = {0, 0, 0, 0};  // by the bit index of the right
    for (int colour : {White, Black})
        for (int wing : {ShortWing, LongWing}) {
            const Castling c =
                make_castling(colour, wing, squares.king[colour], squares.rook[colour][wing]);
            castlings[colour][wing] = c;
            castle_mask[c.king_from] = i8(castle_mask[c.king_from] & ~c.right);
            castle_mask[c.rook_from] = i8(castle_mask[c.rook_from] & ~c.right);
            const int r = std::countr_zero(unsigned(c.right));
            file_term[r] = ZobristRookFile[r][file_of(c.rook_from)];
        }
    for (int rights = 0; rights < 16; ++rights) {
        // With rights 5, both of White's, and rooks from g1 and b1, the key is ZobristCastle[5] ^
        // ZobristRookFile[0][6] ^ ZobristRookFile[2][1].
        u64 key = ZobristCastle[rights];
        for (int r = 0; r < 4; ++r)
            if (rights & (1 << r)) key ^= file_term[r];
        castle_key[rights] = key;
    }
}
