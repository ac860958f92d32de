// The session around the searches: the reset of a new game, and whether the
// input is read while a search runs (the bench and the epd run read none).
#pragma once

// Resets the per-game state; with clear, also empties the hash tables.
void new_game(bool clear);

// Whether a search polls the input (cleared by the bench and the epd run).
extern bool input_polling;
// Set once standard input has ended during a search; nothing more can come.
extern bool input_closed;
// True when a line can be read without blocking (polled during a search).
bool input_waiting();
