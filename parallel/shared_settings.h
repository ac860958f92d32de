// The values every engine process must hold alike, kept in one record that
// the parent publishes in the shared block and every process applies, and
// the other words of the shared block's common section: the table-hit
// counter of all processes (add_shared_tb_hits in search/split_hooks.h) and
// the reports a debug command asks of them.
//
// Only the parent reads commands, so only the parent can learn of a new
// value (a setoption, a new game). A child is a separate process with its
// own globals; whatever it must know of the parent's choices it takes from
// this record, at its start and whenever the record changes.
//
// How to add a field (a value that every process must share):
//  1. Add a member to SharedSettings below, with the value every process
//     holds before any setoption as its initialiser. Plain data only:
//     integers, fixed arrays (a list of folders as a char array holding a
//     zero-terminated string), never a pointer (each process maps the block
//     at an address of its own) and nothing with a constructor or destructor
//     of its own. The record has room for 24 KB; a static_assert below says
//     when it is full.
//  2. Add its line to apply_settings() in parallel/shared_settings.cpp: what
//     a process does to hold the value (set the global the search reads,
//     load the tables a path names). apply_settings runs in every process:
//     in the parent when the value is published, in a child when it starts
//     and when it next finds the record changed. It is given the record the
//     process held before (`was`, all zeros the first time): a cheap field
//     is simply copied every time, a costly one (tables to load) compares
//     with `was` and works only on a change.
//  3. Where the parent takes the new value (its option's setter in
//     engine/uci.cpp), publish it:
//         change_settings([&](SharedSettings& s) { s.field = value; });
//     and read it back, in any process, as shared_settings().field (or
//     through the global that apply_settings sets).
// Nothing else: the publication, the generation count, the children's idle
// loop and join path, their start and the restart all carry the whole record.
// The fields need no offset checks: the parent and its children are one
// executable, so they lay the record out alike; only the section that holds
// it has a fixed place in the block.
//
// When a change holds. The parent holds a value from the moment it publishes
// it. A child takes the record up at its start (before it first takes part,
// so a child started later, after a restart or in place of a lost one, holds
// the same values), in its idle loop (within a millisecond or so while the
// parent waits for commands), and each time it joins a split point, before
// it rebuilds the node. A value published while no search runs is therefore
// held by every process before any of them searches a node of the next
// search. A value published during a search (an option that acts at once,
// such as PV Hash) holds in the parent at once and in each child from its
// next join: the move a child is searching at that moment finishes with the
// values it started with. A value whose change must not meet a running search
// (tables that are loaded anew, say) belongs to an option that is refused
// during a search, as Hash is (the busy column of the option table).
//
// How the record is read whole. The parent alone writes it, as a sequence
// lock: the generation word goes odd, the record is written, the generation
// goes even again, one step higher. A reader copies the record between two
// reads of the generation and keeps the copy only when both read the same
// even value; otherwise it reads again. So a child never holds half of a
// change, even of a string a few kilobytes long.
#pragma once

#include <cstddef>
#include <type_traits>

#include "board/castling.h"
#include "board/types.h"

struct SharedSettings {
    // The number of the game: every new game (ucinewgame, uci, Clear Hash,
    // the bench, start-up) counts one up, and every process then starts its
    // next search with the history, reference-move and gain tables and the
    // ply records as a new game leaves them.
    u32 game = 0;
    // PV Hash: an exact score from the PV table may end a PV node.
    u8 pv_hash = 1;
    // UCI_Chess960: the notation of the game's moves and FENs.
    u8 chess960 = 0;
    // Where the game's kings and castling rooks started, so that every
    // process generates and makes the same castlings. Published when a
    // search starts on a position whose squares differ from the record's.
    CastlingSquares castling = StandardCastlingSquares;
    // The endgame tables: the SyzygyPath folders (zero-terminated; empty
    // when there are none), counted up each time the option is set, so that
    // every process lists the folders again even when they are the same
    // (files may have been added); and the three probe settings.
    u32 syzygy_serial = 0;
    char syzygy_path[8192] = {};
    u8 syzygy_probe_depth = 1;
    u8 syzygy_rule50 = 1;
    u8 syzygy_probe_limit = 7;
};
static_assert(std::is_trivially_copyable_v<SharedSettings> &&
              std::is_trivially_destructible_v<SharedSettings>);

// What one process holds, written by it when the parent asks (the
// `processes` debug command): the record it applied and what its own
// searches have put into the tables a new game resets.
struct ProcessReport {
    u32 answer;       // the request this report answers
    u32 game;         // the game number it holds
    u64 generation;   // the publication it holds (the generation word's value)
    u64 rebuilt;      // split nodes it rebuilt from a split point (children)
    u64 stale_below;  // of them, evaluated with a record below other than the parent's
    u32 history;      // history entries other than a new game's
    u32 gain;         // positional gains other than zero
    u32 ref;          // reference-move slots other than empty
    u8 pv_hash;       // the PV Hash flag its searches read
    u8 chess960;      // the UCI_Chess960 flag it holds
    u8 castling[6];   // the castling squares it castles with (CastlingSquares)
    u8 tb_men;        // the most men of its endgame tables (0: none)
    u8 unused;
    u16 tb_tables;    // the endgame tables it found
    u64 tb_hits;      // its table hits in the search in hand (or the last)
};
static_assert(sizeof(ProcessReport) == 64);
static_assert(offsetof(ProcessReport, game) == 4 && offsetof(ProcessReport, generation) == 8);
static_assert(offsetof(ProcessReport, rebuilt) == 16 && offsetof(ProcessReport, stale_below) == 24);
static_assert(offsetof(ProcessReport, history) == 32 && offsetof(ProcessReport, gain) == 36);
static_assert(offsetof(ProcessReport, ref) == 40 && offsetof(ProcessReport, pv_hash) == 44);
static_assert(offsetof(ProcessReport, chess960) == 45 && offsetof(ProcessReport, castling) == 46);
static_assert(offsetof(ProcessReport, tb_men) == 52 && offsetof(ProcessReport, tb_tables) == 54);
static_assert(offsetof(ProcessReport, tb_hits) == 56);

static_assert(sizeof(SharedSettings) < 24576, "the settings record is full");

// The common section at the end of the shared block, 32 KB: the words on
// cache lines of their own, so that the counter that searches add to does not
// share a line with the words the idle children read.
constexpr std::size_t CommonSectionSize = 32768;
constexpr std::size_t SettingsOffset = 8192;
struct CommonSection {
    u64 generation;      // the settings' sequence word: odd while the parent writes
    u32 report_request;  // counted up by the parent for every round of reports
    u32 unused0;
    u8 pad0[48];
    u64 tb_hits;  // table hits of all processes in the current search
    u8 pad1[56];
    ProcessReport reports[64];  // by process index
    u8 pad2[SettingsOffset - 128 - 64 * sizeof(ProcessReport)];
    SharedSettings settings;
    u8 room[CommonSectionSize - SettingsOffset - sizeof(SharedSettings)];
};
static_assert(sizeof(CommonSection) == CommonSectionSize);
static_assert(offsetof(CommonSection, report_request) == 8);
static_assert(offsetof(CommonSection, tb_hits) == 64 && offsetof(CommonSection, reports) == 128);
static_assert(offsetof(CommonSection, settings) == SettingsOffset);
static_assert(std::is_trivially_copyable_v<CommonSection> &&
              std::is_trivially_destructible_v<CommonSection>);

// The record this process holds (the defaults before the first publication).
const SharedSettings& shared_settings();

// The parent: publishes `next` to every process and applies it here at once.
void publish_settings(const SharedSettings& next);
// The parent: publishes the record it holds with the change `edit` makes.
template <class Edit>
void change_settings(Edit edit) {
    SharedSettings next = shared_settings();
    edit(next);
    publish_settings(next);
}

// A child: applies the record when the parent has published one since this
// process last looked. Costs one read of the generation word when nothing
// changed. True when it applied a new record.
bool take_up_settings();
// A child, under a split point's lock before it joins: true when the
// parent has published a record this process does not hold yet.
bool settings_changed();

// A child in its idle loop: writes its report when the parent asks for one.
void answer_report_request();
// The parent, while no search runs: asks every child that has a process for
// its report and writes one line per process, its own first:
//   info string process <p> settings <n> game <g> pvhash <0|1> history <h>
//   gain <g> ref <r> rebuilt <n> stale <s> chess960 <0|1> castling <c>
//   tables <t> men <m> tbhits <h>
// (settings: the number of publications the process holds; history, gain,
// ref: the entries of those tables other than a new game's; rebuilt: the
// split nodes it rebuilt from a split point; stale: of those, the ones
// evaluated with a record below that did not hold the parent's score;
// castling: the six castling squares it castles with, the kings' first, as
// the bytes of one little-endian number; tables, men: the endgame tables it
// found and their most men; tbhits: its own table hits in the search in
// hand, or the last one), or
// "info string process <p> no answer" for a child that did not answer
// within a second (a child that is starting up, held or lost).
void print_process_reports();
