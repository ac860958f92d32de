// Split points inside one test process: the saved node, the free list and
// closing, the parent's split-point search with no child to help (it must
// search exactly what the plain move loop searches), the parent's jump back
// after a cutoff posted into a split point, and a child's join of a record.
#include "parallel/split_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "board/bitboard.h"
#include "parallel/atomics.h"
#include "parallel/split_search.h"
#include "tests/search_driver.h"

namespace {

using search_driver::legal_moves;
using search_driver::reset_game_state;

// Every test starts and ends with free split points, clear masks and this
// process in the parent's single-process role.
class SplitPointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_game_state();
        reset_split_points();
    }
    void TearDown() override {
        reset_split_points();
        process_count = 1;
        process_index = 0;
        is_parent = true;
        split_point_poll_hook = nullptr;
        reset_game_state();
    }
};

void play_text(const char* text) {
    evaluate();
    play_move(text_to_move(text));
}

// Moves the current record up to height h (the records below are not read
// by anything that the tests below check).
void lift_to_height(int h) {
    state_stack[h] = *cur;
    cur = state_stack + h;
}

TEST_F(SplitPointTest, SavedPositionRebuildsTheNodeAtItsHeight) {
    struct Case {
        const char* fen;
        const char* moves[8];  // played from the FEN, null-terminated
        int lift;              // extra height, 0 for none; -1: a long made-up history
    };
    const Case cases[] = {
        // Knights out and back: the key history holds a repetition.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {"g1f3", "g8f6", "f3g1", "f6g8", "e2e4", nullptr},
         0},
        // Black to move, castling rights and an en passant square.
        {"r3k2r/pppq1ppp/2n2n2/3pp3/4P3/2NP1N2/PPP2PPP/R2QKB1R w KQkq - 0 1",
         {"d3d4", "e5e4", "f2f4", nullptr},
         0},
        // A fifty-move counter larger than the history the position came with.
        {"8/5k2/8/3K4/8/8/2R5/8 w - - 87 120", {"c2c3", "f7e7", nullptr}, 0},
        // A counter past 100 (a null-move child is searched without the
        // fifty-move check) with a long history, made up below: at most 100
        // keys are kept and nothing after them is overwritten.
        {"8/5k2/8/3K4/8/8/2R5/8 w - - 0 1", {"c2c3", "f7e7", nullptr}, -1},
        // Near the height limit only the records below it carry killers.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", {"e1d1", nullptr}, 118},
        // Chess960 castling rights (rooks on b1 and g1, the king on f1).
        {"rk2r1b1/pp1ppp1p/6p1/8/8/6P1/PP1PPP1P/1R3KR1 w GBea - 0 1",
         {"b2b3", "b7b6", nullptr},
         0},
    };
    for (const Case& c : cases) {
        reset_game_state();
        ASSERT_TRUE(setup_position(c.fen)) << c.fen;
        for (int i = 0; c.moves[i]; ++i) play_text(c.moves[i]);
        if (c.lift > 0) lift_to_height(c.lift);
        if (c.lift < 0) {
            const u64 key = cur->key;
            key_count = 300;
            for (int i = 0; i < key_count; ++i) key_history[i] = 0x9E3779B97F4A7C15ULL * (i + 1);
            key_history[key_count] = key;
            cur->ply50 = 180;
        }
        const int h = height();
        for (int k = 1; h + k < StackSize; ++k) {
            state_stack[h + k].killer[0] = u16(1000 + k);
            state_stack[h + k].killer[1] = u16(2000 + k);
        }
        hash_date = 777;
        evaluate();
        const PlyState node = *cur;
        // The node's evaluation learns the gain of the move into it from this.
        const i16 below_score = cur[-1].score;
        const Board node_board = board;
        const int n = std::min<int>({cur->ply50, key_count, 99});
        u64 keys[100];
        for (int i = 0; i <= n; ++i) keys[i] = key_history[key_count - i];

        SplitPoint& sp = split_point(5);
        SplitPoint& next = split_point(6);
        std::memset(static_cast<void*>(&next), 0xA5, sizeof(SplitPoint));
        save_position(sp.position);
        bool next_intact = true;
        for (std::size_t i = 0; i < sizeof(SplitPoint); ++i)
            next_intact &= reinterpret_cast<const u8*>(&next)[i] == 0xA5;
        EXPECT_TRUE(next_intact) << "the saved position ran into the next split point, " << c.fen;
        std::memset(static_cast<void*>(&next), 0, sizeof(SplitPoint));
        EXPECT_EQ(sp.position.key_count, key_count) << c.fen;

        // Another process: another position, other killers, another date.
        reset_game_state();
        ASSERT_TRUE(setup_position("k7/8/8/8/8/8/8/7K b - - 3 40"));
        for (int i = 1; i < StackSize; ++i) state_stack[i].killer[0] = state_stack[i].killer[1] = 9;
        hash_date = 5;
        state_stack[h - 1].score = i16(below_score ^ 0x5A5A);
        load_position(sp.position, h);

        const std::string what = c.fen;
        EXPECT_EQ(cur, state_stack + h) << what;
        EXPECT_EQ(std::memcmp(&board, &node_board, sizeof(Board)), 0) << what;
        EXPECT_EQ(cur->key, node.key) << what;
        EXPECT_EQ(cur->pawn_key, node.pawn_key) << what;
        EXPECT_EQ(cur->move, node.move) << what;
        EXPECT_EQ(cur->turn, node.turn) << what;
        EXPECT_EQ(cur->castle_flags, node.castle_flags) << what;
        EXPECT_EQ(cur->ply50, node.ply50) << what;
        EXPECT_EQ(cur->ep_square, node.ep_square) << what;
        EXPECT_EQ(cur->piece, node.piece) << what;
        EXPECT_EQ(cur->capture, node.capture) << what;
        EXPECT_EQ(cur->pst, node.pst) << what;
        EXPECT_EQ(cur->material, node.material) << what;
        EXPECT_EQ(hash_date, 777) << what;
        EXPECT_EQ(state_stack[h - 1].score, below_score) << what;
        ASSERT_EQ(key_count, n) << what;
        for (int i = 0; i <= n; ++i) EXPECT_EQ(key_history[key_count - i], keys[i]) << what << i;
        const int filled = std::min(126 - h, 16);
        for (int k = 1; h + k < StackSize; ++k) {
            const u16 want0 = k <= filled ? u16(1000 + k) : 9;
            const u16 want1 = k <= filled ? u16(2000 + k) : 9;
            EXPECT_EQ(state_stack[h + k].killer[0], want0) << what << " record " << h + k;
            EXPECT_EQ(state_stack[h + k].killer[1], want1) << what << " record " << h + k;
        }
        // The rebuilt node evaluates and sees repetitions as the original.
        evaluate();
        EXPECT_EQ(cur->score, node.score) << what;
        EXPECT_EQ(cur->att[0], node.att[0]) << what;
        EXPECT_EQ(cur->att[1], node.att[1]) << what;
    }
}

TEST_F(SplitPointTest, FreePointsClosingAndStopRequests) {
    EXPECT_EQ(find_free_split_point(), 0);
    shared->active_split_mask = 0x7;
    EXPECT_EQ(find_free_split_point(), 3);
    shared->active_split_mask = ~u64(0) ^ (u64(1) << 63);
    EXPECT_EQ(find_free_split_point(), 63);
    shared->active_split_mask = ~u64(0);
    EXPECT_EQ(find_free_split_point(), -1);
    shared->active_split_mask = 0;

    // Three active points at heights 2, 5 and 9; point 1 has records claimed
    // by children 3 (unfinished), 4 (finished) and the parent (unfinished).
    const int heights[3] = {2, 5, 9};
    for (int i = 0; i < 3; ++i) {
        SplitPoint& sp = split_point(i);
        init_split_point(sp, -10, 10, 12, false, 0, heights[i]);
        EXPECT_EQ(sp.reserved, 1);
        for (int k = 0; k < 3; ++k) add_split_move(sp, 100 + k, 8, 10, 4, 0);
        sp.active = 1;
        sp.reserved = 0;
        atomic_or(shared->active_split_mask, u64(1) << i);
    }
    SplitPoint& sp1 = split_point(1);
    EXPECT_EQ(sp1.move_count, 3);
    EXPECT_EQ(sp1.moves[2].move, 102);
    EXPECT_EQ(sp1.moves[2].status, 0);
    sp1.moves[0].status = StatusClaimed, sp1.moves[0].owner = 3;
    sp1.moves[1].status = StatusClaimed | StatusDone, sp1.moves[1].owner = 4;
    sp1.moves[2].status = StatusClaimed, sp1.moves[2].owner = 0;

    close_split_points_from(5);
    EXPECT_EQ(shared->active_split_mask, u64(1));
    EXPECT_EQ(shared->stop_mask, u64(1) << 3);
    EXPECT_EQ(split_point(0).active, 1);
    EXPECT_EQ(sp1.active, 0);
    EXPECT_EQ(split_point(2).active, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(split_point(i).lock, 0);

    // Each stop request is consumed once.
    EXPECT_TRUE(test_and_reset(shared->stop_mask, 3));
    EXPECT_FALSE(test_and_reset(shared->stop_mask, 3));
    close_split_points_from(0);
    EXPECT_EQ(shared->active_split_mask, u64(0));
    EXPECT_EQ(shared->stop_mask, u64(0));
}

// The parent of several processes with no child to help: every split point
// is searched by the parent alone in its first pass, in the order the plain
// loop would search the moves. Where no split point opens below the split
// node, the whole search is the same, node for node.
TEST_F(SplitPointTest, ParentAloneSearchesLikeThePlainLoop) {
    struct Case {
        const char* fen;
        bool pv;  // a PV search of the root, else a zero-window search
        int depth;
        int beta;  // zero-window searches only
        int moves_handed_over;
    };
    const Case cases[] = {
        // 218 legal moves: the split point fills up at 129 records and the
        // node searches the rest alone.
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", true, 4, 0, 129},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", true, 5, 0, -1},
        // Two legal moves: the split point holds a single record.
        {"7k/8/8/8/8/8/p7/K7 w - - 0 1", false, 10, 1, 1},
        {"7k/8/8/8/8/8/p7/K7 w - - 0 1", false, 10, 50, 1},
    };
    for (const Case& c : cases) {
        int score[2];
        Move best[2];
        u64 nodes[2];
        for (int processes = 1; processes <= 2; ++processes) {
            reset_game_state();
            reset_split_points();
            split_point(0).move_count = 0;
            process_count = processes;
            split_point_poll_hook = processes > 1 ? parent_poll : nullptr;
            ASSERT_TRUE(setup_position(c.fen)) << c.fen;
            hash_date = u16(hash_date + 1);
            node_count = node_checks.last_flush = node_checks.last_poll = 0;
            evaluate();
            const int i = processes - 1;
            if (c.pv)
                score[i] = pv_search<White>(-MATE, MATE, c.depth, 0);
            else
                score[i] = scout_search<White>(c.beta, c.depth, ChildFlags);
            best[i] = Move(cur->best);
            nodes[i] = node_count;
            EXPECT_EQ(cur, state_stack) << c.fen;
            EXPECT_EQ(shared->active_split_mask, u64(0)) << c.fen;
        }
        const std::string what = std::string(c.fen) + " beta " + std::to_string(c.beta);
        EXPECT_EQ(score[1], score[0]) << what;
        EXPECT_EQ(best[1], best[0]) << what;
        EXPECT_EQ(nodes[1], nodes[0]) << what;
        if (c.moves_handed_over > 0)
            EXPECT_EQ(split_point(0).move_count, c.moves_handed_over) << what;
        else
            EXPECT_GT(split_point(0).move_count, 0) << what;
    }
}

// A stand-in for the children, run at the parent's polls: once the root's
// split point is active it posts a beta cutoff for the last free record as
// child 1 would, leaves another record claimed by child 2 unfinished, and
// then lets the parent's own poll react.
int fake_cutoff_record = -1;
void fake_child_cutoff() {
    const u64 active = shared->active_split_mask;
    if (fake_cutoff_record < 0 && active) {
        SplitPoint& sp = split_point(lsb(active));
        if (sp.ply == 0 && sp.move_count - 1 > sp.current + 1) {
            acquire_lock(sp.lock, lock_word(1));
            const int last = sp.move_count - 1;
            sp.moves[last].status = StatusClaimed | StatusDone;
            sp.moves[last].owner = 1;
            sp.moves[last - 1].status = StatusClaimed;
            sp.moves[last - 1].owner = 2;
            sp.alpha = sp.beta;
            sp.best_move = sp.moves[last].move;
            sp.cutoff = 1;
            atomic_or(shared->cutoff_mask, u64(1) << lsb(active));
            fake_cutoff_record = last;
            release_lock(sp.lock);
        }
    }
    parent_poll();
}

TEST_F(SplitPointTest, ParentJumpsBackWhenAChildCutsTheSplitPointOff) {
    const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";
    ASSERT_TRUE(setup_position(fen));
    process_count = 2;
    fake_cutoff_record = -1;
    split_point_poll_hook = fake_child_cutoff;
    hash_date = u16(hash_date + 1);
    evaluate();
    Snapshot snap;
    snap.take();
    // A bound well above the position's value, though not so far that only
    // captures and checks would be tried: without the posted cutoff the node
    // fails low.
    const int beta = cur->score + 150;
    const int v = scout_search<White>(beta, 12, ChildFlags);
    ASSERT_GE(fake_cutoff_record, 0);
    const SplitPoint& sp = split_point(0);
    EXPECT_EQ(v, beta);
    EXPECT_EQ(cur->best, sp.moves[fake_cutoff_record].move);
    snap.expect_restored("after the cutoff jump");
    EXPECT_EQ(shared->active_split_mask, u64(0));
    EXPECT_EQ(sp.lock, 0);
    // Child 2 is told to drop its record; child 1 had finished.
    EXPECT_EQ(shared->stop_mask, u64(1) << 2);
    // The parent stored the bound of a cutoff.
    HashEntry* e = probe_hash(cur->key);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->low, beta);
    EXPECT_EQ(e->move, sp.moves[fake_cutoff_record].move);
}

// Child 1 joins a zero-window split point at height 6 whose second record
// mates at once. The mate is scored from the root, as the parent scores it
// (mated at height 7), so it reaches a bound of MATE - 7 but not MATE - 6.
TEST_F(SplitPointTest, ChildJoinsAndPostsItsResult) {
    const char* fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    const int mate_bound = MATE - 7;
    for (int beta : {mate_bound, mate_bound + 1}) {
        reset_game_state();
        reset_split_points();
        ASSERT_TRUE(setup_position(fen));
        lift_to_height(6);
        hash_date = 42;
        evaluate();
        SplitPoint& sp = split_point(3);
        init_split_point(sp, beta - 1, beta, 10, false, 0, 6);
        add_split_move(sp, text_to_move("h2h3"), 8, 8, 4, 0);
        add_split_move(sp, text_to_move("a1a8"), 8, 8, 2, 2);
        save_position(sp.position);
        sp.moves[0].status = StatusClaimed;  // the parent is at record 0
        sp.active = 1;
        sp.reserved = 0;
        shared->active_split_mask = u64(1) << 3;
        shared->busy_mask = 1;  // the parent searches

        // This process becomes child 1, which starts up with a new game of its
        // own while the parent searches.
        process_index = 1;
        is_parent = false;
        reset_game_state();
        process_count = 2;
        split_point_poll_hook = child_poll;
        child_poll();

        const std::string what = "beta " + std::to_string(beta);
        const SplitMove& rec = sp.moves[1];
        EXPECT_EQ(rec.status, StatusClaimed | StatusDone) << what;
        EXPECT_EQ(rec.owner, 1) << what;
        EXPECT_EQ(sp.joined, 2u) << what;
        EXPECT_EQ(shared->busy_mask, u64(1)) << what;
        EXPECT_EQ(sp.lock, 0) << what;
        EXPECT_EQ(hash_date, 42) << what;
        if (beta <= mate_bound) {
            EXPECT_EQ(sp.cutoff, 1) << what;
            EXPECT_EQ(sp.alpha, beta) << what;
            EXPECT_EQ(sp.best_move, rec.move) << what;
            EXPECT_EQ(shared->cutoff_mask, u64(1) << 3) << what;
        } else {
            EXPECT_EQ(sp.cutoff, 0) << what;
            EXPECT_EQ(sp.alpha, beta - 1) << what;
            EXPECT_EQ(sp.best_move, 0) << what;
            EXPECT_EQ(shared->cutoff_mask, u64(0)) << what;
        }
        process_index = 0;
        is_parent = true;
    }
}

}  // namespace
