// The main transposition table's memory. Its size is hash_entries entries of
// 16 bytes; the table is zero-filled whenever it is (re)created.
#pragma once

// (Re)creates the main table for the current hash_entries and sets
// hash_table and hash_mask. Called at start-up and after a restart that
// changed the table's size; an existing table is released first.
void map_hash();
