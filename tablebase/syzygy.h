// Syzygy endgame tables: the folders the SyzygyPath option names, the
// tables found in them, and the two probes, WDL (win, draw or loss, with the
// fifty-move rule's cursed wins and blessed losses) and DTZ (the distance in
// plies to the next capture or pawn move on a line that keeps the result).
//
// Setting the folders only lists them: a table's files are mapped and
// checked when a probe first needs them, so a folder of thousands of files
// costs nothing until its tables are used. A file that cannot be used is
// named once in an info string and then treated as absent, in the probe
// that found it and in every later one.
//
// The probes read the tables' own small position (tb_position.h), never the
// search's board; they allocate nothing once a table is open, and nothing
// in them leaves by a non-local exit, so the search may call them anywhere.
#pragma once

#include "board/types.h"
#include "tablebase/tb_position.h"

namespace tb {

// What the options set besides the folders.
struct Settings {
    int probe_depth = 1;  // plies of remaining depth below which inner nodes do not probe
    bool rule50 = true;   // cursed wins and blessed losses count as draws
    int probe_limit = 7;  // positions with more men are never probed; 0: probing off
};
extern Settings settings;

// The most men of any table with a WDL file found; 0 when there is none (or
// no folder is set), which turns every probe off.
extern int largest;

// How a change of folders went.
struct FoundTables {
    int tables;     // material combinations with a usable file
    int wdl_files;  // usable WDL and DTZ files
    int dtz_files;
    int largest;  // most men of a table with a WDL file
};

// What the last set_folders found.
extern FoundTables found_tables;

// Where notes about folders and files go ("info string ..." lines in the
// parent); nullptr: nowhere. The text has no line end.
extern void (*note)(const char* text);

// Forgets the tables found so far (unmapping every file) and lists the
// folders in `folders`, separated by platform::FolderListSeparator. An empty
// list, or "<empty>", turns probing off. Each folder that cannot be read and
// each file that is no table is noted. Not to be called during a search.
FoundTables set_folders(const char* folders);

// The men of a position, and whether it is in the tables' reach: no
// castling rights, within the limit and the tables found.
inline bool within_reach(int men) {
    return men <= largest && men <= settings.probe_limit;
}

// The result of a probe: `ok` false when some table it needs is missing or
// broken (the value means nothing then).
struct Wdl {
    int value;  // -2 loss, -1 blessed loss, 0 draw, 1 cursed win, 2 win
    bool ok;
};
struct Dtz {
    int wdl;     // as Wdl::value
    int plies;   // distance to the next capture or pawn move; 0 for draws and mates
    bool exact;  // false: the real distance may be one ply more
    bool ok;
};

// The WDL value of a position for the side to move, captures (en passant
// included) searched first as the tables require.
Wdl probe_wdl(const TbPosition& p);
// The DTZ of a position; the WDL comes with it.
Dtz probe_dtz(const TbPosition& p);

// For tests: whether the current folders hold a usable file for the table
// named (WDL or DTZ), opening it if need be.
bool has_table(const char* name, bool dtz);

}  // namespace tb
