// Offline search for the magic multipliers of the sliding-attack lookups.
// Run once; its output is pasted into board/magic_data.inc. The multipliers of
// squares a1 and b1 are fixed in advance and only verified here.
//
//   g++ -O2 -std=c++20 tools/find_magics.cpp -o find_magics && ./find_magics
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

using u64 = std::uint64_t;

// Walks each of the four directions until the board edge or the first occupied square, which is
// itself included. A rook on a1 with a piece on a3 gets a2, a3 and b1 to h1.
static u64 ray_attacks(int s, u64 occ, bool bishop) {
    static const int bd[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    static const int rd[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    u64 r = 0;
    for (int d = 0; d < 4; ++d) {
        int df = bishop ? bd[d][0] : rd[d][0], dr = bishop ? bd[d][1] : rd[d][1];
        int f = s % 8 + df, k = s / 8 + dr;
        while (f >= 0 && f < 8 && k >= 0 && k < 8) {
            r |= u64(1) << (k * 8 + f);
            if (occ & (u64(1) << (k * 8 + f))) break;
            f += df;
            k += dr;
        }
    }
    return r;
}

// Keeps only squares whose occupancy can change the attacks: a piece on the last square of a ray
// blocks nothing further. A rook standing on an edge still needs that edge, so only the others are
// dropped; on a1, h1 and a8 go and 12 of 14 squares remain.
static u64 mask_of(int s, bool bishop) {
    u64 full = ray_attacks(s, 0, bishop);
    if (bishop) return full & 0x007E7E7E7E7E7E00ULL;
    u64 m = full;
    if (s % 8 != 0) m &= ~0x0101010101010101ULL;
    if (s / 8 != 0) m &= ~0xFFULL;
    if (s % 8 != 7) m &= ~0x8080808080808080ULL;
    if (s / 8 != 7) m &= ~0xFF00000000000000ULL;
    return m;
}

// The generator needs a nonzero state, since zero would stay zero. The fixed seed makes each run
// print the same numbers.
static u64 state = 0x9E3779B97F4A7C15ULL;
static u64 rnd() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
}

// Tries every subset of the mask, 4096 for a rook on a1, and takes the top n bits of the product
// as index. Two subsets may share an index only if their attacks are equal.
static bool works(int s, bool bishop, u64 magic) {
    u64 mask = mask_of(s, bishop);
    int n = std::popcount(mask), shift = 64 - n;
    std::vector<u64> used(size_t(1) << n, 0);
    std::vector<bool> set(size_t(1) << n, false);
    std::vector<int> bits;
    for (u64 m = mask; m; m &= m - 1) bits.push_back(std::countr_zero(m));
    for (u64 i = 0; i < (u64(1) << n); ++i) {
        u64 occ = 0;
        // Bit k of i decides whether the k-th mask square is occupied.
        for (int k = 0; k < n; ++k)
            if (i >> k & 1) occ |= u64(1) << bits[k];
        u64 att = ray_attacks(s, occ, bishop);
        u64 idx = (occ * magic) >> shift;
        if (set[idx] && used[idx] != att) return false;
        set[idx] = true;
        used[idx] = att;
    }
    return true;
}

int main() {
    const u64 fixed_b[2] = {0x48610528020080ULL, 0xC4100212410004ULL};
    const u64 fixed_r[2] = {0x800011400080A6ULL, 0x4000100120004EULL};
    for (int bishop = 1; bishop >= 0; --bishop) {
        std::printf("const u64 %cMagic[64] = {\n", bishop ? 'B' : 'R');
        for (int s = 0; s < 64; ++s) {
            u64 magic;
            if (s < 2) {
                magic = bishop ? fixed_b[s] : fixed_r[s];
                if (!works(s, bishop, magic)) {
                    std::fprintf(stderr, "fixed magic of square %d fails\n", s);
                    return 1;
                }
            } else {
                // ANDing three values leaves about 8 of 64 bits set, as sparse multipliers succeed
                // more often. The bit count on the top byte is a cheap filter that runs first, so
                // the costly full check sees only the survivors.
                do magic = rnd() & rnd() & rnd();
                while (std::popcount((mask_of(s, bishop) * magic) >> 56) < 6 ||
                       !works(s, bishop, magic));
            }
            std::printf("    0x%llXULL,%s", (unsigned long long)magic, s % 4 == 3 ? "\n" : "");
        }
        std::printf("};\n");
    }
}
