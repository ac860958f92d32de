// Reading a Syzygy table file: the header with the piece lists, the layout
// of the sections that follow it, the index of a position and the Huffman
// decoding of one value.
//
// A file has no stored offsets: every section's place follows from the sizes
// of the ones before it, so the opening walk checks each size against the
// file length before it moves on, and finally that the walk ends where the
// file does (the last data rounded up to 64 bytes, then the 16-byte
// checksum). Beyond the layout it checks what a lookup will rely on: the
// code lengths, that every symbol's expansion ends (no pair refers back to
// itself), that the block lengths add up to the sub-table's size and that
// the sparse index agrees with them. A lookup still checks its block and
// symbol numbers, because the compressed bits themselves are not checked.
#include "tablebase/tb_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace tb {

namespace {

u64 Binomial[64][MaxMen + 1];  // C(n, k), 0 when k > n
int Ptwist[64];                // the order of the leading pawns (ranks 2..7)
u64 PawnIndex[6][24];          // [other leading pawns][flap of the leading pawn]
u64 PawnFactor[6][4];          // [other leading pawns][file section]
int Tri[64];                   // the ten squares of the a1-d1-d4 triangle; -1 elsewhere
int Lower[64];                 // the 28 squares below the a1-h8 diagonal; -1 elsewhere
int KingPair[10][64];          // the 462 placements of the two kings; -1 invalid
bool tables_ready = false;

constexpr bool on_diagonal(Square s) {
    return rank_of(s) == file_of(s);
}
constexpr bool above_diagonal(Square s) {
    return rank_of(s) > file_of(s);
}
constexpr Square flip_diagonal(Square s) {
    return 8 * file_of(s) + rank_of(s);
}
constexpr int folded_file(Square s) {
    return std::min(file_of(s), 7 - file_of(s));
}
// The leading pawn's number inside its file section order: a2..a7 = 0..5,
// b2..b7 = 6..11, and so on (files folded onto a..d).
constexpr int flap(Square s) {
    return 6 * folded_file(s) + rank_of(s) - 1;
}

}  // namespace

void init_index_tables() {
    if (tables_ready) return;
    for (int n = 0; n < 64; ++n)
        for (int k = 0; k <= MaxMen; ++k) {
            if (k == 0)
                Binomial[n][k] = 1;
            else if (n == 0)
                Binomial[n][k] = 0;
            else
                Binomial[n][k] = Binomial[n - 1][k - 1] + Binomial[n - 1][k];
        }
    for (Square s = 0; s < 64; ++s) {
        const int r = rank_of(s), f = file_of(s);
        Ptwist[s] = (r >= 1 && r <= 6) ? 12 * (3 - folded_file(s)) + 2 * (6 - r) + (f < 4) : 0;
    }
    for (int t = 0; t < 6; ++t)
        for (int f = 0; f < 4; ++f) {
            u64 sum = 0;
            for (int i = 6 * f; i < 6 * f + 6; ++i) {
                PawnIndex[t][i] = sum;
                const Square s = 8 * (1 + i % 6) + i / 6;
                sum += Binomial[Ptwist[s]][t];
            }
            PawnFactor[t][f] = sum;
        }
    static constexpr Square TriSquares[10] = {B1, C1, D1, C2, D2, D3, A1, B2, C3, D4};
    std::fill(std::begin(Tri), std::end(Tri), -1);
    for (int t = 0; t < 10; ++t) Tri[TriSquares[t]] = t;
    int lower = 0;
    for (Square s = 0; s < 64; ++s) Lower[s] = file_of(s) > rank_of(s) ? lower++ : -1;
    // The kings: k1 off the diagonal first (any k2), then k1 on it with k2
    // below the diagonal, then both on it. Adjacent kings never occur.
    auto apart = [](Square a, Square b) { return distance(a, b) > 1; };
    int next = 0;
    for (auto& row : KingPair) std::fill(std::begin(row), std::end(row), -1);
    for (int t = 0; t < 6; ++t)
        for (Square k2 = 0; k2 < 64; ++k2)
            if (apart(TriSquares[t], k2)) KingPair[t][k2] = next++;
    for (int t = 6; t < 10; ++t)
        for (Square k2 = 0; k2 < 64; ++k2)
            if (file_of(k2) > rank_of(k2) && apart(TriSquares[t], k2)) KingPair[t][k2] = next++;
    for (int t = 6; t < 10; ++t)
        for (Square k2 = 0; k2 < 64; ++k2)
            if (on_diagonal(k2) && apart(TriSquares[t], k2)) KingPair[t][k2] = next++;
    tables_ready = true;
}

int kk_index(int tri, Square k2) {
    return KingPair[tri][k2];
}
int tri_of(Square s) {
    return Tri[s];
}
u64 pawn_factor(int others, int file) {
    return PawnFactor[others][file];
}
u64 pawn_lead_index(int others, int flap_value) {
    return PawnIndex[others][flap_value];
}

// ---------------------------------------------------------------------------
// Memory beside the files.

namespace {

constexpr std::size_t ChunkBytes = std::size_t(1) << 20;
struct Chunk {
    Chunk* next;
    std::size_t bytes, used;
};
Chunk* chunks = nullptr;

}  // namespace

void* arena_alloc(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    if (!chunks || chunks->used + bytes > chunks->bytes) {
        const std::size_t size = std::max(ChunkBytes, bytes + 64);
        void* p = platform::map_private_zeroed(size);
        if (!p) return nullptr;
        Chunk* c = static_cast<Chunk*>(p);
        c->next = chunks;
        c->bytes = size;
        c->used = 64;
        chunks = c;
    }
    void* p = reinterpret_cast<char*>(chunks) + chunks->used;
    chunks->used += bytes;
    return p;
}

void arena_release() {
    while (chunks) {
        Chunk* next = chunks->next;
        platform::unmap(chunks, chunks->bytes);
        chunks = next;
    }
}

// ---------------------------------------------------------------------------
// Names.

bool parse_table_name(const char* name, int length, Material& out) {
    out = Material{};
    static constexpr char Letters[] = "PNBRQK";
    int side = 0, men = 0;
    bool at_side_start = true;
    for (int i = 0; i < length; ++i) {
        const char c = name[i];
        if (c == 'v') {
            if (side == 1 || at_side_start) return false;
            side = 1;
            at_side_start = true;
            continue;
        }
        const char* p = std::strchr(Letters, c);
        if (!c || !p) return false;
        const int type = int(p - Letters) + 1;
        // Each side starts with its king and has only one.
        if (at_side_start != (type == 6)) return false;
        at_side_start = false;
        ++out.count[type + side * SideB];
        ++men;
    }
    if (side != 1 || at_side_start || men > MaxMen) return false;
    out.men = u8(men);
    out.pawns = out.count[1] + out.count[1 + SideB] > 0;
    out.symmetric = true;
    for (int t = 1; t <= 6; ++t) out.symmetric &= out.count[t] == out.count[t + SideB];
    return true;
}

// ---------------------------------------------------------------------------
// Opening a file.

namespace {

inline u32 read_u16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}
inline u32 read_u32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

constexpr u32 WdlMagic = 0x5D23E871;
constexpr u32 DtzMagic = 0xA50C66D7;

// The walk through a file: a position that only moves forward and never
// past the end. `fail` records the first problem.
struct Walk {
    const u8* base;
    std::size_t size, at;
    char* why;
    std::size_t why_size;
    bool ok = true;

    bool fail(const char* text) {
        if (ok) std::snprintf(why, why_size, "%s", text);
        ok = false;
        return false;
    }
    // The next n bytes, or nullptr when they run past the end.
    const u8* take(u64 n, const char* what) {
        if (!ok) return nullptr;
        if (n > size || at > size - n) {
            fail(what);
            return nullptr;
        }
        const u8* p = base + at;
        at += std::size_t(n);
        return p;
    }
    void align(std::size_t a) { at = (at + a - 1) / a * a; }
};

// The groups of a sub-table's piece list and its factors; checks that the
// list holds exactly the table's men, in the shape the index expects.
bool set_up_groups(TableFile& t, SubTable& st, int order, int order2, int section,
                   const Material& material, Walk& w) {
    u8 seen[16] = {0};
    for (int i = 0; i < t.men; ++i) {
        const int c = st.piece[i];
        if ((c & 7) < 1 || (c & 7) > 6 || c > 14) return w.fail("a piece code out of range");
        ++seen[c];
    }
    if (std::memcmp(seen, material.count, sizeof(seen)) != 0)
        return w.fail("a piece list that does not match the table name");
    int start = 0, g = 0;
    u64 lead_values = 0, second_values = 0;
    if (!t.pawns) {
        const int lead = t.encoding == 0 ? 3 : 2;
        for (int i = 0; i < lead; ++i)
            if (material.count[st.piece[i]] != 1) return w.fail("a leading man that is not unique");
        if (t.encoding == 2 && ((st.piece[0] & 7) != 6 || (st.piece[1] & 7) != 6))
            return w.fail("a king pair that does not lead");
        st.group_start[g++] = 0;
        start = lead;
        lead_values = t.encoding == 0 ? 31332 : 462;
    } else {
        const int lead = st.piece[0];
        if (lead != t.lead_code) return w.fail("sub-tables led by different pawns");
        for (int i = 0; i < t.lead_pawns; ++i)
            if (st.piece[i] != lead) return w.fail("leading pawns out of place");
        st.group_start[g++] = 0;
        start = t.lead_pawns;
        lead_values = PawnFactor[t.lead_pawns - 1][section];
        if (t.other_pawns) {
            for (int i = 0; i < t.other_pawns; ++i)
                if (st.piece[start + i] != (lead ^ SideB)) return w.fail("pawns out of place");
            st.group_start[g++] = u8(start);
            start += t.other_pawns;
            second_values = Binomial[48 - t.lead_pawns][t.other_pawns];
        }
    }
    // Runs of equal codes; each code forms one run.
    while (start < t.men) {
        st.group_start[g++] = u8(start);
        const int c = st.piece[start];
        int run = 0;
        while (start < t.men && st.piece[start] == c) ++start, ++run;
        if (run != material.count[c]) return w.fail("identical men split in a piece list");
    }
    st.groups = u8(g);
    st.group_start[g] = t.men;
    // Factors: the leading group (and the second pawn group) at the places
    // the header gives, the others in list order around them.
    const int first_other = t.other_pawns ? 2 : 1;
    bool lead_done = false, second_done = t.other_pawns == 0;
    u64 f = 1;
    int next = first_other;
    for (int k = 0; next < g || k == order || k == order2; ++k) {
        if (k > MaxMen) return w.fail("a factor order out of range");
        if (k == order) {
            st.factor[0] = f;
            f *= lead_values;
            lead_done = true;
        } else if (k == order2 && t.other_pawns) {
            st.factor[1] = f;
            f *= second_values;
            second_done = true;
        } else {
            if (next >= g) return w.fail("a factor order out of range");
            const int s = st.group_start[next], n = st.group_start[next + 1] - s;
            st.factor[next] = f;
            f *= Binomial[64 - s][n];
            ++next;
        }
    }
    if (!lead_done || !second_done) return w.fail("a factor order out of range");
    st.size = f;
    return true;
}

// The pairs header of one sub-table: the code lengths, the first symbol of
// each length, the symbol table, and the sizes of the index and data.
bool read_pairs_header(bool dtz, SubTable& st, Walk& w) {
    Pairs& p = st.pairs;
    p = Pairs{};
    const u8* h = w.take(2, "a truncated pairs header");
    if (!h) return false;
    p.flags = h[0];
    if (p.flags & 0x80) {
        p.single = true;
        p.single_value = dtz ? 0 : h[1];
        if (!dtz && h[1] > 4) return w.fail("a WDL value out of range");
        return true;
    }
    const u8* rest = w.take(8, "a truncated pairs header");
    if (!rest) return false;
    p.block_bits = h[1];
    p.index_bits = rest[0];
    const u32 padding = rest[1];
    p.blocks = read_u32(rest + 2);
    p.max_len = rest[6];
    p.min_len = rest[7];
    if (p.block_bits < 1 || p.block_bits > 24) return w.fail("a block size out of range");
    if (p.index_bits < 1 || p.index_bits > 40) return w.fail("a sparse index step out of range");
    if (p.min_len < 1 || p.max_len > 32 || p.min_len > p.max_len)
        return w.fail("code lengths out of range");
    if (p.blocks == 0) return w.fail("a sub-table without blocks");
    p.length_entries = p.blocks + padding;
    const int lengths = p.max_len - p.min_len + 1;
    const u8* offsets = w.take(2 * u64(lengths) + 2, "a truncated code table");
    if (!offsets) return false;
    p.symbol_count = u16(read_u16(offsets + 2 * lengths));
    if (p.symbol_count == 0 || p.symbol_count > 4096) return w.fail("a symbol count out of range");
    // Canonical code: base[max_len] = 0 and each shorter length's first
    // code follows from the count of the longer codes.
    u64 base = 0;
    for (int l = p.max_len; l >= p.min_len; --l) {
        const u32 first = read_u16(offsets + 2 * (l - p.min_len));
        if (l < p.max_len) {
            const u32 longer_first = read_u16(offsets + 2 * (l + 1 - p.min_len));
            if (longer_first > first) return w.fail("an inconsistent code table");
            const u64 sum = base + (first - longer_first);
            if (sum & 1) return w.fail("an inconsistent code table");
            base = sum / 2;
        }
        if (base >= (u64(1) << l) || first > p.symbol_count)
            return w.fail("an inconsistent code table");
        p.first_symbol[l] = u16(first);
        p.base[l] = base;
        p.limit[l] = base << (64 - l);
    }
    p.symbols = w.take(3 * u64(p.symbol_count), "a truncated symbol table");
    if (!p.symbols) return false;
    if (p.symbol_count & 1) w.take(1, "a truncated symbol table");
    return w.ok;
}

// Counts the values of every symbol (a leaf 1, a pair the sum of its
// halves), with an explicit stack, rejecting cycles and halves out of range.
// The counts go to `values` (symbol_count entries).
bool count_symbol_values(const Pairs& p, u32* values, bool dtz, Walk& w) {
    u8 state[4096] = {0};  // 0 new, 1 on the stack, 2 counted
    u16 stack[4096];
    for (int s0 = 0; s0 < p.symbol_count; ++s0) {
        if (state[s0]) continue;
        int top = 0;
        stack[top++] = u16(s0);
        state[s0] = 1;
        while (top) {
            const int s = stack[top - 1];
            const u8* e = p.symbols + 3 * s;
            const int left = e[0] | (e[1] & 0x0F) << 8, right = e[1] >> 4 | e[2] << 4;
            if (right == 0xFFF) {
                if (!dtz && left > 4) return w.fail("a WDL value out of range");
                values[s] = 1;
                state[s] = 2;
                --top;
                continue;
            }
            if (left >= p.symbol_count || right >= p.symbol_count)
                return w.fail("a symbol out of range");
            bool pushed = false;
            for (const int half : {left, right}) {
                if (state[half] == 1) return w.fail("a symbol that contains itself");
                if (state[half] == 0) {
                    state[half] = 1;
                    stack[top++] = u16(half);
                    pushed = true;
                    break;
                }
            }
            if (pushed) continue;
            const u64 n = u64(values[left]) + values[right];
            if (n > (u64(1) << 31)) return w.fail("a symbol too long");
            values[s] = u32(n);
            state[s] = 2;
            --top;
        }
    }
    return true;
}

// The block lengths add up to the sub-table's size, and every sparse entry
// names the block and the place in it of the value it describes.
bool check_block_index(const SubTable& st, Walk& w) {
    const Pairs& p = st.pairs;
    u64 start = 0;  // first value of block b
    u32 b = 0;
    const u64 step = u64(1) << p.index_bits, half = step / 2;
    for (u64 i = 0; i < p.sparse_entries; ++i) {
        const u64 target = i * step + half;
        if (target >= st.size) break;
        while (b < p.blocks && start + read_u16(p.lengths + 2 * u64(b)) + 1 <= target)
            start += read_u16(p.lengths + 2 * u64(b++)) + 1;
        const u8* e = p.sparse + 6 * i;
        if (b >= p.blocks || read_u32(e) != b || read_u16(e + 4) != target - start)
            return w.fail("a sparse index that disagrees with the block lengths");
    }
    u64 total = 0;
    for (u32 k = 0; k < p.blocks; ++k) total += read_u16(p.lengths + 2 * u64(k)) + 1;
    if (total < st.size) return w.fail("blocks shorter than the sub-table");
    return true;
}

}  // namespace

bool open_table_file(const char* path, bool dtz, const Material& material, TableFile& t, char* why,
                     std::size_t why_size) {
    init_index_tables();
    t = TableFile{};
    const int error = platform::map_file(path, t.file);
    if (error) {
        std::snprintf(why, why_size, "cannot be mapped (%s)", platform::error_text(error));
        return false;
    }
    Walk w{t.file.data, t.file.bytes, 0, why, why_size};
    auto refuse = [&]() {
        platform::unmap_file(t.file);
        t = TableFile{};
        return false;
    };
    if (t.file.bytes % 64 != 16) {
        w.fail("has a length that no table has (truncated?)");
        return refuse();
    }
    const u8* head = w.take(5, "is too short");
    if (!head) return refuse();
    if (read_u32(head) != (dtz ? DtzMagic : WdlMagic)) {
        w.fail("has the wrong magic number");
        return refuse();
    }
    t.dtz = dtz;
    t.split = (head[4] & 1) != 0;
    t.pawns = (head[4] & 2) != 0;
    t.men = head[4] >> 4;
    if ((head[4] & 0x0C) || t.men != material.men || t.pawns != material.pawns ||
        (!dtz && t.split == material.symmetric)) {
        w.fail("has a header that does not match its name");
        return refuse();
    }
    const bool wdl_split = !dtz && t.split;
    const int sections = t.pawns ? 4 : 1;
    const int per_section = wdl_split ? 2 : 1;
    t.sub_count = u8(sections * per_section);
    t.sub = static_cast<SubTable*>(arena_alloc(sizeof(SubTable) * t.sub_count));
    if (!t.sub) {
        w.fail("finds no memory");
        return refuse();
    }
    // Piece lists.
    if (!t.pawns) {
        int unique = 0;
        for (int c = 0; c < 16; ++c) unique += material.count[c] == 1;
        t.encoding = unique >= 3 ? 0 : 2;
    } else {
        // The leading pawns: those of the side with fewer pawns, side A on
        // equal numbers (a side without pawns does not count).
        const int a = material.count[1], b = material.count[1 + SideB];
        t.lead_code = u8((a && (!b || a <= b)) ? 1 : 1 + SideB);
        t.lead_pawns = u8(material.count[t.lead_code]);
        t.other_pawns = u8(material.count[t.lead_code ^ SideB]);
    }
    const bool two_orders = t.pawns && t.other_pawns;
    for (int f = 0; f < sections && w.ok; ++f) {
        const u8* order = w.take(1, "is too short");
        const u8* order2 = two_orders ? w.take(1, "is too short") : nullptr;
        const u8* pieces = w.take(t.men, "is too short");
        if (!pieces) return refuse();
        for (int s = 0; s < per_section; ++s) {
            SubTable& st = t.sub[f * per_section + s];
            const int shift = 4 * s;
            for (int i = 0; i < t.men; ++i) st.piece[i] = u8((pieces[i] >> shift) & 15);
            const int o = (order[0] >> shift) & 15;
            const int o2 = order2 ? (order2[0] >> shift) & 15 : 15;
            if (!set_up_groups(t, st, o, o2, f, material, w)) return refuse();
        }
    }
    w.align(2);
    // Pairs headers.
    for (int i = 0; i < t.sub_count && w.ok; ++i) read_pairs_header(dtz, t.sub[i], w);
    if (!w.ok) return refuse();
    // DTZ maps.
    if (dtz) {
        for (int i = 0; i < t.sub_count; ++i) {
            SubTable& st = t.sub[i];
            const u8 flags = st.pairs.flags;
            if (!(flags & DtzMapped) || st.pairs.single) continue;
            const bool wide = (flags & DtzWideMap) != 0;
            if (wide) w.align(2);
            st.map = w.base + w.at;
            for (int k = 0; k < 4; ++k) {
                const u8* n = w.take(wide ? 2 : 1, "has a truncated DTZ map");
                if (!n) return refuse();
                const u32 count = wide ? read_u16(n) : n[0];
                st.map_start[k] = u32(w.at - std::size_t(st.map - w.base));
                st.map_length[k] = u16(count);
                if (!w.take(u64(count) * (wide ? 2 : 1), "has a truncated DTZ map"))
                    return refuse();
            }
        }
        w.align(2);
    }
    // Sparse indexes, block lengths, then the data, each sub-table's at a
    // multiple of 64.
    for (int i = 0; i < t.sub_count; ++i) {
        Pairs& p = t.sub[i].pairs;
        if (p.single) continue;
        p.sparse_entries = (t.sub[i].size + (u64(1) << p.index_bits) - 1) >> p.index_bits;
        p.sparse = w.take(6 * p.sparse_entries, "has a truncated sparse index");
        if (!p.sparse) return refuse();
    }
    for (int i = 0; i < t.sub_count; ++i) {
        Pairs& p = t.sub[i].pairs;
        if (p.single) continue;
        p.lengths = w.take(2 * u64(p.length_entries), "has a truncated block-length table");
        if (!p.lengths) return refuse();
    }
    for (int i = 0; i < t.sub_count; ++i) {
        Pairs& p = t.sub[i].pairs;
        if (p.single) continue;
        w.align(64);
        p.data = w.take(u64(p.blocks) << p.block_bits, "has truncated data");
        if (!p.data) return refuse();
    }
    w.align(64);
    if (w.at + 16 != t.file.bytes) {
        w.fail("has a layout that does not end with the file");
        return refuse();
    }
    // What the lookups rely on.
    for (int i = 0; i < t.sub_count; ++i) {
        SubTable& st = t.sub[i];
        Pairs& p = st.pairs;
        if (p.single) continue;
        u32* values = static_cast<u32*>(arena_alloc(sizeof(u32) * p.symbol_count));
        if (!values) {
            w.fail("finds no memory");
            return refuse();
        }
        if (!count_symbol_values(p, values, dtz, w) || !check_block_index(st, w)) return refuse();
        p.values = values;
    }
    return true;
}

void close_table_file(TableFile& t) {
    platform::unmap_file(t.file);
    t = TableFile{};
}

// ---------------------------------------------------------------------------
// The index of a position.

namespace {

// Sorts a handful of squares (at most seven) by `before`: an insertion sort,
// which for so few is the quickest.
template <class Before>
void sort_squares(Square* first, int n, Before before) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && before(first[j], first[j - 1]); --j)
            std::swap(first[j], first[j - 1]);
}

// Rank of the set of a group's squares among those the earlier men leave
// free: squares sorted, each counted down by the earlier men below it.
u64 group_index(const Square* pos, int start, int n, int free_base) {
    Square q[MaxMen];
    for (int i = 0; i < n; ++i) q[i] = pos[start + i];
    sort_squares(q, n, [](Square x, Square y) { return x < y; });
    u64 index = 0;
    for (int m = 0; m < n; ++m) {
        int below = 0;
        for (int i = 0; i < start; ++i) below += pos[i] < q[m];
        index += Binomial[q[m] - free_base - below][m + 1];
    }
    return index;
}

u64 pawnless_lead_index(const TableFile& t, const Square* pos) {
    if (t.encoding == 2) return u64(KingPair[Tri[pos[0]]][pos[1]]);
    const Square a = pos[0], b = pos[1], c = pos[2];
    const int i1 = b > a, j2 = (c > a) + (c > b);
    if (!on_diagonal(a)) return u64(Tri[a]) * 63 * 62 + u64(b - i1) * 62 + u64(c - j2);
    constexpr u64 OffDiagonal = 6 * 63 * 62;
    const int da = rank_of(a);
    if (!on_diagonal(b)) return OffDiagonal + u64(da) * 28 * 62 + u64(Lower[b]) * 62 + (c - j2);
    constexpr u64 OneOn = OffDiagonal + 4 * 28 * 62;
    const int db = rank_of(b);
    if (!on_diagonal(c)) return OneOn + u64(da) * 7 * 28 + u64(db - i1) * 28 + Lower[c];
    constexpr u64 TwoOn = OneOn + 4 * 7 * 28;
    return TwoOn + u64(da) * 7 * 6 + u64(db - i1) * 6 + u64(rank_of(c) - j2);
}

}  // namespace

u64 encode_index(const TableFile& t, const SubTable& st, Square* pos) {
    const int n = t.men;
    u64 index;
    int first_other;
    if (!t.pawns) {
        // Into the a1-d1-d4 triangle by the board's symmetries.
        if (pos[0] & 4)
            for (int i = 0; i < n; ++i) pos[i] ^= 7;
        if (pos[0] & 32)
            for (int i = 0; i < n; ++i) pos[i] ^= 56;
        const int lead = t.encoding == 0 ? 3 : 2;
        for (int i = 0; i < lead; ++i) {
            if (on_diagonal(pos[i])) continue;
            if (above_diagonal(pos[i]))
                for (int k = 0; k < n; ++k) pos[k] = flip_diagonal(pos[k]);
            break;
        }
        index = pawnless_lead_index(t, pos) * st.factor[0];
        first_other = 1;
    } else {
        if (pos[0] & 4)
            for (int i = 0; i < n; ++i) pos[i] ^= 7;
        // The other leading pawns, largest twist first.
        const int others = t.lead_pawns - 1;
        sort_squares(pos + 1, others, [](Square x, Square y) { return Ptwist[x] > Ptwist[y]; });
        u64 lead = PawnIndex[others][flap(pos[0])];
        for (int i = 1; i <= others; ++i) lead += Binomial[Ptwist[pos[i]]][others - i + 1];
        index = lead * st.factor[0];
        first_other = 1;
        if (t.other_pawns) {
            // The second side's pawns among the 48 pawn squares the leading
            // pawns leave free.
            index += group_index(pos, t.lead_pawns, t.other_pawns, 8) * st.factor[1];
            first_other = 2;
        }
    }
    for (int g = first_other; g < st.groups; ++g) {
        const int s = st.group_start[g];
        index += group_index(pos, s, st.group_start[g + 1] - s, 0) * st.factor[g];
    }
    return index;
}

// ---------------------------------------------------------------------------
// One value.

namespace {

// The next bytes of the stream as one big-endian number.
inline u64 load_big_endian(const u8* p, int bytes) {
    u64 v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

bool read_value(const Pairs& p, u64 index, int& value) {
    if (p.single) {
        value = p.single_value;
        return true;
    }
    // The block and the value's number in it, from the nearest sparse entry.
    const u64 entry = index >> p.index_bits;
    if (entry >= p.sparse_entries) return false;
    const u8* e = p.sparse + 6 * entry;
    i64 block = read_u32(e);
    const i64 half = i64(1) << (p.index_bits - 1);
    i64 lit = i64(read_u16(e + 4)) + i64(index & ((u64(1) << p.index_bits) - 1)) - half;
    // The last entry may describe a place past the table's end, in the
    // padding entries of the block-length table.
    if (block >= p.length_entries) return false;
    while (lit < 0) {
        if (--block < 0) return false;
        lit += i64(read_u16(p.lengths + 2 * block)) + 1;
    }
    while (lit > i64(read_u16(p.lengths + 2 * block))) {
        lit -= i64(read_u16(p.lengths + 2 * block)) + 1;
        if (++block >= p.length_entries) return false;
    }
    if (block >= p.blocks) return false;
    // Decode symbols from the block's start until one covers the value.
    // The stream is read through a 64-bit buffer, most significant bit
    // first, refilled 32 bits at a time whenever it holds 32 or fewer. The
    // buffer runs up to 8 bytes ahead of the codes taken, past the block's
    // end at most into what follows it in the file: the next block, the
    // padding or the checksum, never past the end (the opening checked
    // that 16 bytes follow the last data).
    const u64 block_bits = u64(8) << p.block_bits;
    const u8* next = p.data + (u64(block) << p.block_bits);
    u64 buffer = load_big_endian(next, 8);
    next += 8;
    int held = 64;
    u64 used = 0;
    int symbol;
    for (;;) {
        int l = p.min_len;
        while (buffer < p.limit[l]) ++l;
        symbol = p.first_symbol[l] + int((buffer >> (64 - l)) - p.base[l]);
        used += u64(l);
        if (symbol >= p.symbol_count || used > block_bits) return false;
        const u32 n = p.values[symbol];
        if (lit < i64(n)) break;
        lit -= n;
        buffer <<= l;
        held -= l;
        if (held <= 32) {
            buffer |= load_big_endian(next, 4) << (32 - held);
            next += 4;
            held += 32;
        }
    }
    // Down the pairs to the leaf that holds it.
    for (int steps = 0;; ++steps) {
        const u8* s = p.symbols + 3 * symbol;
        const int left = s[0] | (s[1] & 0x0F) << 8, right = s[1] >> 4 | s[2] << 4;
        if (right == 0xFFF) {
            value = left;
            return true;
        }
        if (steps > p.symbol_count) return false;
        const u32 n = p.values[left];
        if (lit < i64(n)) {
            symbol = left;
        } else {
            lit -= n;
            symbol = right;
        }
    }
}

}  // namespace tb
