// Text in and out of the engine's position: the FEN reader, the move text of
// the UCI protocol, and the position command that replays a game's moves so
// that record 0 of the state stack always holds the position the next search
// starts from.
#pragma once

#include <cstddef>

#include "board/types.h"
#include "search/control.h"

extern const char* const StartFen;

// last_own_move (search/control.h): the move of the replayed list made by the
// side now to move (the second-to-last move), 0 with fewer than two moves.
// False after a position command was refused, until one succeeds: nothing
// may be searched on a board the GUI did not send.
extern bool position_valid;
// The note a command that needs the board writes instead when
// position_valid is false.
void say_no_position();

// Reads a FEN into the board and record 0, and the castling rules of the
// game from its castling field (KQkq, X-FEN or Shredder-FEN, for kings and
// rooks on any files). On malformed or unplayable input
// the board is left untouched, false is returned and `why` (of `why_size`
// bytes) says what was wrong.
bool setup_position(const char* fen, char* why = nullptr, std::size_t why_size = 0);
// Derives keys, material and the piece-square sum of record 0 from the board
// and restarts the key history.
void finish_setup();

// Writes the move text (e2e4, e7e8q; castling as the king's move to its
// target, e1g1, or with chess960 (board/castling.h) as the king taking its
// rook, e1h1).
void move_to_text(int move, char* buffer);
// Whether the `length` characters at `text` have the shape of move text:
// two squares on the board and, for a promotion, a piece letter of either
// case. Only such text may go to text_to_move.
bool is_move_text(const char* text, std::size_t length);
// Converts move text for the current position without any legality test.
// A king taking its own castling rook is that castling, in either notation.
Move text_to_move(const char* text);

// The position command on the whole line. Refused input leaves one
// `info string` line and position_valid = false.
void position_command(const char* line);

// The current position as FEN fields from the engine's own state:
// placement, side, castling, en passant square, ply50.
void position_to_fen(char* buffer, std::size_t size);
