// Info, MultiPV and best-move lines. The principal variation is read back
// from the tables: at each position the main table's move, or the PV table's
// when it is deeper, validated by is_pseudo_legal before it is made, because
// an entry may belong to another position with the same low key bits.
#include "engine/output.h"

#include <cstdio>
#include <cstring>

#include "board/draw.h"
#include "board/legal_moves.h"
#include "board/position.h"
#include "board/validity.h"
#include "engine/position.h"
#include "engine/search_state.h"
#include "engine/tablebases.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tb_probe.h"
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

u64 nodes_per_second(u64 nodes, u32 elapsed) {
    return elapsed ? nodes * 1000 / elapsed : 0;
}

// The game is over in the current position: checkmate, stalemate, the
// fifty-move rule or the third occurrence of the position. Evaluates the
// position, which the legal-move test needs, and generates its moves into
// the ply record: never call it for the root during a search.
bool game_over() {
    evaluate();
    return drawn_by_game_rules() || !has_legal_move();
}

// Appends hash moves to pv_line from the current position, which the caller
// has checked: the game goes on there.
void extend_pv() {
    if (pv_length >= (pv_limit < 64 ? pv_limit : 64)) {
        pv_line[pv_length] = 0;
        return;
    }
    const int candidate = table_move();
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
    // The line also ends where it repeats a position: the search scores the
    // rest as a draw, whatever the tables hold beyond.
    if (game_over() || drawn_by_rule())
        pv_line[pv_length] = 0;
    else
        extend_pv();
    undo_for_side(candidate);
}

// The line shown for a root move: the move, then the tables' moves, for at
// most `limit` moves. It ends where the game ends by its rules, counting the
// positions played before the search: nothing is shown when the game is over
// at the root already, and nothing after a move that ends it. The root is not
// tested for mate: it has the legal move given.
void build_pv(int first, int limit) {
    pv_limit = limit;
    pv_length = 0;
    pv_line[0] = 0;
    if (drawn_by_game_rules()) return;
    pv_line[pv_length++] = Move(first);
    make_for_side(first);
    if (game_over())
        pv_line[pv_length] = 0;
    else
        extend_pv();
    undo_for_side(first);
}

// " pv <moves>", or nothing for an empty line.
void pv_field(char* text, std::size_t size) {
    text[0] = 0;
    if (!pv_length) return;
    std::memcpy(text, " pv ", 5);
    pv_text(text + 4, size - 4);
}

// " tbhits <n>" while endgame tables are in use, otherwise nothing: the
// lines stay as they are without tables.
void tb_hits_field(char* text, std::size_t size) {
    text[0] = 0;
    if (tb::largest > 0)
        std::snprintf(text, size, " tbhits %llu", (unsigned long long)tb_hits_of_all_processes());
}

const char* bound_word(ScoreBound bound) {
    return bound == ScoreBound::Lower   ? " lowerbound"
           : bound == ScoreBound::Upper ? " upperbound"
                                        : "";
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

int selective_depth() {
    int seldepth = 0;
    for (int i = 1; i < MaxHeight + 1 && state_stack[i].att[0]; ++i) ++seldepth;
    return seldepth;
}

ScoreBound bound_of(int alpha, int beta, int score) {
    return score >= beta    ? ScoreBound::Lower
           : score <= alpha ? ScoreBound::Upper
                            : ScoreBound::Exact;
}

void note_best_line(int depth, int seldepth, ScoreBound bound) {
    search_run.reported = ReportedLine{.depth = depth, .seldepth = seldepth, .bound = bound};
}

void print_info(int first, int depth, int alpha, int beta, int score) {
    if (!output_enabled || !first) return;
    const int seldepth = selective_depth();
    build_pv(first, 64);
    char pv[64 * 6 + 8], score_text[24], hits[32];
    pv_field(pv, sizeof(pv));
    // From a table root the table's result is shown, and it is exact.
    const int shown = shown_root_score(first, score);
    format_score(shown, score_text);
    const char* bound = root_in_tables() ? "" : bound_word(bound_of(alpha, beta, score));
    tb_hits_field(hits, sizeof(hits));
    const u64 nodes = nodes_of_all_processes();
    const u32 elapsed = elapsed_ms();
    std::printf("info depth %d seldepth %d score %s%s nodes %llu nps %llu hashfull %d%s time %u%s\n",
                depth, seldepth, score_text, bound, (unsigned long long)nodes,
                (unsigned long long)nodes_per_second(nodes, elapsed), hash_full(), hits, elapsed,
                pv);
    std::fflush(stdout);
}

void print_multipv_info(const MoveEntry* lines, int depth, int done) {
    if (!output_enabled || search_request.multipv <= 0) return;
    for (int i = 0; i < search_request.multipv && lines[i]; ++i) {
        const int move = entry_move(lines[i]);
        const int score = shown_root_score(move, entry_score(lines[i]));
        build_pv(move, 64);
        char pv[64 * 6 + 8], score_text[24], hits[32];
        pv_field(pv, sizeof(pv));
        format_score(score, score_text);
        tb_hits_field(hits, sizeof(hits));
        const u64 nodes = nodes_of_all_processes();
        const u32 elapsed = elapsed_ms();
        std::printf(
            "info multipv %d depth %d score %s nodes %llu nps %llu hashfull %d%s time %u%s\n", i + 1,
            i <= done ? depth : depth - 1, score_text, (unsigned long long)nodes,
            (unsigned long long)nodes_per_second(nodes, elapsed), hash_full(), hits, elapsed, pv);
        std::fflush(stdout);
    }
}

// The closing line writes the score as the info lines do: a mate score as
// "mate N", never as a centipawn value a client would record as a huge
// material advantage. Match tools take a move's depth and score from the
// last line with a score before bestmove, so it names the depth of the line
// that gave the score, and its bound; before any iteration it has neither.
void send_info_nodes() {
    if (!output_enabled) return;
    char score_text[24], hits[32];
    const int shown = shown_root_score(root_memory.best_move, root_memory.best_score);
    format_score(shown, score_text);
    tb_hits_field(hits, sizeof(hits));
    const unsigned long long nodes = nodes_of_all_processes();
    const ReportedLine& line = search_run.reported;
    // The time and table use of the search that gave the score; a stop
    // before any search of the game has neither.
    char usage[48] = "";
    if (search_run.clock_started)
        std::snprintf(usage, sizeof(usage), " time %u hashfull %d", elapsed_ms(), hash_full());
    const char* bound = root_in_tables() ? "" : bound_word(line.bound);
    if (line.depth > 0)
        std::printf("info depth %d seldepth %d nodes %llu%s%s score %s%s\n", line.depth,
                    line.seldepth, nodes, usage, hits, score_text, bound);
    else
        std::printf("info nodes %llu%s%s score %s\n", nodes, usage, hits, score_text);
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
    // The ponder move is the reply the tables hold, unless the best move
    // ends the game.
    cur = state_stack;
    evaluate();
    build_pv(root_memory.best_move, 2);
    const Move ponder = pv_length == 2 ? pv_line[1] : Move(0);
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
