// The shared settings record: its publication by the parent, its reading
// by the children, what each process does to hold it, and the reports of
// what every process holds.
#include "parallel/shared_settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/bitboard.h"
#include "parallel/atomics.h"
#include "parallel/children.h"
#include "parallel/shared_block.h"
#include "parallel/split_search.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"
#include "search/split_hooks.h"
#include "search/tb_probe.h"
#include "tablebase/syzygy.h"

static_assert(offsetof(SharedBlock, common) % 64 == 0);

namespace {

SharedSettings zeroed() {
    SharedSettings s;
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    return s;
}

const SharedSettings defaults{};
// The record this process applied last (all zeros before the first) and
// the generation word it was published with.
SharedSettings held = zeroed();
u64 held_generation;
bool holds_any;

CommonSection& common() {
    return shared->common;
}

// Makes this process hold the values of `now`; `was` is the record it held
// before (all zeros the first time). One entry per field of the record.
void apply_settings(const SharedSettings& now, const SharedSettings& was) {
    // A new game: the tables the searches learn from start afresh.
    if (now.game != was.game) reset_learned_tables();
    pv_hash_option = now.pv_hash != 0;
    chess960 = now.chess960 != 0;
    // New castling squares. Compared with the record held before, never
    // with the process's own rules: the parent sets up positions between
    // publications, and a record published for another reason must not
    // take its position's castlings away.
    if (!(now.castling == was.castling)) set_castling(now.castling);
    // The endgame tables: the folders are listed again whenever the option
    // was set (the files are mapped only when first probed).
    if (now.syzygy_serial != was.syzygy_serial) tb::set_folders(now.syzygy_path);
    tb::settings.probe_depth = now.syzygy_probe_depth;
    tb::settings.rule50 = now.syzygy_rule50 != 0;
    tb::settings.probe_limit = now.syzygy_probe_limit;
}

void hold(const SharedSettings& now, u64 generation) {
    apply_settings(now, held);
    held = now;
    held_generation = generation;
    holds_any = true;
}

// A copy of the record that no write of the parent was in the middle of,
// and the generation it belongs to.
u64 read_whole(SharedSettings& out) {
    const CommonSection& c = common();
    for (;;) {
        const u64 before = acquiring_read(c.generation);
        if (before & 1) {
            spin_pause();
            continue;
        }
        std::memcpy(static_cast<void*>(&out), &c.settings, sizeof(out));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shared_read(c.generation) == before) return before;
    }
}

void fill_report(ProcessReport& r) {
    const LearnedEntries learned = count_learned_entries();
    const RebuildCounts rebuilds = rebuild_counts();
    r.game = shared_settings().game;
    r.generation = held_generation;
    r.rebuilt = rebuilds.rebuilt;
    r.stale_below = rebuilds.stale_below;
    r.history = u32(learned.history);
    r.gain = u32(learned.gain);
    r.ref = u32(learned.ref);
    r.pv_hash = pv_hash_option;
    r.chess960 = chess960;
    static_assert(sizeof(r.castling) == sizeof(CastlingSquares));
    std::memcpy(r.castling, &castling_squares, sizeof(r.castling));
    r.tb_men = u8(tb::largest);
    r.tb_tables = u16(tb::found_tables.tables);
    r.tb_hits = tb_hits;
}

void print_report(int p, const ProcessReport& r) {
    unsigned long long castling = 0;
    for (int i = 5; i >= 0; --i) castling = castling << 8 | r.castling[i];
    std::printf(
        "info string process %d settings %llu game %u pvhash %d history %u gain %u ref %u "
        "rebuilt %llu stale %llu chess960 %d castling %llu tables %u men %u tbhits %llu\n",
        p, (unsigned long long)(r.generation / 2), r.game, r.pv_hash, r.history, r.gain, r.ref,
        (unsigned long long)r.rebuilt, (unsigned long long)r.stale_below, r.chess960, castling,
        r.tb_tables, r.tb_men, (unsigned long long)r.tb_hits);
}

// A child that does not answer within this long is reported as silent.
constexpr u32 ReportPatienceMs = 1000;

}  // namespace

const SharedSettings& shared_settings() {
    return holds_any ? held : defaults;
}

void publish_settings(const SharedSettings& next) {
    CommonSection& c = common();
    // The parent is the only writer: the word holds its own last value.
    const u64 generation = shared_read(c.generation);
    shared_write(c.generation, generation + 1);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(static_cast<void*>(&c.settings), &next, sizeof(next));
    publishing_write(c.generation, generation + 2);
    hold(next, generation + 2);
}

bool take_up_settings() {
    if (!settings_changed()) return false;
    SharedSettings now;
    const u64 generation = read_whole(now);
    hold(now, generation);
    return true;
}

bool settings_changed() {
    return !holds_any || shared_read(common().generation) != held_generation;
}

void add_shared_tb_hits(u64 hits) {
    atomic_add(common().tb_hits, hits);
}

u64 shared_tb_hits() {
    return shared_read(common().tb_hits);
}

void answer_report_request() {
    CommonSection& c = common();
    const u32 request = acquiring_read(c.report_request);
    ProcessReport& r = c.reports[process_index];
    if (shared_read(r.answer) == request) return;
    fill_report(r);
    publishing_write(r.answer, request);
}

void print_process_reports() {
    CommonSection& c = common();
    const u32 request = atomic_add(c.report_request, u32(1));
    ProcessReport own{};
    fill_report(own);
    print_report(0, own);
    const u64 asked = children_with_processes();
    u64 waiting = asked;
    const u32 start = platform::tick_ms();
    while (waiting && platform::tick_ms() - start < ReportPatienceMs) {
        for (u64 m = waiting; m; m &= m - 1)
            if (acquiring_read(c.reports[lsb(m)].answer) == request)
                waiting &= ~process_bit(lsb(m));
        if (waiting) platform::sleep_ms(1);
    }
    for (u64 m = asked; m; m &= m - 1) {
        const int p = lsb(m);
        if (waiting & process_bit(p))
            std::printf("info string process %d no answer\n", p);
        else
            print_report(p, c.reports[p]);
    }
    std::fflush(stdout);
}
