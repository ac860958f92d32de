// Info, MultiPV and best-move lines. The principal variation is read back
// from the tables: at each position the main table's move, or the PV table's
// when it is deeper, validated by is_pseudo_legal before it is made, because
// an entry may belong to another position with the same low key bits.
#include "engine/output.h"

#include <cstdio>
#include <cstring>

#include "board/draw.h"
#include "board/position.h"
#include "board/validity.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/search_state.h"
#include "eval/eval.h"
#include "parallel/atomics.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"

bool output_enabled = true;
bool stdin_is_console;

u32 elapsed_ms() {
    return platform::tick_ms() - search_run.start_time;
}

namespace {

// The line being read back from the tables, its length and the most moves
// it may get.
Move pv_line[65];
int pv_limit;
int pv_length;

void make_for_side(int move) {
    cur->turn ? make_move<Black>(move) : make_move<White>(move);
}
void undo_for_side(int move) {
    cur[-1].turn ? undo_move<Black>(move) : undo_move<White>(move);
}

void pv_text(char* text, std::size_t size) {
    std::size_t n = 0;
    text[0] = 0;
    for (int i = 0; i < 64 && pv_line[i]; ++i) {
        char move[8];
        move_to_text(pv_line[i], move);
        const std::size_t len = std::strlen(move);
        if (n + len + 2 >= size) break;
        if (n) text[n++] = ' ';
        std::memcpy(text + n, move, len + 1);
        n += len;
    }
}

u64 nodes_per_second(u64 nodes) {
    const u32 elapsed = elapsed_ms();
    return elapsed ? nodes * 1000 / elapsed : 0;
}

// Appends hash moves to pv_line from the current position.
void extend_pv() {
    if (pv_length >= (pv_limit < 64 ? pv_limit : 64)) {
        pv_line[pv_length] = 0;
        return;
    }
    int candidate = 0, candidate_depth = -1;
    if (HashEntry* e = probe_hash(cur->key)) {
        e->date = hash_date;
        if (e->move) candidate = e->move, candidate_depth = e->low_depth;
    }
    if (PvHashEntry* e = probe_pv(cur->key)) {
        e->date = hash_date;
        if (e->move && (!candidate || e->depth > candidate_depth)) candidate = e->move;
    }
    evaluate();
    const int me = cur->turn;
    const bool illegal = cur->att[me] & board.bb[WhiteKing + (me ^ 1)];
    // Only a legal move is printed: pseudo-legal, not breaking a pin, and not
    // leaving the mover's king attacked (an entry may belong to another
    // position with the same low key bits).
    const bool valid =
        candidate && (me ? is_pseudo_legal<Black>(candidate) && move_is_legal<Black>(candidate)
                         : is_pseudo_legal<White>(candidate) && move_is_legal<White>(candidate));
    if (illegal || !valid) {
        pv_line[pv_length] = 0;
        return;
    }
    make_for_side(candidate);
    evaluate();
    if (cur->att[cur->turn] & board.bb[WhiteKing + me]) {
        undo_for_side(candidate);
        pv_line[pv_length] = 0;
        return;
    }
    pv_line[pv_length++] = Move(candidate);
    if (cur->ply50 >= 100 || (cur->ply50 >= 4 && is_repetition()))
        pv_line[pv_length] = 0;
    else
        extend_pv();
    undo_for_side(candidate);
}

}  // namespace

void format_score(int score, char* buffer) {
    // Being mated at height h scores h - MATE: the mover mates in
    // (MATE - score + 1) / 2 moves of its own.
    if (score > MateThreshold)
        std::sprintf(buffer, "mate %d", (MATE + 1 - score) / 2);
    else if (score < -MateThreshold)
        std::sprintf(buffer, "mate %d", -((score + MATE + 1) / 2));
    else
        std::sprintf(buffer, "cp %d", score);
}

void set_pending_currmove(int move, int number) {
    if (!output_enabled) return;
    char text[8];
    move_to_text(move, text);
    std::snprintf(search_run.pending_info, sizeof(search_run.pending_info),
                  "info currmove %s currmovenumber %d\n", text, number);
}

void print_info(int depth, int alpha, int beta, int score) {
    if (!output_enabled) return;
    int seldepth = 0;
    for (int i = 1; i < MaxHeight + 1 && state_stack[i].att[0]; ++i) ++seldepth;
    int first = root_memory.best_move ? root_memory.best_move : entry_move(root_moves[0]);
    if (!first) return;
    pv_limit = 64;
    pv_line[0] = Move(first);
    pv_length = 1;
    make_for_side(first);
    extend_pv();
    undo_for_side(first);
    char pv[64 * 6 + 8], score_text[24];
    pv_text(pv, sizeof(pv));
    format_score(score, score_text);
    const u64 nodes = nodes_of_all_processes();
    const char* bound = score >= beta ? " lowerbound" : score <= alpha ? " upperbound" : "";
    std::printf("info depth %d seldepth %d score %s%s nodes %llu nps %llu pv %s\n", depth, seldepth,
                score_text, bound, (unsigned long long)nodes,
                (unsigned long long)nodes_per_second(nodes), pv);
    std::fflush(stdout);
}

void print_multipv_info(int depth, int done) {
    if (!output_enabled || search_run.multipv <= 0) return;
    for (int i = 0; i < search_run.multipv && multipv_lines[i]; ++i) {
        const int move = entry_move(multipv_lines[i]);
        const int score = entry_score(multipv_lines[i]);
        pv_limit = 63;
        pv_length = 0;
        std::memset(pv_line, 0, sizeof(pv_line));
        make_for_side(move);
        extend_pv();
        undo_for_side(move);
        std::memmove(pv_line + 1, pv_line, sizeof(Move) * 63);
        pv_line[0] = Move(move);
        pv_line[64] = 0;
        char pv[64 * 6 + 8], score_text[24];
        pv_text(pv, sizeof(pv));
        format_score(score, score_text);
        const u64 nodes = nodes_of_all_processes();
        std::printf("info multipv %d depth %d score %s nodes %llu nps %llu pv %s\n", i + 1,
                    i <= done ? depth : depth - 1, score_text, (unsigned long long)nodes,
                    (unsigned long long)nodes_per_second(nodes), pv);
        std::fflush(stdout);
    }
}

// The closing line writes the score as the info lines do: a mate score as
// "mate N", never as a centipawn value a client would record as a huge
// material advantage.
void send_info_nodes() {
    if (!output_enabled) return;
    char score_text[24];
    format_score(root_memory.best_score, score_text);
    std::printf("info nodes %llu score %s\n", (unsigned long long)nodes_of_all_processes(),
                score_text);
    std::fflush(stdout);
}

void send_bestmove() {
    if (!output_enabled) return;
    send_info_nodes();
    if (!root_memory.best_move) {
        std::printf("bestmove (none)\n");
        std::fflush(stdout);
        return;
    }
    cur = state_stack;
    evaluate();
    make_for_side(root_memory.best_move);
    pv_limit = 1;
    pv_length = 0;
    pv_line[0] = 0;
    extend_pv();
    const Move ponder = pv_length ? pv_line[0] : Move(0);
    undo_for_side(root_memory.best_move);
    char text[8], ponder_text[8];
    move_to_text(root_memory.best_move, text);
    if (ponder) {
        move_to_text(ponder, ponder_text);
        std::printf("bestmove %s ponder %s\n", text, ponder_text);
    } else {
        std::printf("bestmove %s\n", text);
    }
    std::fflush(stdout);
}
