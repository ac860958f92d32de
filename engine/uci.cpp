// The UCI command step: one line read, trimmed and dispatched. Options are
// parsed here, where outside text enters the engine: numbers saturate and are
// clamped to the declared ranges, unknown commands and options are ignored.
#include "engine/uci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/geometry.h"
#include "board/picker.h"
#include "engine/bench.h"
#include "engine/epd.h"
#include "engine/go.h"
#include "engine/output.h"
#include "engine/perft.h"
#include "engine/position.h"
#include "engine/root.h"
#include "engine/startup.h"
#include "eval/eval.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/hash_mapping.h"
#include "parallel/process.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"

bool infinite = true;
bool output_enabled = true;
bool input_polling = true;
bool stdin_is_console;

int multipv = 1;
int multipv_option = 1;
bool ponder_option;
bool aspiration_option = true;
bool large_pages_option = true;
bool hash_realloc = true;
int threads = 1;
int cpu_count = 1;
int pending_threads;

Move best_move;
int best_score;

namespace {

constexpr int LineCapacity = 65536;
char line_buffer[LineCapacity];

constexpr int MaxWords = 64;
struct Words {
    const char* word[MaxWords];
    int length[MaxWords];
    int count;
    bool is(int i, const char* text) const {
        return i < count && int(std::strlen(text)) == length[i] &&
               std::strncmp(word[i], text, length[i]) == 0;
    }
};

// Splits at runs of spaces and tabs; words past MaxWords are dropped.
Words split(const char* line) {
    Words w{};
    for (const char* p = line; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (w.count < MaxWords) {
            w.word[w.count] = start;
            w.length[w.count] = int(p - start);
            ++w.count;
        }
    }
    return w;
}

// Decimal value of a word; anything that is not a number reads as 0, and
// values saturate instead of wrapping.
long long parse_number(const char* p, int length) {
    bool negative = false;
    int i = 0;
    if (i < length && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    long long v = 0;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
        v = v * 10 + (p[i] - '0');
        if (v > 1000000000000LL) v = 1000000000000LL;
    }
    return negative ? -v : v;
}

// Whether a word is a decimal number: an optional sign and digits only.
bool is_number(const char* p, int length) {
    int i = p[0] == '-' || p[0] == '+' ? 1 : 0;
    if (i >= length) return false;
    for (; i < length; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

bool equals_ignoring_case(const char* a, int length, const char* b) {
    if (int(std::strlen(b)) != length) return false;
    for (int i = 0; i < length; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// The value of a spin option, clamped to its declared range as the protocol
// expects of a GUI's values; a value that is no number (it reads as 0) or is
// out of range is taken with a note, so the GUI's user sees what was used.
long long spin_value(const char* option, const char* v, int vlen, long long number, long long lo,
                     long long hi) {
    const long long used = number < lo ? lo : number > hi ? hi : number;
    const int shown = vlen < 24 ? vlen : 24;
    if (!is_number(v, vlen))
        std::printf("info string %s value \"%.*s\" is no number, %lld used\n", option, shown, v,
                    used);
    else if (used != number)
        std::printf("info string %s value %.*s is out of range %lld..%lld, %lld used\n", option,
                    shown, v, lo, hi, used);
    std::fflush(stdout);
    return used;
}

// A check option's value: true when it starts with t, with a note when it is
// neither true nor false.
bool check_value(const char* option, const char* v, int vlen) {
    const bool flag = vlen > 0 && (v[0] | 0x20) == 't';
    if (!equals_ignoring_case(v, vlen, "true") && !equals_ignoring_case(v, vlen, "false")) {
        std::printf("info string %s value \"%.*s\" is neither true nor false, %s used\n", option,
                    vlen < 24 ? vlen : 24, v, flag ? "true" : "false");
        std::fflush(stdout);
    }
    return flag;
}


void print_identification() {
    std::printf("id name %s\n", EngineName);
    std::printf("id author Quenlar\n");
    std::printf("option name Hash type spin min 1 max 65536 default 16\n");
    std::printf("option name Ponder type check default false\n");
    std::printf("option name MultiPV type spin min 1 max 64 default 1\n");
    std::printf("option name Clear Hash type button\n");
    std::printf("option name PV Hash type check default true\n");
    std::printf("option name Aspiration window type check default true\n");
    std::printf("option name Threads type spin min 1 max %d default %d\n",
                cpu_count < 64 ? cpu_count : 64, threads);
    std::printf("option name Large memory pages type check default true\n");
    std::printf("uciok\n");
    std::fflush(stdout);
}

// Options that re-create the tables or the process set take effect through
// a restart, which must not cut a search short: they are refused while one
// runs, with a note, and the option keeps its value.
bool refused_while_searching(const char* option, const char* what = "cannot change") {
    if (!searching) return false;
    std::printf("info string %s %s during a search\n", option, what);
    std::fflush(stdout);
    return true;
}

void setoption(const Words& w) {
    // setoption name <name words> value <value>
    int name = -1, value = -1;
    for (int i = 1; i < w.count; ++i) {
        if (name < 0 && w.is(i, "name"))
            name = i + 1;
        else if (name >= 0 && value < 0 && w.is(i, "value"))
            value = i + 1;
    }
    if (name < 0 || name >= w.count) return;
    const int name_end = value > 0 ? value - 1 : w.count;
    // The option name with its words joined by single spaces.
    char option[64] = {0};
    int n = 0;
    for (int i = name; i < name_end; ++i) {
        for (int k = 0; k < w.length[i] && n < 62; ++k) option[n++] = w.word[i][k];
        if (i + 1 < name_end && n < 62) option[n++] = ' ';
    }
    const bool has_value = value > 0 && value < w.count;
    const char* v = has_value ? w.word[value] : "";
    const int vlen = has_value ? w.length[value] : 0;
    const long long number = parse_number(v, vlen);

    if (equals_ignoring_case(option, n, "Hash")) {
        if (refused_while_searching("Hash")) return;
        const long long mb = spin_value("Hash", v, vlen, number, 1, 65536);
        long long pow2 = 1;
        while (pow2 * 2 <= mb) pow2 *= 2;
        const u64 entries = u64(pow2) << 16;  // megabytes * 2^20 / 16 bytes
        if (entries == hash_entries) return;
        flush_owed_bestmove();
        hash_realloc = true;
        hash_entries = entries;
        restart();
    } else if (equals_ignoring_case(option, n, "Threads")) {
        if (refused_while_searching("Threads")) return;
        // The request is compared before it is clamped: 0 with one process
        // running still restarts (and comes out as one process again).
        if (number == threads) return;
        flush_owed_bestmove();
        hash_realloc = false;
        const int max = cpu_count < 64 ? cpu_count : 64;  // the declared range
        pending_threads = int(spin_value("Threads", v, vlen, number, 1, max));
        restart();
    } else if (equals_ignoring_case(option, n, "MultiPV")) {
        // Takes effect from the next go: a running search, analysis
        // included, keeps its lines and owes its bestmove only to stop.
        multipv_option = int(spin_value("MultiPV", v, vlen, number, 1, 64));
    } else if (equals_ignoring_case(option, n, "Ponder")) {
        ponder_option = check_value("Ponder", v, vlen);
    } else if (equals_ignoring_case(option, n, "Clear Hash")) {
        if (refused_while_searching("Clear Hash", "cannot be used")) return;
        flush_owed_bestmove();
        new_game(true);
    } else if (equals_ignoring_case(option, n, "PV Hash")) {
        pv_hash_option = check_value("PV Hash", v, vlen);
    } else if (equals_ignoring_case(option, n, "Large memory pages")) {
        if (refused_while_searching("Large memory pages")) return;
        const bool flag = check_value("Large memory pages", v, vlen);
        if (flag == large_pages_option) return;
        flush_owed_bestmove();
        large_pages_option = flag;
        hash_realloc = true;
        restart();
    } else if (equals_ignoring_case(option, n, "Aspiration window")) {
        aspiration_option = check_value("Aspiration window", v, vlen);
    }
}

void print_board() {
    if (!position_valid) {
        std::printf("info string no position is set: the last position command was refused\n");
        std::fflush(stdout);
        return;
    }
    static const char letters[] = "  PpNnBbBbRrQqKk";
    for (int rank = 7; rank >= 0; --rank) {
        std::printf(" %d ", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const int p = board.square[rank * 8 + file];
            std::printf(" %c", p ? letters[p] : '.');
        }
        std::printf("\n");
    }
    std::printf("    a b c d e f g h\n");
    char fen[160];
    position_to_fen(fen, sizeof(fen));
    std::printf("Fen: %s\n", fen);
    std::printf("Key: %016llX\n", (unsigned long long)cur->key);
    std::printf("Hash: %llu entries, %d processes\n", (unsigned long long)hash_entries, threads);
    std::printf("Build: %s %s %s\n", VARD_COMMIT, VARD_FLAVOUR,
                platform::cpu_has_popcnt() ? "popcnt" : "no-popcnt");
    std::fflush(stdout);
}

}  // namespace

void new_game(bool clear) {
    for (int i = 1; i < StackSize; ++i) std::memset(&state_stack[i], 0, sizeof(PlyState));
    std::memset(gain, 0, sizeof(gain));
    std::memset(ref_table, 0, sizeof(ref_table));
    // Tables that no search has written since they were made or last cleared
    // read as zeros already.
    if (clear) {
        if (tables_written) clear_tables();
        hash_date = 1;
    }
    std::memset(history, 1, sizeof(history));
    setup_position(StartFen);
    position_valid = true;
    last_own_move = 0;
    node_count = 0;
    best_score = 0;
    best_move = 0;
    searching = false;
    stop_requested = false;
    infinite = true;
    reset_search_state();
    // Only the parent's own reset clears its busy bit: a child starts up
    // while the parent may already be searching.
    if (shared && is_parent) atomic_and(shared->busy_mask, ~u64(1));
    output_enabled = true;
}

// Set once standard input has ended during a search; nothing more can come.
bool input_closed;

bool input_waiting() {
    return input_polling && !input_closed && platform::input_ready();
}

void execute_line(char* line) {
    const Words w = split(line);
    if (w.count == 0) return;
    if (w.count == 1 && w.is(0, "uci")) {
        flush_owed_bestmove();
        print_identification();
        // During a search only the identification is written; the reset is
        // left out like every other command that would touch the tables.
        if (!searching) new_game(true);
    } else if (w.count == 1 && w.is(0, "ucinewgame")) {
        if (!searching) {
            flush_owed_bestmove();
            stop_requested = false;
            new_game(true);
        }
    } else if (w.count == 1 && w.is(0, "isready")) {
        std::printf("readyok\n");
        std::fflush(stdout);
    } else if (w.is(0, "position")) {
        if (searching) return;
        flush_owed_bestmove();
        position_command(w.word[0]);
    } else if (w.is(0, "setoption")) {
        setoption(w);
    } else if (w.is(0, "go")) {
        if (searching) return;
        flush_owed_bestmove();
        go_command(w.word[0]);
    } else if (w.count == 1 && w.is(0, "stop")) {
        stop_command();
    } else if (w.count == 1 && w.is(0, "ponderhit")) {
        ponderhit_command();
    } else if (w.count == 1 && w.is(0, "quit")) {
        flush_owed_bestmove();
        stop_children();
        std::fflush(stdout);
        std::exit(0);
    } else if (w.is(0, "epd")) {
        const long long n = w.count > 1 ? parse_number(w.word[1], w.length[1]) : 0;
        if (searching) return;
        flush_owed_bestmove();
        epd_command(int(n < 0 ? 0 : n > 64 ? 64 : n));
    } else if (w.count == 1 && w.is(0, "d")) {
        if (!searching) print_board();
    } else if (w.is(0, "bench")) {
        if (searching) return;
        flush_owed_bestmove();
        bench(w.count > 1 ? parse_number(w.word[1], w.length[1]) : DefaultBenchDepth);
    } else if (w.is(0, "perft")) {
        if (searching) return;
        if (!position_valid) {
            std::printf("info string no position is set: the last position command was refused\n");
            std::fflush(stdout);
            return;
        }
        const long long depth = w.count > 1 ? parse_number(w.word[1], w.length[1]) : 1;
        cur = state_stack;
        perft_divide(int(depth < 1 ? 1 : depth > 12 ? 12 : depth));
    } else if (w.count == 1 && w.is(0, "eval")) {
        if (searching) return;
        if (!position_valid) {
            std::printf("info string no position is set: the last position command was refused\n");
        } else {
            cur = state_stack;
            evaluate();
            std::printf("info string eval %d\n", cur->score);
        }
        std::fflush(stdout);
    }
}

void command_step() {
    const platform::LineStatus status = platform::read_line(line_buffer, LineCapacity);
    if (status == platform::LineStatus::End) {
        // The end of input is the end of the session. A search that has its
        // own limit (depth, clock) still finishes and reports; an unbounded
        // one (infinite, ponder) is stopped so that it reports now.
        if (searching) {
            input_closed = true;
            if (wait_for_stop) {
                wait_for_stop = false;
                stop_requested = true;
            }
            return;
        }
        flush_owed_bestmove();
        stop_children();
        std::fflush(stdout);
        std::exit(0);
    }
    if (status == platform::LineStatus::TooLong) {
        std::printf("info string input line longer than %d characters ignored\n", LineCapacity - 1);
        std::fflush(stdout);
        return;
    }
    // Trailing white space (a CR of a Windows line end included) goes first.
    std::size_t n = std::strlen(line_buffer);
    while (n > 0 &&
           (line_buffer[n - 1] == ' ' || line_buffer[n - 1] == '\t' || line_buffer[n - 1] == '\r'))
        line_buffer[--n] = 0;
    execute_line(line_buffer);
}
