// The UCI command loop and the option set.
#pragma once

#include "board/types.h"
#include "search/control.h"

// The engine's name, as the banner and the identification give it; the
// version number is the project's (CMakeLists.txt).
inline constexpr char EngineName[] = "Vard " VARD_VERSION " x64";

// Reads one line of standard input and carries it out. Exits the process on
// quit and at the end of input.
void command_step();
// Carries out one command line (already trimmed of its line end).
void execute_line(char* line);
