// The UCI command step: one line read, trimmed and dispatched, and the option
// table. Options are checked here, where outside text enters the engine:
// numbers saturate and are clamped to the declared ranges, unknown commands
// and options are ignored.
#include "engine/uci.h"

#include <array>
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
#include "engine/search_state.h"
#include "engine/session.h"
#include "engine/startup.h"
#include "engine/tablebases.h"
#include "engine/words.h"
#include "eval/eval.h"
#include "parallel/children.h"
#include "parallel/shared_settings.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"

namespace {

char line_buffer[LineCapacity];

constexpr int MaxWords = 64;
struct Words {
    Word word[MaxWords];
    int count;
    bool is(int i, const char* text) const { return i < count && word[i].is(text); }
};

// The first MaxWords words of a line; the commands that read further (go,
// position) walk the line themselves.
Words split(const char* line) {
    Words w{};
    for (const char* p = line; w.count < MaxWords;) {
        const Word next = next_word(p);
        if (!next) break;
        w.word[w.count++] = next;
    }
    return w;
}

bool equals_ignoring_case(const char* a, int length, const char* b) {
    if (int(std::strlen(b)) != length) return false;
    for (int i = 0; i < length; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

enum class OptionType { Spin, Check, Button, String };

struct Option;

// The value a setoption line gives an option.
struct OptionValue {
    const Option& option;
    Word text;  // the word after "value"; empty when there is none
    long long number;
    // The line from that word to its end: a string option's value, which may
    // hold blanks (folder names do). Empty when there is no value.
    const char* rest;

    // A spin option's value, clamped to its declared range as the protocol
    // expects of a GUI's values; a value that is no number (it reads as 0)
    // or is out of range is taken with a note, so the GUI's user sees what
    // was used.
    long long spin() const;
    // A check option's value: true when it starts with t, with a note when
    // it is neither true nor false.
    bool check() const;
};

// One option: how the uci command declares it and how setoption applies it.
struct Option {
    const char* name;
    OptionType type;
    long long min, max;       // a spin option's range
    long long default_value;  // a spin value, or 0 / 1 for a check option
    // Options that re-create the tables or the process set take effect
    // through a restart, which must not cut a search short, and the endgame
    // tables must not change under a search that probes them: while one
    // runs they are refused with a note ("<name> <busy> during a search")
    // and keep their value. nullptr for the options that apply at once.
    const char* busy;
    void (*apply)(const OptionValue& value);
};

long long OptionValue::spin() const {
    const long long lo = option.min, hi = option.max;
    const long long used = number < lo ? lo : number > hi ? hi : number;
    const int shown = text.length < 24 ? text.length : 24;
    const char* v = text.length ? text.text : "";
    if (!is_number(text))
        std::printf("info string %s value \"%.*s\" is no number, %lld used\n", option.name, shown,
                    v, used);
    else if (used != number)
        std::printf("info string %s value %.*s is out of range %lld..%lld, %lld used\n",
                    option.name, shown, v, lo, hi, used);
    std::fflush(stdout);
    return used;
}

bool OptionValue::check() const {
    const char* v = text.length ? text.text : "";
    const int vlen = text.length;
    const bool flag = vlen > 0 && (v[0] | 0x20) == 't';
    if (!equals_ignoring_case(v, vlen, "true") && !equals_ignoring_case(v, vlen, "false")) {
        std::printf("info string %s value \"%.*s\" is neither true nor false, %s used\n",
                    option.name, vlen < 24 ? vlen : 24, v, flag ? "true" : "false");
        std::fflush(stdout);
    }
    return flag;
}

int max_processes() {
    return cpu_count < 64 ? cpu_count : 64;
}

void set_hash(const OptionValue& value) {
    const long long mb = value.spin();
    long long pow2 = 1;
    while (pow2 * 2 <= mb) pow2 *= 2;
    const u64 entries = u64(pow2) << 16;  // megabytes * 2^20 / 16 bytes
    if (entries == hash_entries) return;
    flush_owed_bestmove();
    hash_realloc = true;
    hash_entries = entries;
    restart();
}

void set_threads(const OptionValue& value) {
    // The request is compared before it is clamped: 0 with one process
    // running still restarts (and comes out as one process again).
    if (value.number == threads) return;
    flush_owed_bestmove();
    hash_realloc = false;
    pending_threads = int(value.spin());
    restart();
}

void set_large_pages(const OptionValue& value) {
    const bool flag = value.check();
    if (flag == large_pages_option) return;
    flush_owed_bestmove();
    large_pages_option = flag;
    hash_realloc = true;
    restart();
}

// The option set, in the order the uci command declares it: the eight of
// old, then Chess960 notation and Move Overhead, then the endgame tables'.
// The range and default of Threads follow the machine and the process set
// running, so the table is made whenever it is read.
std::array<Option, 14> option_table() {
    using enum OptionType;
    return {{
        {"Hash", Spin, 1, 65536, 16, "cannot change", set_hash},
        {"Ponder", Check, 0, 1, 0, nullptr,
         [](const OptionValue& v) { search_options.ponder = v.check(); }},
        // Takes effect from the next go: a running search, analysis
        // included, keeps its lines and owes its bestmove only to stop.
        {"MultiPV", Spin, 1, 64, 1, nullptr,
         [](const OptionValue& v) { search_options.multipv = int(v.spin()); }},
        {"Clear Hash", Button, 0, 0, 0, "cannot be used",
         [](const OptionValue&) {
             flush_owed_bestmove();
             new_game(true);
         }},
        // Read by the PV searches of every process: the children take it up
        // through the shared settings.
        {"PV Hash", Check, 0, 1, 1, nullptr,
         [](const OptionValue& v) {
             const bool flag = v.check();
             change_settings([&](SharedSettings& s) { s.pv_hash = flag; });
         }},
        {"Aspiration window", Check, 0, 1, 1, nullptr,
         [](const OptionValue& v) { search_options.aspiration = v.check(); }},
        {"Threads", Spin, 1, max_processes(), threads, "cannot change", set_threads},
        {"Large memory pages", Check, 0, 1, 1, "cannot change", set_large_pages},
        // After the eight of old: Chess960 notation (positions of every
        // kind are read whatever it says), and the time the clock loses on
        // each move outside the engine.
        {"UCI_Chess960", Check, 0, 1, 0, nullptr,
         [](const OptionValue& v) {
             const bool flag = v.check();
             change_settings([&](SharedSettings& s) { s.chess960 = flag; });
         }},
        {"Move Overhead", Spin, 0, 5000, 0, nullptr,
         [](const OptionValue& v) { search_options.move_overhead = int(v.spin()); }},
        {"SyzygyPath", String, 0, 0, 0, "cannot change",
         [](const OptionValue& v) { set_syzygy_path(v.rest); }},
        {"SyzygyProbeDepth", Spin, 1, 100, 1, nullptr,
         [](const OptionValue& v) { set_syzygy_probe_depth(int(v.spin())); }},
        {"Syzygy50MoveRule", Check, 0, 1, 1, nullptr,
         [](const OptionValue& v) { set_syzygy_rule50(v.check()); }},
        {"SyzygyProbeLimit", Spin, 0, 7, 7, nullptr,
         [](const OptionValue& v) { set_syzygy_probe_limit(int(v.spin())); }},
    }};
}

void print_identification() {
    std::printf("id name %s\n", EngineName);
    std::printf("id author Quenlar\n");
    for (const Option& o : option_table()) {
        switch (o.type) {
            case OptionType::Spin:
                std::printf("option name %s type spin min %lld max %lld default %lld\n", o.name,
                            o.min, o.max, o.default_value);
                break;
            case OptionType::Check:
                std::printf("option name %s type check default %s\n", o.name,
                            o.default_value ? "true" : "false");
                break;
            case OptionType::Button:
                std::printf("option name %s type button\n", o.name);
                break;
            case OptionType::String:
                std::printf("option name %s type string default <empty>\n", o.name);
                break;
        }
    }
    std::printf("uciok\n");
    std::fflush(stdout);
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
        for (int k = 0; k < w.word[i].length && n < 62; ++k) option[n++] = w.word[i].text[k];
        if (i + 1 < name_end && n < 62) option[n++] = ' ';
    }
    const Word text = value > 0 && value < w.count ? w.word[value] : Word{};
    for (const Option& o : option_table()) {
        if (!equals_ignoring_case(option, n, o.name)) continue;
        if (o.busy && searching) {
            std::printf("info string %s %s during a search\n", o.name, o.busy);
            std::fflush(stdout);
            return;
        }
        o.apply(OptionValue{o, text, parse_number(text), text.length ? text.text : ""});
        return;
    }
}

void print_board() {
    if (!position_valid) {
        say_no_position();
        std::fflush(stdout);
        return;
    }
    for (int rank = 7; rank >= 0; --rank) {
        std::printf(" %d ", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const int p = board.square[rank * 8 + file];
            std::printf(" %c", p ? piece_letter(p) : '.');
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
        // The search's own position must stay: a GUI sends stop first.
        if (searching) {
            std::printf("info string position cannot change during a search\n");
            std::fflush(stdout);
            return;
        }
        flush_owed_bestmove();
        position_command(w.word[0].text);
    } else if (w.is(0, "setoption")) {
        setoption(w);
    } else if (w.is(0, "go")) {
        if (searching) return;
        flush_owed_bestmove();
        go_command(w.word[0].text);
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
        const long long n = w.count > 1 ? parse_number(w.word[1]) : 0;
        if (searching) return;
        flush_owed_bestmove();
        epd_command(int(n < 0 ? 0 : n > 64 ? 64 : n));
    } else if (w.count == 1 && w.is(0, "d")) {
        if (!searching) print_board();
    } else if (w.is(0, "bench")) {
        if (searching) return;
        flush_owed_bestmove();
        bench(w.count > 1 ? parse_number(w.word[1]) : DefaultBenchDepth);
    } else if (w.is(0, "perft")) {
        if (searching) return;
        if (!position_valid) {
            say_no_position();
            std::fflush(stdout);
            return;
        }
        const long long depth = w.count > 1 ? parse_number(w.word[1]) : 1;
        cur = state_stack;
        perft_divide(int(depth < 1 ? 1 : depth > 12 ? 12 : depth));
    } else if (w.count == 1 && w.is(0, "processes")) {
        if (!searching) print_process_reports();
    } else if (w.count == 1 && w.is(0, "eval")) {
        if (searching) return;
        if (!position_valid) {
            say_no_position();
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
            if (search_run.wait_for_stop) {
                search_run.wait_for_stop = false;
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
    trim_line_end(line_buffer);
    execute_line(line_buffer);
}
