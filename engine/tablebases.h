// The engine's side of the endgame tables: the four Syzygy options, and the
// root, which plays from the tables when the game has reached them.
//
// At the root the tables decide which moves are searched at all. Every legal
// move is ranked by where it leads (its DTZ, or its WDL where a DTZ file is
// missing), and only the moves with the best rank are searched: from a won
// position never a move that draws or loses, and, with the fifty-move rule
// counted, only moves that still win within it, so the win is converted
// before the rule can spoil it; from a drawn position never a losing move.
// The search then chooses among those moves as usual, and the score it
// reports is the table's result, with the search's principal variation.
#pragma once

#include "board/types.h"

// Options. The path is a list of folders (platform::FolderListSeparator
// between them); setting it writes one info string with what was found.
void set_syzygy_path(const char* folders);
void set_syzygy_probe_depth(int plies);
void set_syzygy_rule50(bool counted);
void set_syzygy_probe_limit(int men);

// Ranks and filters root_moves (already generated, for the root position in
// the current record) when the root is in the tables.
void filter_root_moves_by_tables();

// Whether the search in hand started from a position in the tables.
bool root_in_tables();
// The score to show for root move `move` whose search gave `score`: the
// table's result, or the search's own score when that is a mate of the same
// sign. Without a table root, `score` itself.
int shown_root_score(int move, int score);
