// The tables found in the folders, looked up by material, and the probing
// procedure: the stored value of a position's own table, combined with the
// captures that lead into smaller tables (WDL), and the distance to zeroing
// read from the DTZ file or found one ply deeper (DTZ).
#include "tablebase/syzygy.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/bitboard.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "tablebase/tb_file.h"

namespace tb {

Settings settings;
int largest = 0;
void (*note)(const char* text) = nullptr;
FoundTables found_tables;

namespace {

// A material combination with its two files.
struct Entry {
    Material material;
    char name[16];
    int folder[2];  // where its WDL and DTZ files are; -1: none
    enum State : u8 { Closed, Open, Broken };
    State state[2];
    TableFile file[2];
};

// Material keys: four bits per piece type other than the king, White's
// counts in the low 20 bits and Black's above. A table is entered twice,
// once with its side A as White and once as Black.
struct Slot {
    u64 key;
    int entry;  // -1: empty
    bool a_is_white;
};

std::vector<std::string> folders;
std::vector<Entry> entries;
std::vector<Slot> slots;  // open addressing, a power of two long

u64 material_key(const u8* white_counts, const u8* black_counts) {
    u64 k = 0;
    for (int t = Pawn; t <= Queen; ++t)
        k |= u64(white_counts[t]) << (4 * (t - 1)) | u64(black_counts[t]) << (20 + 4 * (t - 1));
    return k;
}

u64 position_key(const TbPosition& p) {
    u8 counts[2][7] = {};
    for (int c = 0; c < 2; ++c)
        for (int t = Pawn; t <= Queen; ++t) counts[c][t] = u8(std::popcount(p.pieces(c, t)));
    return material_key(counts[0], counts[1]);
}

u64 slot_hash(u64 key) {
    return (key * 0x9E3779B97F4A7C15ULL) >> 20;
}

const Slot* find_slot(u64 key) {
    if (slots.empty()) return nullptr;
    const u64 mask = slots.size() - 1;
    for (u64 i = slot_hash(key) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.entry < 0) return nullptr;
        if (s.key == key) return &s;
    }
}

void say(const char* text) {
    if (note) note(text);
}

// The canonical order of a name's two sides: more men first, then the
// letters compared in the order K Q R B N P.
bool canonical(const Material& m) {
    int a = 0, b = 0;
    for (int t = 1; t <= 6; ++t) a += m.count[t], b += m.count[t + SideB];
    if (a != b) return a > b;
    for (int t = Queen; t >= Pawn; --t)
        if (m.count[t] != m.count[t + SideB]) return m.count[t] > m.count[t + SideB];
    return true;
}

void enter(u64 key, int entry, bool a_is_white) {
    const u64 mask = slots.size() - 1;
    for (u64 i = slot_hash(key) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.entry < 0) {
            s = Slot{key, entry, a_is_white};
            return;
        }
        if (s.key != key) continue;
        // Two names for the same material (KQvKR and KRvKQ): keep the
        // canonical one.
        if (canonical(entries[entry].material) && !canonical(entries[s.entry].material))
            s = Slot{key, entry, a_is_white};
        return;
    }
}

constexpr u32 WdlMagic = 0x5D23E871, DtzMagic = 0xA50C66D7;

// What listing a folder gathers: the folder, and the entries by name (so
// that thousands of files are matched up without a search through all).
struct Listing {
    int folder;
    const char* path;
    std::unordered_map<std::string, int>* by_name;
};

void visit_file(void* context, const char* name) {
    const Listing& l = *static_cast<const Listing*>(context);
    const int n = int(std::strlen(name));
    if (n < 6 || n > 20) return;
    const bool wdl = !std::strcmp(name + n - 5, ".rtbw"), dtz = !std::strcmp(name + n - 5, ".rtbz");
    if (!wdl && !dtz) return;
    Material m;
    if (!parse_table_name(name, n - 5, m) || m.men < 3) return;
    const int kind = dtz ? 1 : 0;
    // A table already found in an earlier folder keeps its file.
    const std::string table(name, std::size_t(n - 5));
    const auto known = l.by_name->find(table);
    Entry* e = known == l.by_name->end() ? nullptr : &entries[known->second];
    if (e && e->folder[kind] >= 0) return;
    // The cheap checks of a file: its length and its first bytes. The rest
    // waits until a probe needs the table.
    char path[4096];
    char text[4300];
    if (std::snprintf(path, sizeof(path), "%s/%s", l.path, name) >= int(sizeof(path))) return;
    std::uint64_t bytes = 0;
    unsigned char head[5];
    int error = platform::file_size(path, bytes);
    if (!error) error = platform::read_file_start(path, head, sizeof(head));
    const char* why = nullptr;
    if (error) {
        std::snprintf(text, sizeof(text), "Syzygy file %s cannot be read (%s) and is not used",
                      path, platform::error_text(error));
        say(text);
        return;
    }
    const u32 magic = u32(head[0]) | u32(head[1]) << 8 | u32(head[2]) << 16 | u32(head[3]) << 24;
    if (bytes % 64 != 16)
        why = "has a length that no table has (truncated?)";
    else if (magic != (dtz ? DtzMagic : WdlMagic))
        why = "has the wrong magic number";
    else if ((head[4] >> 4) != m.men)
        why = "has a header that does not match its name";
    if (why) {
        std::snprintf(text, sizeof(text), "Syzygy file %s %s and is not used", path, why);
        say(text);
        return;
    }
    if (!e) {
        (*l.by_name)[table] = int(entries.size());
        entries.push_back(Entry{});
        e = &entries.back();
        e->material = m;
        std::memcpy(e->name, name, std::size_t(n - 5));
        e->name[n - 5] = 0;
        e->folder[0] = e->folder[1] = -1;
    }
    e->folder[kind] = l.folder;
}

void close_all() {
    for (Entry& e : entries)
        for (int k = 0; k < 2; ++k)
            if (e.state[k] == Entry::Open) close_table_file(e.file[k]);
    entries.clear();
    slots.clear();
    folders.clear();
    arena_release();
    largest = 0;
}

// The file of kind k (0 WDL, 1 DTZ) of an entry, opened on first use.
const TableFile* table_file(Entry& e, int k) {
    if (e.state[k] == Entry::Open) return &e.file[k];
    if (e.state[k] == Entry::Broken || e.folder[k] < 0) return nullptr;
    char path[4096], why[128], text[4400];
    std::snprintf(path, sizeof(path), "%s/%s.%s", folders[e.folder[k]].c_str(), e.name,
                  k ? "rtbz" : "rtbw");
    if (open_table_file(path, k == 1, e.material, e.file[k], why, sizeof(why))) {
        e.state[k] = Entry::Open;
        return &e.file[k];
    }
    e.state[k] = Entry::Broken;
    std::snprintf(text, sizeof(text), "Syzygy file %s %s and is not used", path, why);
    say(text);
    return nullptr;
}

}  // namespace

FoundTables set_folders(const char* list) {
    close_all();
    init_index_tables();
    FoundTables found{};
    found_tables = found;
    if (!list || !*list || !std::strcmp(list, "<empty>")) return found;
    // The folders, in the order given; blanks around each are dropped.
    for (const char* p = list;;) {
        const char* end = std::strchr(p, platform::FolderListSeparator);
        if (!end) end = p + std::strlen(p);
        const char* a = p;
        const char* b = end;
        while (a < b && (*a == ' ' || *a == '\t')) ++a;
        while (b > a && (b[-1] == ' ' || b[-1] == '\t')) --b;
        if (b > a) folders.emplace_back(a, b);
        if (!*end) break;
        p = end + 1;
    }
    std::unordered_map<std::string, int> by_name;
    for (int i = 0; i < int(folders.size()); ++i) {
        Listing l{i, folders[i].c_str(), &by_name};
        const int error = platform::list_folder(l.path, visit_file, &l);
        if (error) {
            char text[4300];
            std::snprintf(text, sizeof(text), "Syzygy folder %s cannot be read (%s)", l.path,
                          platform::error_text(error));
            say(text);
        }
    }
    std::size_t size = 16;
    while (size < 4 * entries.size()) size *= 2;
    slots.assign(size, Slot{0, -1, false});
    for (int i = 0; i < int(entries.size()); ++i) {
        const Entry& e = entries[i];
        const u8* a = e.material.count;
        const u8* b = e.material.count + SideB;
        enter(material_key(a, b), i, true);
        if (!e.material.symmetric) enter(material_key(b, a), i, false);
        ++found.tables;
        found.wdl_files += e.folder[0] >= 0;
        found.dtz_files += e.folder[1] >= 0;
        if (e.folder[0] >= 0) found.largest = std::max(found.largest, int(e.material.men));
    }
    largest = found.largest;
    found_tables = found;
    return found;
}

bool has_table(const char* name, bool dtz) {
    for (Entry& e : entries)
        if (!std::strcmp(e.name, name)) return table_file(e, dtz ? 1 : 0) != nullptr;
    return false;
}

namespace {

// Where a position stands in a table file: its sub-table and the squares of
// its men in that sub-table's order, with side A turned into "White".
struct Placement {
    const TableFile* file;
    const SubTable* sub;
    int side;  // the side to move in table terms: 0 = A, 1 = B
    Square pos[MaxMen];
};

// Finds the file of kind k for the position and places it. False when the
// table is missing or broken.
bool place(const TbPosition& p, int k, Placement& out) {
    const Slot* s = find_slot(position_key(p));
    if (!s) return false;
    Entry& e = entries[s->entry];
    const TableFile* t = table_file(e, k);
    if (!t) return false;
    // Side A is Black when the table is entered the other way round, or,
    // in a symmetric table (which stores side A to move only), when Black
    // is to move. Squares are then turned upside down.
    const bool flip = e.material.symmetric ? p.side == Black : !s->a_is_white;
    const int a_colour = flip ? Black : White;
    const int turn = flip ? 56 : 0;
    out.file = t;
    out.side = p.side == a_colour ? 0 : 1;
    // The file section: the folded file of the leading pawn with the
    // smallest flap value (table orientation).
    int section = 0;
    Square leader = -1;
    if (t->pawns) {
        const int lead_colour = (t->lead_code & SideB) ? a_colour ^ 1 : a_colour;
        int best = 99;
        for (Bitboard b = p.pieces(lead_colour, Pawn); b;) {
            const Square sq = pop_lsb(b);
            const Square q = sq ^ turn;
            const int fl = 6 * std::min(file_of(q), 7 - file_of(q)) + rank_of(q) - 1;
            if (fl < best) best = fl, leader = sq;
        }
        section = best / 6;
    }
    const int per_section = (!t->dtz && t->split) ? 2 : 1;
    const SubTable& st = t->sub[section * per_section + (per_section == 2 ? out.side : 0)];
    out.sub = &st;
    // The men in the sub-table's order; the leading pawn first.
    Bitboard left[2][7];
    for (int c = 0; c < 2; ++c)
        for (int ty = Pawn; ty <= King; ++ty) left[c][ty] = p.pieces(c, ty);
    for (int i = 0; i < t->men; ++i) {
        const int code = st.piece[i];
        const int colour = (code & SideB) ? a_colour ^ 1 : a_colour;
        Bitboard& b = left[colour][code & 7];
        Square sq;
        if (i == 0 && leader >= 0) {
            sq = leader;
            b &= ~bit(sq);
        } else {
            if (!b) return false;
            sq = pop_lsb(b);
        }
        out.pos[i] = sq ^ turn;
    }
    return true;
}

// The value the WDL file stores for the position (no captures looked at).
bool stored_wdl(const TbPosition& p, int& value) {
    Placement pl;
    if (!place(p, 0, pl)) return false;
    int v;
    if (!read_value(pl.sub->pairs, encode_index(*pl.file, *pl.sub, pl.pos), v) || v > 4)
        return false;
    value = v - 2;
    return true;
}

// Captures first: a capture that wins settles the position; otherwise the
// stored value stands beside the best capture (the file may hold any value
// not above it where a capture is at least as good as every other move).
// Alpha-beta over the captures: only values above alpha matter.
int wdl_search(const TbPosition& p, int alpha, int beta, bool& ok) {
    if (p.only_kings()) return 0;
    TbMove moves[MaxTbMoves];
    const int n = legal_moves(p, moves, true);
    bool en_passant = false;
    int best = -3;
    for (int i = 0; i < n; ++i) {
        const TbMove& m = moves[i];
        en_passant |= (m.flags & MoveEnPassant) != 0;
        const int v = -wdl_search(after_move(p, m), -beta, -std::max(alpha, best), ok);
        if (!ok) return 0;
        if (v > best) {
            best = v;
            if (v >= beta) return v;
        }
    }
    // An en-passant right the table does not know: when every legal move
    // is a capture, the position without it (the one stored) may be mate
    // or stalemate, so the captures alone decide.
    if (en_passant) {
        TbMove all[MaxTbMoves];
        if (legal_moves(p, all, false) == n) return best;
    }
    int stored;
    if (!stored_wdl(p, stored)) {
        ok = false;
        return 0;
    }
    return std::max(best, stored);
}

// The distance the DTZ file stores for the position, or false when the file
// holds the other side to move (or is missing).
bool stored_dtz(const TbPosition& p, int wdl, int& plies, bool& exact, bool& other_side) {
    other_side = false;
    Placement pl;
    if (!place(p, 1, pl)) return false;
    const SubTable& st = *pl.sub;
    const u8 flags = st.pairs.flags;
    if ((flags & DtzStoresSideB ? 1 : 0) != pl.side) {
        other_side = true;
        return false;
    }
    int x = 0;
    if (!read_value(st.pairs, encode_index(*pl.file, st, pl.pos), x)) return false;
    if (st.map) {
        // Wins, losses, cursed wins, blessed losses.
        const int list = wdl == 2 ? 0 : wdl == -2 ? 1 : wdl == 1 ? 2 : 3;
        if (x >= st.map_length[list]) return false;
        const u8* m = st.map + st.map_start[list];
        x = (flags & DtzWideMap) ? int(m[2 * x] | m[2 * x + 1] << 8) : m[x];
    }
    if (wdl == 2) {
        exact = (flags & DtzWinsExact) != 0;
        plies = exact ? x + 1 : 2 * x + 1;
    } else if (wdl == -2) {
        exact = (flags & DtzLossesExact) != 0;
        plies = exact ? x + 1 : 2 * x + 1;
    } else {
        exact = false;
        plies = 2 * x + 101;
    }
    return true;
}

}  // namespace

Wdl probe_wdl(const TbPosition& p) {
    bool ok = true;
    const int v = wdl_search(p, -2, 2, ok);
    return Wdl{ok ? v : 0, ok};
}

namespace {

// `deeper`: whether the one-ply search is allowed. Its children must be
// positions the file stores (a non-zeroing move keeps the table and its file
// section, and hands the move to the other side); a file whose flags say
// otherwise is not searched any further.
Dtz dtz_search(const TbPosition& p, bool deeper) {
    const Wdl w = probe_wdl(p);
    if (!w.ok) return Dtz{0, 0, false, false};
    if (w.value == 0) return Dtz{0, 0, true, true};
    TbMove moves[MaxTbMoves];
    const int n = legal_moves(p, moves, false);
    // Checkmated.
    if (n == 0) return Dtz{w.value, 0, true, true};
    const int zeroing_plies = (w.value == 2 || w.value == -2) ? 1 : 101;
    int zeroing = 0;
    for (int i = 0; i < n; ++i) {
        const TbMove& m = moves[i];
        if (!is_zeroing(m, p.type_on(m.from))) continue;
        ++zeroing;
        // A winning zeroing move ends the count at once.
        if (w.value > 0) {
            const Wdl c = probe_wdl(after_move(p, m));
            if (!c.ok) return Dtz{0, 0, false, false};
            if (-c.value == w.value) return Dtz{w.value, zeroing_plies, true, true};
        }
    }
    if (w.value < 0 && zeroing == n) return Dtz{w.value, zeroing_plies, true, true};
    int plies;
    bool exact, other_side;
    if (stored_dtz(p, w.value, plies, exact, other_side)) return Dtz{w.value, plies, exact, true};
    if (!other_side || !deeper) return Dtz{0, 0, false, false};
    // The file holds the other side to move: one ply deeper, where it does.
    // Winning: the quickest move to a lost position for the opponent;
    // losing: the slowest move to a won one.
    int answer = 0;
    bool answer_exact = true;
    for (int i = 0; i < n; ++i) {
        const TbMove& m = moves[i];
        const TbPosition next = after_move(p, m);
        int d;
        bool d_exact = true;
        if (is_zeroing(m, p.type_on(m.from))) {
            const Wdl c = probe_wdl(next);
            if (!c.ok) return Dtz{0, 0, false, false};
            static constexpr int ByWdl[5] = {1, 101, 0, -101, -1};  // by the child's WDL + 2
            d = ByWdl[c.value + 2];
        } else {
            const Dtz c = dtz_search(next, false);
            if (!c.ok) return Dtz{0, 0, false, false};
            d = c.wdl == 0 ? 0 : c.wdl < 0 ? c.plies + 1 : -(c.plies + 1);
            d_exact = c.exact;
        }
        if (w.value > 0 && d > 0 && (answer == 0 || d < answer)) answer = d, answer_exact = d_exact;
        if (w.value < 0 && d < 0 && (answer == 0 || d < answer)) answer = d, answer_exact = d_exact;
    }
    if (answer == 0) return Dtz{0, 0, false, false};
    return Dtz{w.value, answer < 0 ? -answer : answer, answer_exact, true};
}

}  // namespace

Dtz probe_dtz(const TbPosition& p) {
    return dtz_search(p, true);
}

}  // namespace tb
