// The colour mirror of a position: ranks reversed, colours and the side to
// move swapped. The evaluation of the mirror must equal the original's for
// the side to move, with every map flipped.
#pragma once

#include <cctype>
#include <string>

#include "board/types.h"

// Ranks reversed, so a square s becomes s XOR 56.
inline Bitboard flip(Bitboard b) {
    return __builtin_bswap64(b);
}

// The colour-mirrored position: ranks reversed, colours and side swapped,
// castling rights and the en passant square mirrored.
inline std::string mirror_fen(const std::string& fen) {
    std::string fields[6];
    int n = 0;
    for (char c : fen) {
        if (c == ' ')
            ++n;
        else
            fields[n] += c;
    }
    std::string ranks[8], placement;
    int r = 0;
    for (char c : fields[0]) {
        if (c == '/')
            ++r;
        else
            ranks[r] += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    for (int i = 7; i >= 0; --i) placement += ranks[i] + (i ? "/" : "");
    std::string castle;
    for (char c : std::string("KQkq")) {
        char want = char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
        if (fields[2].find(want) != std::string::npos) castle += c;
    }
    if (castle.empty()) castle += '-';
    std::string ep = fields[3];
    if (ep != "-") ep[1] = char('1' + ('8' - ep[1]));
    return placement + (fields[1] == "w" ? " b " : " w ") + castle + " " + ep + " " + fields[4] +
           " " + fields[5];
}
