// Shared helpers of the move tests: set up a position from FEN with the
// reference attack maps in record 0, move text, and reading a generated list.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/picker.h"
#include "tests/attack_maps.h"
#include "tests/support.h"

namespace move_tests {

// Places the pieces and the side, castling and en passant fields of a FEN in
// record 0 and stores the reference attack maps there.
inline void load(const char* fen) {
    EngineFixture::init();
    std::memset(&board, 0, sizeof board);
    cur = state_stack;
    std::memset(cur, 0, sizeof *cur);
    const char* p = fen;
    for (int rank = 7, file = 0; *p && *p != ' '; ++p) {
        if (*p == '/') {
            --rank, file = 0;
        } else if (*p >= '1' && *p <= '8') {
            file += *p - '0';
        } else {
            Square s = rank * 8 + file++;
            int code = FenPiece[u8(*p)];
            if ((code == 6 || code == 7) && is_dark(s)) code += 2;
            board.square[s] = u8(code);
            board.bb[code] |= bit(s);
            board.bb[code & 1] |= bit(s);
        }
    }
    cur->turn = p[1] == 'b';
    p += 3;
    for (; *p && *p != ' '; ++p) {
        if (*p == 'K') cur->castle_flags |= 1;
        if (*p == 'k') cur->castle_flags |= 2;
        if (*p == 'Q') cur->castle_flags |= 4;
        if (*p == 'q') cur->castle_flags |= 8;
    }
    if (*p == ' ' && p[1] != '-' && p[1]) cur->ep_square = u8((p[1] - 'a') + 8 * (p[2] - '1'));
    key_count = 0;
    for (auto& row : history)
        for (u16& h : row) h = 257;  // the new-game value: one try, one success
    testing_maps::fill_current_maps();
}

inline Move parse(const char* text, int kind = 0) {
    return make_move_code((text[0] - 'a') + 8 * (text[1] - '1'),
                          (text[2] - 'a') + 8 * (text[3] - '1'), kind << 12);
}

inline std::string text(Move m) {
    static const char Promo[16] = {0, 0, 0, 0, 'n', 0, 'b', 0, 'b', 0, 'r', 0, 'q', 0, 0, 0};
    std::string s;
    s += char('a' + file_of(move_from(m)));
    s += char('1' + rank_of(move_from(m)));
    s += char('a' + file_of(move_to(m)));
    s += char('1' + rank_of(move_to(m)));
    if (is_promotion(m)) s += Promo[move_kind(m)];
    return s;
}

// The moves of a zero-terminated list, as text, in list order.
inline std::vector<std::string> texts(const MoveEntry* list) {
    std::vector<std::string> out;
    for (; *list; ++list) out.push_back(text(entry_move(*list)));
    return out;
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& t : v) s += (s.empty() ? "" : " ") + t;
    return s;
}

}  // namespace move_tests
