// The UCI command loop, the option set and the engine's control state.
#pragma once

#include "board/types.h"
#include "search/control.h"

// The engine's name, as the banner and the identification give it; the
// version number is the project's (CMakeLists.txt).
inline constexpr char EngineName[] = "Vard " VARD_VERSION " x64";

// Search control (parent process).
extern bool output_enabled;
extern bool input_polling;
extern bool stdin_is_console;

// Option values (those the searches read are in search_options).
extern bool large_pages_option;
extern bool hash_realloc;
extern int threads;
extern int cpu_count;
extern int pending_threads;

// Reads one line of standard input and carries it out. Exits the process on
// quit and at the end of input.
void command_step();
// Carries out one command line (already trimmed of its line end).
void execute_line(char* line);
// Resets the per-game state; with clear, also empties the hash tables.
void new_game(bool clear);
// True when a line can be read without blocking (polled during a search).
bool input_waiting();
