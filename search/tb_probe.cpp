// The table probe of a node below the root.
#include "search/tb_probe.h"

#include "search/split_hooks.h"
#include "search/tt.h"
#include "tablebase/tb_position.h"

u64 tb_hits = 0;

namespace {

// What of tb_hits the shared counter has been given.
u64 tb_hits_added = 0;

}  // namespace

namespace {

// The position as the tables see it, straight from the bitboards.
tb::TbPosition table_position() {
    tb::TbPosition p{};
    p.colour[White] = board.bb[White];
    p.colour[Black] = board.bb[Black];
    p.type[tb::Pawn] = board.bb[WhitePawn] | board.bb[BlackPawn];
    p.type[tb::Knight] = board.bb[WhiteKnight] | board.bb[BlackKnight];
    p.type[tb::Bishop] = bishops(White) | bishops(Black);
    p.type[tb::Rook] = board.bb[WhiteRook] | board.bb[BlackRook];
    p.type[tb::Queen] = board.bb[WhiteQueen] | board.bb[BlackQueen];
    p.type[tb::King] = board.bb[WhiteKing] | board.bb[BlackKing];
    p.side = cur->turn;
    p.ep = cur->ep_square;
    return p;
}

}  // namespace

bool probe_tables_at_node(int depth, TbHit& hit) {
    const tb::Wdl w = tb::probe_wdl(table_position());
    if (!w.ok) return false;
    ++tb_hits;
    const int h = height();
    int v = w.value;
    // Without the fifty-move rule a cursed win is a win.
    if (!tb::settings.rule50 && (v == 1 || v == -1)) v *= 2;
    switch (v) {
        case 2:
            hit = {TbWin - h, TbBound::Lower};
            break;
        case -2:
            hit = {h - TbWin, TbBound::Upper};
            break;
        default:
            hit = {v, TbBound::Exact};
            break;
    }
    // A table value does not change with depth: it is stored deeper than
    // the node, so that a transposition reached with a fifty-move count
    // (which does not probe) still finds it.
    const int stored = std::min(depth + 12, 126);
    if (hit.bound != TbBound::Upper) store_lower(0, hit.value, stored);
    if (hit.bound != TbBound::Lower) store_upper(hit.value, stored);
    return true;
}

void reset_tb_hits() {
    tb_hits = tb_hits_added = 0;
}

void flush_tb_hits() {
    if (tb_hits == tb_hits_added) return;
    add_shared_tb_hits(tb_hits - tb_hits_added);
    tb_hits_added = tb_hits;
}

u64 tb_hits_of_all_processes() {
    return shared_tb_hits() + (tb_hits - tb_hits_added);
}
