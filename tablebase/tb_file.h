// One Syzygy table file, WDL (.rtbw) or DTZ (.rtbz), mapped read-only and
// checked: the piece lists of its sub-tables, the factors of their index,
// and the compressed values with their Huffman code. Everything a lookup
// reads from the file is bounded by what the checks at opening found, so a
// damaged file is refused whole instead of being read out of bounds.
#pragma once

#include <cstddef>

#include "board/types.h"
#include "platform/files.h"

namespace tb {

constexpr int MaxMen = 7;

// Table piece codes: type 1..6 (pawn .. king), plus 8 for the second side
// of the table's name (side B).
constexpr int SideB = 8;

// The values of one sub-table: a canonical Huffman code over symbols, each a
// table value (a leaf) or a pair of symbols, in blocks found through a
// sparse index.
struct Pairs {
    bool single;          // every entry holds single_value; nothing else is used
    u8 single_value;      // for a WDL sub-table; a DTZ one reads 0
    u8 flags;             // DTZ: stored side, mapped, ply-accurate wins and losses, wide map
    u8 block_bits;        // a block is 2^block_bits bytes
    u8 index_bits;        // one sparse entry per 2^index_bits values
    u8 min_len, max_len;  // code lengths in bits
    u16 symbol_count;
    u32 blocks;          // data blocks
    u32 length_entries;  // entries of the block-length table (blocks and padding)
    u64 sparse_entries;
    const u8* symbols;  // 3 bytes each: two 12-bit halves
    const u8* sparse;   // 6 bytes each: u32 block, u16 value number in it
    const u8* lengths;  // u16 each: values in the block minus one
    const u8* data;
    u16 first_symbol[33];  // by code length: the symbol of the smallest code
    u64 base[33];          // by code length: the smallest code
    u64 limit[33];         // the same, left-aligned in 64 bits
    const u32* values;     // by symbol: how many table values it stands for
};

// DTZ sub-table flags.
constexpr u8 DtzStoresSideB = 0x01;
constexpr u8 DtzMapped = 0x02;
constexpr u8 DtzWinsExact = 0x04;
constexpr u8 DtzLossesExact = 0x08;
constexpr u8 DtzWideMap = 0x10;

struct SubTable {
    u8 piece[MaxMen];            // table piece codes in the order the index takes them
    u8 group_start[MaxMen + 1];  // groups of the index: [start[g], start[g + 1])
    u8 groups;
    u64 factor[MaxMen];  // by group
    u64 size;            // entries of the sub-table
    Pairs pairs;
    // DTZ map of the section: four lists (wins, losses, cursed wins,
    // blessed losses), each map_length[k] entries from map + map_start[k]
    // (bytes, or u16 values when wide).
    const u8* map;
    u32 map_start[4];
    u16 map_length[4];
};

struct TableFile {
    platform::MappedFile file;
    SubTable* sub;  // WDL: (section, side) in file order; DTZ: one per section
    u8 sub_count;
    bool dtz, pawns, split;
    u8 men;
    // Pawnless tables: 0 when the first three men are unique (a triple leads
    // the index), 2 when only the kings are (the two kings lead).
    u8 encoding;
    // Tables with pawns: the code of the leading pawns (1 or 9) and how many
    // there are; how many pawns the other side has.
    u8 lead_code, lead_pawns, other_pawns;
};

// The piece codes a table holds: for the table named "KRPvKR", counts[code]
// over codes 1..14.
struct Material {
    u8 count[16];
    u8 men;
    bool pawns;
    bool symmetric;
};
// Reads a table name ("KQvKR", "KRPvKR") into its material; false when it is
// no table name (letters other than KQRBNP, no v, no king first, more than
// MaxMen men).
bool parse_table_name(const char* name, int length, Material& out);

// Memory for what a table needs beside its file, taken from the system in
// chunks and given back all at once (when the tables are read again).
void* arena_alloc(std::size_t bytes);
void arena_release();

// Maps the file and checks everything its layout implies. On failure the
// file is unmapped, `out` is empty and `why` says what was wrong.
bool open_table_file(const char* path, bool dtz, const Material& material, TableFile& out,
                     char* why, std::size_t why_size);
void close_table_file(TableFile& t);

// The index of a position in a sub-table. `pos` holds the squares of the
// sub-table's men in its piece order, already turned so that side A is
// "White"; it is changed. `section` is the file section (0 for pawnless).
u64 encode_index(const TableFile& t, const SubTable& st, Square* pos);

// The value at `index` of a sub-table (a WDL 0..4 or a DTZ leaf). False when
// the compressed data proves damaged: the caller then drops the table.
bool read_value(const Pairs& p, u64 index, int& value);

// Builds the constant tables of the index scheme; idempotent.
void init_index_tables();

// For tests of the index scheme.
int kk_index(int tri, Square k2);
int tri_of(Square s);
u64 pawn_factor(int others, int file);
u64 pawn_lead_index(int others, int flap);

}  // namespace tb
