// The king-and-pawn bitbase: the classic positions, the probe for Black's
// pawn on the turned board, and the whole table against a solver written
// from the rules of chess alone.
#include "eval/kpk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support.h"

namespace {

constexpr Square sq(const char* name) {
    return (name[0] - 'a') + 8 * (name[1] - '1');
}

bool won(int turn, Square pawn, Square wk, Square bk) {
    return (KpkBitbase[turn][pawn][wk] >> bk) & 1;
}

TEST(Kpk, ClassicPositions) {
    struct Case {
        const char *pawn, *wk, *bk;
        bool white_to_move_wins, black_to_move_wins;
    };
    const Case cases[] = {
        // The king one square in front of its pawn: whoever has to move loses
        // the opposition.
        {"e4", "e5", "e7", false, true},
        // The king on the sixth rank in front of its pawn always wins.
        {"e5", "e6", "e8", true, true},
        // A rook pawn against a king in its corner never wins.
        {"a5", "b5", "a8", false, false},
        {"h6", "h5", "h8", false, false},
        // The square rule: the pawn runs when the king cannot step into its
        // square.
        {"a4", "h1", "f5", true, false},
        {"a4", "h1", "g5", true, true},
        // The defender takes the opposition and ends in stalemate.
        {"e6", "d6", "e8", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pawn) + " " + c.wk + " " + c.bk);
        EXPECT_EQ(won(White, sq(c.pawn), sq(c.wk), sq(c.bk)), c.white_to_move_wins);
        EXPECT_EQ(won(Black, sq(c.pawn), sq(c.wk), sq(c.bk)), c.black_to_move_wins);
    }
}

// A pawn on a back rank and two men on one square are never wins.
TEST(Kpk, ImpossiblePositionsAreNotWon) {
    for (int turn = White; turn <= Black; ++turn)
        for (Square p = 0; p < 64; ++p)
            for (Square wk = 0; wk < 64; ++wk) {
                const u64 word = KpkBitbase[turn][p][wk];
                if (rank_of(p) == 0 || rank_of(p) == 7 || p == wk) {
                    EXPECT_EQ(word, 0u) << turn << " " << p << " " << wk;
                    continue;
                }
                EXPECT_EQ(word & (bit(p) | bit(wk)), 0u) << turn << " " << p << " " << wk;
            }
}

// Black's pawn is looked up on the board turned by 180 degrees: the mirror
// image of every White position through the board's centre, with the other
// side to move, gives the same answer.
TEST(Kpk, BlackProbeUsesTheTurnedBoard) {
    EXPECT_EQ(kpk_probe<Black>(White, sq("d4"), sq("d5"), sq("d7")),
              won(Black, sq("e5"), sq("e4"), sq("e2")));
    EXPECT_TRUE(kpk_probe<Black>(Black, sq("d4"), sq("d3"), sq("d1")));   // Kd3 Pd4 vs Kd1
    EXPECT_FALSE(kpk_probe<Black>(Black, sq("e5"), sq("e4"), sq("e2")));  // the opposition
    EXPECT_TRUE(kpk_probe<Black>(White, sq("e5"), sq("e4"), sq("e2")));
    for (int turn = White; turn <= Black; ++turn)
        for (Square p = 8; p < 56; ++p)
            for (Square wk = 0; wk < 64; ++wk)
                for (Square bk = 0; bk < 64; ++bk) {
                    ASSERT_EQ(kpk_probe<White>(turn, p, wk, bk),
                              kpk_probe<Black>(turn ^ 1, 63 - p, 63 - wk, 63 - bk));
                }
}

// An independent solver, written from the rules on file and rank numbers: it
// shares no table with the engine. win[n] holds the positions that White
// wins within n plies (a promotion that the Black king can neither take nor
// answer with stalemate counts as the win); each round is a one-ply
// minimax over the previous round's answers, run until nothing changes.
class Oracle {
  public:
    Oracle() : win_(Size, 0), next_(Size, 0) {
        for (int round = 0; round < 200; ++round) {
            for (int i = 0; i < Size; ++i) next_[i] = solve(i);
            if (next_ == win_) {
                rounds_ = round;
                return;
            }
            win_.swap(next_);
        }
        rounds_ = -1;
    }
    // Plies of the longest win, or -1 when the rounds never settled.
    int rounds() const { return rounds_; }
    bool wins(int turn, int p, int wk, int bk) const { return win_[index(turn, p, wk, bk)]; }

    static bool legal(int turn, int p, int wk, int bk) {
        if (p / 8 == 0 || p / 8 == 7 || p == wk || p == bk || wk == bk) return false;
        if (next_to(wk, bk)) return false;
        return turn == Black || !pawn_hits(p, bk);
    }

  private:
    static constexpr int Size = 2 * 64 * 64 * 64;
    static int index(int turn, int p, int wk, int bk) {
        return ((turn * 64 + p) * 64 + wk) * 64 + bk;
    }
    static bool next_to(int a, int b) {
        return a != b && std::abs(a % 8 - b % 8) <= 1 && std::abs(a / 8 - b / 8) <= 1;
    }
    static bool pawn_hits(int p, int s) {
        return s / 8 == p / 8 + 1 && std::abs(s % 8 - p % 8) == 1;
    }
    static bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

    // Does the new piece on q (a queen, or a rook when !diagonals) attack s,
    // with only the White king wk blocking? The Black king blocks nothing:
    // it cannot hide behind itself.
    static bool piece_hits(int q, bool diagonals, int wk, int s) {
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
                if ((df == 0 && dr == 0) || (!diagonals && df != 0 && dr != 0)) continue;
                for (int f = q % 8 + df, r = q / 8 + dr; on_board(f, r); f += df, r += dr) {
                    if (8 * r + f == s) return true;
                    if (8 * r + f == wk) break;
                }
            }
        return false;
    }

    // A promotion on q wins unless the Black king takes the piece or is
    // stalemated.
    static bool promotion_wins(int q, bool queen, int wk, int bk) {
        if (next_to(bk, q) && !next_to(wk, q)) return false;
        if (piece_hits(q, queen, wk, bk)) return true;
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
                const int f = bk % 8 + df, r = bk / 8 + dr;
                if ((df == 0 && dr == 0) || !on_board(f, r)) continue;
                const int t = 8 * r + f;
                if (t == q || (!next_to(wk, t) && !piece_hits(q, queen, wk, t))) return true;
            }
        return false;
    }

    u8 solve(int i) const {
        const int bk = i % 64, wk = i / 64 % 64, p = i / 4096 % 64, turn = i / 262144;
        if (!legal(turn, p, wk, bk)) return 0;
        if (turn == Black) {
            bool moved = false;
            for (int df = -1; df <= 1; ++df)
                for (int dr = -1; dr <= 1; ++dr) {
                    const int f = bk % 8 + df, r = bk / 8 + dr;
                    if ((df == 0 && dr == 0) || !on_board(f, r)) continue;
                    const int t = 8 * r + f;
                    if (next_to(wk, t) || pawn_hits(p, t)) continue;
                    if (t == p) return 0;  // takes the pawn
                    moved = true;
                    if (!win_[index(White, p, wk, t)]) return 0;
                }
            return moved;  // no move: stalemate (the pawn alone never mates)
        }
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
                const int f = wk % 8 + df, r = wk / 8 + dr;
                if ((df == 0 && dr == 0) || !on_board(f, r)) continue;
                const int t = 8 * r + f;
                if (t == p || next_to(bk, t)) continue;
                if (win_[index(Black, p, t, bk)]) return 1;
            }
        const int front = p + 8;
        if (front == wk || front == bk) return 0;
        if (front / 8 == 7)
            return promotion_wins(front, true, wk, bk) || promotion_wins(front, false, wk, bk);
        if (win_[index(Black, front, wk, bk)]) return 1;
        const int two = front + 8;
        return p / 8 == 1 && two != wk && two != bk && win_[index(Black, two, wk, bk)];
    }

    std::vector<u8> win_, next_;
    int rounds_ = 0;
};

TEST(Kpk, AgreesWithAnIndependentSolver) {
    const Oracle oracle;
    ASSERT_GT(oracle.rounds(), 0);
    int legal = 0, wins = 0, differences = 0;
    for (int turn = White; turn <= Black; ++turn)
        for (int p = 0; p < 64; ++p)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk) {
                    if (!Oracle::legal(turn, p, wk, bk)) continue;
                    ++legal;
                    const bool expected = oracle.wins(turn, p, wk, bk);
                    wins += expected;
                    if (won(turn, p, wk, bk) != expected && ++differences <= 10)
                        ADD_FAILURE() << "turn " << turn << " pawn " << p << " wk " << wk << " bk "
                                      << bk << " solver " << expected;
                }
    EXPECT_EQ(differences, 0);
    // Most king-and-pawn positions are won; a solver that found few wins
    // would agree with a broken table only by accident.
    EXPECT_GT(wins, legal / 2);
    EXPECT_LT(wins, legal);
}

}  // namespace
