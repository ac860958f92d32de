// The Syzygy options and the table root.
#include "engine/tablebases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/root.h"
#include "parallel/shared_settings.h"
#include "search/search.h"
#include "search/tb_probe.h"
#include "tablebase/syzygy.h"
#include "tablebase/tb_position.h"

namespace {

// The kept root moves and the score each one shows.
struct TableRoot {
    bool active = false;
    int count = 0;
    Move move[MaxMoves] = {};
    int score[MaxMoves] = {};
};
TableRoot table_root;

// Notes of the tables about folders and files, as info strings.
void write_note(const char* text) {
    std::printf("info string %s\n", text);
    std::fflush(stdout);
}

// The engine's move as the tables' position makes it.
tb::TbMove table_move(const tb::TbPosition& p, Move m) {
    tb::TbMove t{u8(move_from(m)), u8(move_to(m)), 0, 0};
    if (is_promotion(m)) {
        // Promotion kinds are the White codes of the new piece.
        const int kind = move_kind(m);
        t.promotion = u8(kind == WhiteKnight  ? tb::Knight
                         : kind == WhiteRook  ? tb::Rook
                         : kind == WhiteQueen ? tb::Queen
                                              : tb::Bishop);
    }
    if (p.occupied() & bit(t.to)) t.flags |= tb::MoveCapture;
    if (is_en_passant(m)) t.flags |= tb::MoveCapture | tb::MoveEnPassant;
    if ((p.type[tb::Pawn] & bit(t.from)) && (t.to - t.from == 16 || t.from - t.to == 16))
        t.flags |= tb::MoveDoublePush;
    return t;
}

// What a root move leads to, from the root side's point of view.
struct MoveResult {
    int wdl;       // -2 .. 2
    int distance;  // plies to the next capture or pawn move, this move included; 0 unknown
    bool exact;    // the distance may otherwise be one ply short
    bool zeroing;  // the move itself is a capture or a pawn move: the count starts again
};

// Ranks: the higher the better. With the fifty-move rule counted a win that
// can no longer be converted in time, and a cursed win, come below a sure
// win and above a draw; a blessed loss, or a loss the opponent can no
// longer convert, below a draw and above a loss. A sure win that leaves a
// few plies to spare comes first: the search is then held to the quickest
// wins a little before the count runs out, not on its very last ply.
constexpr int RankRoomyWin = 5, RankWin = 4, RankSpoiltWin = 3, RankDraw = 2, RankSavedLoss = 1,
              RankLoss = 0;
constexpr int SparePlies = 10;

int rank_of(const MoveResult& r, int counter) {
    if (!tb::settings.rule50) return r.wdl > 0 ? RankRoomyWin : r.wdl < 0 ? RankLoss : RankDraw;
    switch (r.wdl) {
        case 2: {
            // The win holds while the distance (at its longest) and the
            // count so far stay within 100 plies.
            const int longest = r.distance + (r.exact ? 0 : 1);
            if (r.zeroing || r.distance == 0 || longest + counter <= 100 - SparePlies)
                return RankRoomyWin;
            return longest + counter <= 100 ? RankWin : RankSpoiltWin;
        }
        case 1:
            return RankSpoiltWin;
        case 0:
            return RankDraw;
        case -1:
            return RankSavedLoss;
        default:
            // The opponent's win holds while its distance (after this move)
            // and the count stay within 100 plies.
            return !r.zeroing && r.distance > 0 && r.distance + counter > 100 ? RankSavedLoss
                                                                              : RankLoss;
    }
}

// The score a move of a rank shows: a win less its distance, a draw-like
// result just off 0.
int score_of(const MoveResult& r, int rank) {
    const int distance = r.distance ? r.distance : 1;
    switch (rank) {
        case RankRoomyWin:
        case RankWin:
            return TbWin - distance;
        case RankSpoiltWin:
            return tb::settings.rule50 ? 1 : TbWin - distance;
        case RankDraw:
            return 0;
        case RankSavedLoss:
            return tb::settings.rule50 ? -1 : distance - TbWin;
        default:
            return distance - TbWin;
    }
}

}  // namespace

// Every process probes the same tables with the same settings: the values
// go into the shared settings record, which each process applies (the
// folders are listed there), the children when they next look at it.
void set_syzygy_path(const char* folders) {
    constexpr std::size_t Room = sizeof(SharedSettings::syzygy_path);
    if (std::strlen(folders) >= Room) {
        std::printf("info string SyzygyPath value longer than %zu characters ignored\n", Room - 1);
        std::fflush(stdout);
        return;
    }
    tb::note = write_note;
    change_settings([&](SharedSettings& s) {
        std::memset(s.syzygy_path, 0, Room);
        std::memcpy(s.syzygy_path, folders, std::strlen(folders));
        ++s.syzygy_serial;
    });
    const tb::FoundTables& found = tb::found_tables;
    if (!*folders || !std::strcmp(folders, "<empty>"))
        std::printf("info string Syzygy tables off\n");
    else
        std::printf("info string Syzygy tables: %d found (%d WDL and %d DTZ files), up to %d men\n",
                    found.tables, found.wdl_files, found.dtz_files, found.largest);
    std::fflush(stdout);
}

void set_syzygy_probe_depth(int plies) {
    change_settings([&](SharedSettings& s) { s.syzygy_probe_depth = u8(plies); });
}

void set_syzygy_rule50(bool counted) {
    change_settings([&](SharedSettings& s) { s.syzygy_rule50 = counted; });
}

void set_syzygy_probe_limit(int men) {
    change_settings([&](SharedSettings& s) { s.syzygy_probe_limit = u8(men); });
}

void filter_root_moves_by_tables() {
    table_root.active = false;
    table_root.count = 0;
    if (!tb::largest || cur->castle_flags || !root_moves[0]) return;
    const tb::TbPosition root = tb::position_from_board();
    if (root.men() > std::min(tb::largest, tb::settings.probe_limit)) return;
    const int counter = cur->ply50;
    int n = 0;
    while (root_moves[n]) ++n;
    int rank[MaxMoves], score[MaxMoves], distance[MaxMoves];
    int best = -1;
    for (int i = 0; i < n; ++i) {
        const Move m = entry_move(root_moves[i]);
        const tb::TbMove t = table_move(root, m);
        const tb::TbPosition next = tb::after_move(root, t);
        MoveResult r{};
        if (tb::is_zeroing(t, root.type_on(t.from))) {
            // The count starts again: the result alone says how it ends.
            const tb::Wdl w = tb::probe_wdl(next);
            if (!w.ok) return;
            r = {-w.value, 1, true, true};
        } else if (const tb::Dtz d = tb::probe_dtz(next); d.ok) {
            r = {-d.wdl, d.wdl ? d.plies + 1 : 0, d.exact, false};
        } else {
            // No DTZ file: the result without its distance.
            const tb::Wdl w = tb::probe_wdl(next);
            if (!w.ok) return;
            r = {-w.value, 0, false, false};
        }
        rank[i] = rank_of(r, counter);
        distance[i] = r.distance;
        score[i] = score_of(r, rank[i]);
        best = std::max(best, rank[i]);
    }
    // Only the moves of the best rank stay, in their order. A lost position
    // keeps only its longest defences: the opponent must then find the win.
    int longest = 0;
    if (best == RankLoss)
        for (int i = 0; i < n; ++i) longest = std::max(longest, distance[i]);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (rank[i] != best || distance[i] < longest) continue;
        table_root.move[kept] = entry_move(root_moves[i]);
        table_root.score[kept] = score[i];
        root_moves[kept++] = root_moves[i];
    }
    root_moves[kept] = 0;
    tb_hits += u64(n);
    table_root.count = kept;
    table_root.active = true;
}

bool root_in_tables() {
    return table_root.active;
}

int shown_root_score(int move, int score) {
    if (!table_root.active) return score;
    for (int i = 0; i < table_root.count; ++i) {
        if (table_root.move[i] != move) continue;
        const int t = table_root.score[i];
        // A mate the search has found says more than the table's win.
        if ((t > 0 && score > MateThreshold) || (t < 0 && score < -MateThreshold)) return score;
        return t;
    }
    return score;
}
