// FEN reading, move text and the position command.
//
// Text from the GUI is checked where it enters: a FEN is parsed into a
// scratch board first and only copied into the engine's position when it is
// well formed and playable (one king per side, no pawn on a back rank, piece
// counts the material key can hold, the side not to move not in check). A
// move of a replayed list is applied only when it is legal.
#include "engine/position.h"

#include <cstdio>
#include <cstring>

#include "board/castling.h"
#include "board/geometry.h"
#include "board/legal_moves.h"
#include "board/position.h"
#include "engine/search_state.h"
#include "engine/words.h"
#include "eval/eval.h"
#include "eval/weights.h"
#include "search/tt.h"

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
bool position_valid = true;

namespace {

void say(char* why, std::size_t size, const char* text) {
    if (why && size) std::snprintf(why, size, "%s", text);
}

// All squares that `colour` attacks on the given board.
bool attacked_by(const Board& b, Square s, int colour) {
    const Bitboard occ = b.bb[0] | b.bb[1];
    if (PAtt[colour ^ 1][s] & b.bb[WhitePawn + colour]) return true;
    if (KnightAtt[s] & b.bb[WhiteKnight + colour]) return true;
    if (KingAtt[s] & b.bb[WhiteKing + colour]) return true;
    const Bitboard queens = b.bb[WhiteQueen + colour];
    const Bitboard diag = b.bb[WhiteLightBishop + colour] | b.bb[WhiteDarkBishop + colour] | queens;
    const Bitboard straight = b.bb[WhiteRook + colour] | queens;
    return (bishop_attacks(s, occ) & diag) || (rook_attacks(s, occ) & straight);
}

// The castling field's letters: K and Q (k and q for Black) for the
// outermost rook of a wing, or the file of the castling rook (upper case for
// White) as Shredder-FEN writes every right and X-FEN an inner rook's.
bool is_castle_letter(char c) {
    return std::strchr("KQkq", c) || (c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h');
}

// The rooks of `colour` on its back rank beyond its king on `wing`.
Bitboard rooks_on_wing(const Board& b, int colour, int wing) {
    const Square king = lsb(b.bb[WhiteKing + colour]);
    const Bitboard rank = RankMask[rank_of(king)];
    const Bitboard side = wing == ShortWing ? FilesEast[file_of(king)] : FilesWest[file_of(king)];
    return b.bb[WhiteRook + colour] & rank & side;
}

// Reads the castling field (`length` letters, checked by is_castle_letter)
// into the rights and the squares of the castling rooks, for a board with
// one king per side. KQkq letters without a rook on their wing, or with
// the king off its back rank, are dropped, as they always were; a named
// file must hold a rook of its side beside the king on its back rank, and a
// wing has one castling rook.
bool read_castling(const Board& b, const char* field, int length, int& rights,
                   CastlingSquares& squares, char* why, std::size_t why_size) {
    rights = 0;
    squares = StandardCastlingSquares;
    for (int i = 0; i < length; ++i) {
        const char letter = field[i];
        const int colour = letter >= 'a' ? Black : White;
        const char lower = char(letter | 0x20);
        const Square king = lsb(b.bb[WhiteKing + colour]);
        const bool home = rank_of(king) == (colour == White ? Rank1 : Rank8);
        int wing;
        Square rook;
        if (lower == 'k' || lower == 'q') {
            wing = lower == 'k' ? ShortWing : LongWing;
            const Bitboard rooks = home ? rooks_on_wing(b, colour, wing) : 0;
            if (!rooks) continue;
            rook = wing == ShortWing ? msb(rooks) : lsb(rooks);
        } else {
            const int file = lower - 'a';
            rook = (colour == White ? 0 : 56) + file;
            if (!home) {
                if (why && why_size)
                    std::snprintf(why, why_size,
                                  "castling right %c: the king is not on its first rank", letter);
                return false;
            }
            if (b.square[rook] != WhiteRook + colour) {
                if (why && why_size)
                    std::snprintf(why, why_size, "castling right %c: no rook on %c%c", letter,
                                  lower, colour == White ? '1' : '8');
                return false;
            }
            wing = file > file_of(king) ? ShortWing : LongWing;
        }
        const int right = castle_right(colour, wing);
        if ((rights & right) && squares.rook[colour][wing] != rook) {
            if (why && why_size)
                std::snprintf(why, why_size, "castling right %c: a second rook on the %s wing",
                              letter, wing == ShortWing ? "king's" : "queen's");
            return false;
        }
        rights |= right;
        squares.king[colour] = u8(king);
        squares.rook[colour][wing] = u8(rook);
    }
    return true;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The castling that the king's move from `from` to `to` names, if any: the
// king taking its own castling rook (both notations read it), or the king
// going to its target from at least two files away or from the target
// itself, which no other king move does. A king's step onto the target is
// that step.
const Castling* castling_named(int colour, Square from, Square to) {
    for (int wing : {ShortWing, LongWing}) {
        const Castling& c = castlings[colour][wing];
        if (!(cur->castle_flags & c.right) || from != c.king_from) continue;
        if (to == c.rook_from || (to == c.king_to && file_distance(from, to) != 1)) return &c;
    }
    return nullptr;
}

// The square of the rook a castling move takes along.
Square castling_to_square(int move) {
    const int colour = rank_of(move_from(move)) == Rank1 ? White : Black;
    return castlings[colour][file_of(move_to(move)) == FileG ? ShortWing : LongWing].rook_from;
}

// Keeps only the keys since the last irreversible move at the front of the
// history, so repetitions of game positions before the root are seen and a
// game of any length fits.
void compact_key_history() {
    const int n = cur->ply50 < key_count ? cur->ply50 : key_count;
    std::memmove(key_history, key_history + key_count - n, sizeof(u64) * (n + 1));
    key_count = n;
}

}  // namespace

void say_no_position() {
    std::printf("info string no position is set: the last position command was refused\n");
}

bool setup_position(const char* fen, char* why, std::size_t why_size) {
    Board b{};
    const char* p = skip_blanks(fen);

    // Placement: ranks 8 down to 1, each exactly eight squares.
    for (int rank = 7; rank >= 0; --rank) {
        int file = 0;
        while (file < 8) {
            const char c = *p;
            if (c == 0 || c == ' ' || c == '/')
                return say(why, why_size, "rank with fewer than 8 squares"), false;
            ++p;
            if (c >= '1' && c <= '8') {
                file += c - '0';
                if (file > 8) return say(why, why_size, "rank with more than 8 squares"), false;
                continue;
            }
            int piece = FenPiece[u8(c)];
            if (!piece) return say(why, why_size, "unknown character in the placement"), false;
            const Square s = rank * 8 + file;
            if (is_bishop(piece) && is_dark(s)) piece += 2;
            b.square[s] = u8(piece);
            b.bb[piece] |= bit(s);
            b.bb[piece & 1] |= bit(s);
            ++file;
        }
        if (rank > 0) {
            if (*p != '/') return say(why, why_size, "rank with more than 8 squares"), false;
            ++p;
        }
    }
    if (*p != ' ' && *p != '\t') return say(why, why_size, "missing side to move"), false;
    p = skip_blanks(p);

    int turn;
    if (*p == 'w')
        turn = White;
    else if (*p == 'b')
        turn = Black;
    else
        return say(why, why_size, "side to move must be w or b"), false;
    ++p;
    if (*p != ' ' && *p != '\t') return say(why, why_size, "missing castling field"), false;
    p = skip_blanks(p);

    // The castling letters are read once the kings are known to be there.
    const char* castle_field = p;
    int castle_letters = 0;
    if (*p == '-') {
        ++p;
    } else {
        for (; *p && *p != ' ' && *p != '\t'; ++p, ++castle_letters)
            if (!is_castle_letter(*p)) return say(why, why_size, "bad castling field"), false;
        if (!castle_letters) return say(why, why_size, "missing castling field"), false;
    }
    if (*p != ' ' && *p != '\t') return say(why, why_size, "missing en passant field"), false;
    p = skip_blanks(p);

    int ep = 0;
    if (*p == '-') {
        ++p;
    } else {
        if (p[0] < 'a' || p[0] > 'h' || p[1] < '1' || p[1] > '8')
            return say(why, why_size, "bad en passant field"), false;
        const Square s = (p[0] - 'a') + 8 * (p[1] - '1');
        p += 2;
        // Only a square that an enemy pawn just passed and a pawn of the side
        // to move can take on counts: the sixth rank with White to move, the
        // third with Black. On another rank a pawn beside the "passed" one
        // would be offered a capture that no game can contain.
        const int behind = s ^ 8;
        if (rank_of(s) == (turn == White ? 5 : 2) && !b.square[s] && b.square[behind] == 3 - turn &&
            ((file_of(behind) > 0 && b.square[behind - 1] == turn + 2) ||
             (file_of(behind) < 7 && b.square[behind + 1] == turn + 2)))
            ep = s;
    }
    if (*p && *p != ' ' && *p != '\t') return say(why, why_size, "bad en passant field"), false;

    // The half-move clock: the fifty-move rule and the evaluation's
    // fifty-move scaling count from it. A missing or malformed clock reads
    // as 0; a large one saturates as the counter does during play. The move
    // number after it is not needed.
    p = skip_blanks(p);
    int ply50 = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        ply50 = ply50 * 10 + (*p - '0');
        if (ply50 > 255) ply50 = 255;
        ++p;
    }
    if (p == digits || (*p && *p != ' ' && *p != '\t')) ply50 = 0;

    // Positions the search cannot survive.
    for (int c = 0; c < 2; ++c) {
        if (popcount(b.bb[WhiteKing + c]) != 1)
            return say(why, why_size, "each side needs exactly one king"), false;
        if (popcount(b.bb[WhitePawn + c]) > 8)
            return say(why, why_size, "more than 8 pawns"), false;
        if (popcount(b.bb[c]) > 16) return say(why, why_size, "more than 16 pieces"), false;
    }
    if ((b.bb[WhitePawn] | b.bb[BlackPawn]) & (RankMask[0] | RankMask[7]))
        return say(why, why_size, "pawn on the first or eighth rank"), false;
    if (attacked_by(b, lsb(b.bb[WhiteKing + (turn ^ 1)]), turn))
        return say(why, why_size, "the side not to move is in check"), false;

    int castle;
    CastlingSquares squares;
    if (!read_castling(b, castle_field, castle_letters, castle, squares, why, why_size))
        return false;

    board = b;
    set_castling(squares);
    cur = state_stack;
    std::memset(cur, 0, sizeof(PlyState));
    cur->turn = u8(turn);
    cur->castle_flags = u8(castle);
    cur->ep_square = u8(ep);
    cur->ply50 = u8(ply50);
    finish_setup();
    return true;
}

void finish_setup() {
    key_count = 0;
    advance_date_for_setup();
    u64 key = (cur->turn ? ZobristSide : 0) ^ castle_key[cur->castle_flags] ^
              (cur->ep_square ? ZobristEp[cur->ep_square & 7] : 0);
    u64 pawn_key = castle_key[cur->castle_flags];
    i32 material = 0;
    Score pst = 0;
    for (Square s = 0; s < 64; ++s) {
        const int p = board.square[s];
        if (!p) continue;
        key ^= Zobrist[p][s];
        if (is_pawn(p) || is_king(p)) pawn_key ^= Zobrist[p][s];
        material += material_weight[p];
        pst += PST[p][s];
    }
    if (material_overflows()) material |= MaterialOverflow;
    cur->key = key;
    cur->pawn_key = pawn_key;
    cur->material = material;
    cur->pst = pst;
    key_history[0] = key;
}

void move_to_text(int move, char* buffer) {
    const Square from = move_from(move);
    Square to = move_to(move);
    // Castling is the king's move to its target, or, in Chess960 notation,
    // the king taking its own rook. The standard form would read as a king's
    // step or as no move at all when the king goes less than two files: then
    // the rook's square is written in standard notation too.
    if (is_castling(move) && (chess960 || file_distance(from, to) < 2))
        to = castling_to_square(move);
    buffer[0] = char('a' + file_of(from));
    buffer[1] = char('1' + rank_of(from));
    buffer[2] = char('a' + file_of(to));
    buffer[3] = char('1' + rank_of(to));
    buffer[4] = 0;
    if (is_promotion(move)) {
        buffer[4] = piece_letter(promoted_piece(move, Black));  // lower case
        buffer[5] = 0;
    }
}

bool is_move_text(const char* text, std::size_t length) {
    if (length != 4 && length != 5) return false;
    for (int i = 0; i < 4; i += 2)
        if (text[i] < 'a' || text[i] > 'h' || text[i + 1] < '1' || text[i + 1] > '8') return false;
    return length == 4 || (text[4] && std::strchr("qrbnQRBN", text[4]));
}

Move text_to_move(const char* text) {
    const Square from = (text[0] - 'a') + 8 * (text[1] - '1');
    Square to = (text[2] - 'a') + 8 * (text[3] - '1');
    int flags = 0;
    const int p = board.square[from];
    if (is_king(p)) {
        if (const Castling* c = castling_named(colour_of(p), from, to)) {
            to = c->king_to;
            flags |= FlagCastling;
        } else if (from - to == 2 || to - from == 2) {
            flags |= FlagCastling;  // legal only as a castling
        }
    }
    if (is_pawn(p) && cur->ep_square && to == cur->ep_square) flags |= FlagEnPassant;
    switch (text[4] | 0x20) {  // either case
        case 'q':
            flags |= FlagPromoteQueen;
            break;
        case 'r':
            flags |= FlagPromoteRook;
            break;
        case 'n':
            flags |= FlagPromoteKnight;
            break;
        case 'b':
            flags |= bishop_promotion_flag(to);
            break;
        default:
            break;
    }
    return make_move_code(from, to, flags);
}

void position_command(const char* line) {
    // Words after "position": "startpos" or "fen <fields...>", then "moves"
    // and the move list; the move list starts after the word "moves",
    // wherever it stands.
    const char* p = line;
    next_word(p);  // "position"
    const Word kind = next_word(p);
    Word moves_word;
    for (const char* q = p; (moves_word = next_word(q));)
        if (moves_word.is("moves")) break;
    const char* moves = moves_word ? moves_word.text + moves_word.length : nullptr;

    char fen[256] = {0};
    const char* fen_text = StartFen;
    if (kind.is("fen")) {
        // The FEN fields: every word up to "moves" or the end of the line.
        const char* start = skip_blanks(p);
        const std::size_t len = moves ? std::size_t(moves_word.text - start) : std::strlen(start);
        if (len >= sizeof(fen)) {
            std::printf("info string position refused: FEN text too long\n");
            position_valid = false;
            return;
        }
        std::memcpy(fen, start, len);
        fen_text = fen;
    } else if (!kind.is("startpos")) {
        std::printf("info string position refused: expected startpos or fen\n");
        position_valid = false;
        return;
    }

    // Replay on the engine's own position, remembering it so a refused move
    // list leaves the previous game untouched.
    static Board saved_board;
    static PlyState saved_root;
    saved_board = board;
    saved_root = state_stack[0];
    const CastlingSquares saved_castling = castling_squares;
    const int saved_count = key_count;
    static u64 saved_keys[KeyHistorySize];
    std::memcpy(saved_keys, key_history, sizeof(u64) * (saved_count + 1));

    char why[96];
    if (!setup_position(fen_text, why, sizeof(why))) {
        std::printf("info string position refused: %s\n", why);
        position_valid = false;
        return;
    }
    last_own_move = 0;
    root_memory.best_move = 0;  // no later path may play the previous search's move here
    Move previous = 0;
    const char* q = moves ? moves : "";
    for (Word w; (w = next_word(q));) {
        const std::size_t len = std::size_t(w.length);
        char text[8] = {0};
        const bool shape = is_move_text(w.text, len);
        if (shape) std::memcpy(text, w.text, len);
        const Move m = shape ? text_to_move(text) : 0;
        evaluate();
        if (!shape || !is_legal_move(m)) {
            std::printf("info string position refused: illegal move %.*s\n",
                        int(len < 16 ? len : 16), w.text);
            board = saved_board;
            set_castling(saved_castling);
            state_stack[0] = saved_root;
            cur = state_stack;
            key_count = saved_count;
            std::memcpy(key_history, saved_keys, sizeof(u64) * (saved_count + 1));
            position_valid = false;
            return;
        }
        last_own_move = previous;
        previous = m;
        if (cur->turn == White)
            make_move<White>(m);
        else
            make_move<Black>(m);
        state_stack[0] = *cur;
        cur = state_stack;
        // An irreversible move starts the history afresh; a long reversible
        // stretch is trimmed to the keys the fifty-move rule can still see.
        if (cur->ply50 == 0 || key_count >= KeyHistorySize / 2) compact_key_history();
    }
    compact_key_history();
    position_valid = true;
}

namespace {

// The castling field of the current position, in the order K, Q, k, q. With
// Chess960 notation and a castling rook off its corner every right is
// written as its rook's file (Shredder-FEN); otherwise KQkq, with the file
// of a rook that is not the outermost of its wing (X-FEN), which standard
// chess never needs.
void write_castling(char* field) {
    bool shredder = false;
    for (int colour : {White, Black})
        for (int wing : {ShortWing, LongWing})
            if ((cur->castle_flags & castle_right(colour, wing)) &&
                file_of(castlings[colour][wing].rook_from) != standard_rook_file(wing))
                shredder = chess960;
    int n = 0;
    for (int colour : {White, Black})
        for (int wing : {ShortWing, LongWing}) {
            if (!(cur->castle_flags & castle_right(colour, wing))) continue;
            const Square rook = castlings[colour][wing].rook_from;
            const Bitboard rooks = rooks_on_wing(board, colour, wing);
            const Square outermost = wing == ShortWing ? msb(rooks) : lsb(rooks);
            char letter = shredder || rook != outermost ? char('A' + file_of(rook))
                          : wing == ShortWing           ? 'K'
                                                        : 'Q';
            if (colour == Black) letter = char(letter | 0x20);
            field[n++] = letter;
        }
    if (!n) field[n++] = '-';
    field[n] = 0;
}

}  // namespace

void position_to_fen(char* buffer, std::size_t size) {
    char text[128];
    int n = 0;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int p = board.square[rank * 8 + file];
            if (!p) {
                ++empty;
                continue;
            }
            if (empty) text[n++] = char('0' + empty), empty = 0;
            text[n++] = piece_letter(p);
        }
        if (empty) text[n++] = char('0' + empty);
        if (rank) text[n++] = '/';
    }
    text[n] = 0;
    char castle[5];
    write_castling(castle);
    char ep[3] = "-";
    if (cur->ep_square) {
        ep[0] = char('a' + file_of(cur->ep_square));
        ep[1] = char('1' + rank_of(cur->ep_square));
        ep[2] = 0;
    }
    std::snprintf(buffer, size, "%s %c %s %s %d", text, cur->turn ? 'b' : 'w', castle, ep,
                  cur->ply50);
}
