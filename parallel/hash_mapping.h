// The main transposition table's memory: the named object "VARD_HASH_<pid>"
// of hash_entries entries of 16 bytes, shared by every engine process.
#pragma once

#include "board/types.h"

constexpr u64 MinHashEntries = u64(1) << 16;  // 1 MB
constexpr u64 MaxHashEntries = u64(1) << 32;  // 65536 MB

// Parent: (re)creates the table for the current hash_entries, first removing
// the table it had. A size the machine cannot hold is halved until it fits,
// and hash_entries is set to the size used (reported in an info string).
// With `large_pages`, reserved huge pages are used when the system has them,
// and "Large page hash" is written only then. When no named object can be
// made, the table is private memory and the engine runs alone.
// Child: opens the parent's table for the hash_entries read from the shared
// block, and exits when it cannot.
// Sets hash_table and hash_mask.
void map_hash(bool large_pages = false);
// True when the table is the named object that children can open.
bool hash_table_named();
// True while both the shared block and the main table are named objects:
// only then can child processes open them and take part.
bool shared_objects_named();
