// Construction of the geometry tables, the fancy-magic sliding tables and the
// Zobrist keys. The keys come from a fixed generator in a fixed order so that
// every engine process computes the same keys and can share hash tables.
#include "board/geometry.h"

#include <cmath>
#include <cstdlib>

#include "board/castling.h"

// Fills the lookup tables by comparing pairs of squares on file and rank distance, then derives
// further tables from those results. init_geometry runs first: it also fixes the slice offsets,
// draws the keys and installs standard castling. fill_slider_table needs its masks, its offsets
// and Between, and set_slider_pointers needs the offsets. Sliding lookups work only once the table
// is filled and the pointers are set. In tables indexed by side, 0 looks up the board and 1 looks
// down.
Bitboard KnightAtt[64];
Bitboard KingAtt[64];
Bitboard PAtt[2][64];
Bitboard BMask[64];
Bitboard RMask[64];
Bitboard QMask[64];
Bitboard Box5[64];
Bitboard KnightNear[64];
Bitboard Ahead1[2][64];
Bitboard FileAhead[2][64];
Bitboard SpanAdj[2][64];
Bitboard Cone[2][64];
Bitboard Between[64][64];
Bitboard Line[64][64];

const Bitboard FileMask[8] = {FileABits,      FileABits << 1, FileABits << 2, FileABits << 3,
                              FileABits << 4, FileABits << 5, FileABits << 6, FileABits << 7};
const Bitboard RankMask[8] = {Rank1Bits,       Rank1Bits << 8,  Rank1Bits << 16, Rank1Bits << 24,
                              Rank1Bits << 32, Rank1Bits << 40, Rank1Bits << 48, Rank1Bits << 56};
Bitboard FilesEast[8];
Bitboard FilesWest[8];
Bitboard RanksAbove[8];
Bitboard RanksBelow[8];
Bitboard AdjFiles[8];

Bitboard BMagicMask[64];
Bitboard RMagicMask[64];
int BOffset[64];
int ROffset[64];
const Bitboard* BAttPtr[64];
const Bitboard* RAttPtr[64];

// 64 minus the number of squares in the bishop's mask. 58 on a1 leaves 6 index bits, a slice of 64
// entries; the offsets depend on these counts whichever index function is built.
const u8 BShift[64] = {
    58, 59, 59, 59, 59, 59, 59, 58, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 57, 57, 57, 57,
    59, 59, 59, 59, 57, 55, 55, 57, 59, 59, 59, 59, 57, 55, 55, 57, 59, 59, 59, 59, 57, 57,
    57, 57, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 58, 59, 59, 59, 59, 59, 59, 58,
};
const u8 RShift[64] = {
    52, 53, 53, 53, 53, 53, 53, 52, 53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54,
    54, 53, 53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54,
    54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53, 52, 53, 53, 53, 53, 53, 53, 52,
};

#include "board/magic_data.inc"

u32 MvvLva[16][16];
u8 LogTable[16];
u8 FenPiece[256];

u64 ZobristSide;
u64 ZobristEp[8];
u64 ZobristCastle[16];
u64 Zobrist[16][64];
u64 ZobristRookFile[4][8];

namespace {

int sign(int x) {
    return (x > 0) - (x < 0);
}

// The engine's key generator: a 64-bit linear congruential state whose draws
// are the high 32 bits; a key takes the low 16 bits of four draws.
struct KeyGenerator {
    u64 state = 1;
    u64 draw() {
        state = state * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
        return state >> 32;
    }
    // The first draw ends up in the top 16 bits. Each call advances the state four times, so one
    // extra or missing call changes every later key.
    u64 key() {
        u64 k = 0;
        for (int i = 0; i < 4; ++i) k = (k << 16) | (draw() & 0xFFFF);
        return k;
    }
};

// Victims rank pawn, minor, rook, queen, and cheaper attackers score higher, with the king highest
// of all. Pawn takes rook is 5 + 18 = 23, queen takes rook 1 + 18 = 19. The largest value, 30,
// still fits the six-bit class. Victim codes 0 and 1 score 0, which lets a move to an empty square
// use the same table.
void init_mvv_lva() {
    static const int A[16] = {0, 0, 5, 5, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 6, 6};
    static const int B[16] = {0, 0, 9, 9, 7, 7, 5, 5, 5, 5, 3, 3, 1, 1, 11, 11};
    for (int a = 0; a < 16; ++a)
        for (int v = 0; v < 16; ++v) {
            int value = 0;
            if (v < 2)
                value = 0;
            else if (v < 4)
                value = A[a];
            else if (v < 6)
                value = B[a] + 6;
            else if (v < 10)
                value = B[a] + 7;
            else if (v < 12)
                value = A[a] + 18;
            else
                value = A[a] + 24;
            MvvLva[a][v] = score_bits(value << 10);
        }
}

void init_keys() {
    KeyGenerator gen;
    ZobristSide = gen.key();
    for (u64& k : ZobristEp) k = gen.key();
    for (u64& k : ZobristCastle) k = gen.key();
    // Code 0 is skipped, so Zobrist[0] stays zero.
    for (int code = 1; code < 16; ++code)
        for (int s = 0; s < 64; ++s) Zobrist[code][s] = gen.key();
    // The files of the castling rooks (Chess960), drawn after every standard
    // key so that those stay as they are. A rook on its standard file adds
    // nothing: standard chess keeps its keys.
    for (int right = 0; right < 4; ++right)
        for (int file = 0; file < 8; ++file) {
            // Drawn even when the result is dropped, so the keys after it do not depend on which
            // file is standard.
            const u64 k = gen.key();
            ZobristRookFile[right][file] = file == (right < 2 ? FileH : FileA) ? 0 : k;
        }
}

}  // namespace

void init_geometry() {
    for (int s = 0; s < 64; ++s) {
        KnightAtt[s] = KingAtt[s] = Box5[s] = BMask[s] = RMask[s] = 0;
        PAtt[0][s] = PAtt[1][s] = SpanAdj[0][s] = SpanAdj[1][s] = 0;
        FileAhead[0][s] = FileAhead[1][s] = Cone[0][s] = Cone[1][s] = 0;
        Ahead1[0][s] = s < 56 ? bit(s + 8) : 0;
        Ahead1[1][s] = s >= 8 ? bit(s - 8) : 0;
        for (int t = 0; t < 64; ++t) {
            Between[s][t] = Line[s][t] = 0;
            if (s == t) continue;
            const int df = file_distance(s, t), dr = rank_distance(s, t), dmax = distance(s, t);
            if (dmax <= 2) Box5[s] |= bit(t);
            if (dmax <= 1) KingAtt[s] |= bit(t);
            // A sum of 3 within distance 2 leaves only the 1 + 2 jumps; the distance test rules
            // out 3 + 0.
            if (dmax <= 2 && df + dr == 3) KnightAtt[s] |= bit(t);
            if (df == 1) {
                // The spans include the square's own rank, the pawn attacks do not: from e4,
                // SpanAdj[0] starts at d4 and f4, PAtt[0] is d5 and f5.
                if (rank_of(t) >= rank_of(s)) SpanAdj[0][s] |= bit(t);
                if (rank_of(t) == rank_of(s) + 1) PAtt[0][s] |= bit(t);
                if (rank_of(t) <= rank_of(s)) SpanAdj[1][s] |= bit(t);
                if (rank_of(t) == rank_of(s) - 1) PAtt[1][s] |= bit(t);
            }
            if (df == 0) FileAhead[rank_of(t) > rank_of(s) ? 0 : 1][s] |= bit(t);
            if (df == 0 || dr == 0) RMask[s] |= bit(t);
            if (df == dr) BMask[s] |= bit(t);
            // The cone widens by one file on each side per rank: from e4 it holds d5-f5, c6-g6,
            // b7-h7 and a8-h8.
            if (rank_of(t) > rank_of(s) && df <= rank_of(t) - rank_of(s)) Cone[0][s] |= bit(t);
            if (rank_of(t) < rank_of(s) && df <= rank_of(s) - rank_of(t)) Cone[1][s] |= bit(t);
        }
        QMask[s] = BMask[s] | RMask[s];
        // Border squares are left out because a piece there has nothing behind it to hide; keeping
        // them would only enlarge the slice.
        BMagicMask[s] = BMask[s] & 0x007E7E7E7E7E7E00ULL;
        Bitboard r = RMask[s];
        // An edge is removed only when the rook is not standing on it, or its own line would be
        // lost. From a1 this leaves a2-a7 and b1-g1, the 12 squares that RShift[0] = 52 expects.
        if (file_of(s) != 0) r &= ~FileMask[0];
        if (rank_of(s) != 0) r &= ~RankMask[0];
        if (file_of(s) != 7) r &= ~FileMask[7];
        if (rank_of(s) != 7) r &= ~RankMask[7];
        RMagicMask[s] = r;
    }
    // A separate pass, since it needs KnightAtt complete for both squares. The result includes s
    // itself.
    for (int s = 0; s < 64; ++s) {
        KnightNear[s] = 0;
        for (int t = 0; t < 64; ++t)
            if (KnightAtt[s] & KnightAtt[t]) KnightNear[s] |= bit(t);
    }
    for (int i = 0; i < 8; ++i) {
        FilesEast[i] = FilesWest[i] = RanksAbove[i] = RanksBelow[i] = 0;
        for (int j = 0; j < 8; ++j) {
            if (j > i) FilesEast[i] |= FileMask[j], RanksAbove[i] |= RankMask[j];
            if (j < i) FilesWest[i] |= FileMask[j], RanksBelow[i] |= RankMask[j];
        }
        AdjFiles[i] = (i > 0 ? FileMask[i - 1] : 0) | (i < 7 ? FileMask[i + 1] : 0);
    }
    for (int s = 0; s < 64; ++s)
        for (Bitboard q = QMask[s]; q;) {
            int t = pop_lsb(q);
            // One king step from s towards t. From a1 to d4 it is 9, so Between collects b2 and
            // c3. Adjacent squares and pairs off a common line keep an empty set.
            int step = sign(rank_of(t) - rank_of(s)) * 8 + sign(file_of(t) - file_of(s));
            for (int x = s + step; x != t; x += step) Between[s][t] |= bit(x);
            // The two masks meet only on the shared line, which runs from edge to edge without s
            // and t: a1 and d4 give b2, c3, e5, f6, g7 and h8. Leaving out the ends lets a king in
            // check still capture an adjacent slider.
            if (BMask[s] & bit(t)) Line[s][t] = BMask[s] & BMask[t];
            if (RMask[s] & bit(t)) Line[s][t] = RMask[s] & RMask[t];
        }
    int offset = 0;
    for (int s = 0; s < 64; ++s) BOffset[s] = offset, offset += 1 << (64 - BShift[s]);
    // The offset carries on from the bishops, so the rook slices start at BishopEntries.
    for (int s = 0; s < 64; ++s) ROffset[s] = offset, offset += 1 << (64 - RShift[s]);

    init_mvv_lva();
    // A FEN bishop reads as the light-square code; the reader moves it to
    // the dark code on a dark square.
    for (int c = 0; c < 256; ++c) FenPiece[c] = 0;
    for (int code = WhitePawn; code <= BlackKing; ++code)
        if (code != WhiteDarkBishop && code != BlackDarkBishop)
            FenPiece[u8(piece_letter(code))] = u8(code);
    // Must come before set_castling, which folds these keys into castle_key.
    init_keys();
    // Standard chess until a position says otherwise.
    set_castling(StandardCastlingSquares);
    // Truncated to whole numbers: entry 0 is 0, entry 1 is 6 and entry 15 is 27.
    for (int n = 0; n < 16; ++n) LogTable[n] = u8(10.0 * std::log(n + 1.01));
}

// Walks every subset of each mask as an occupancy and stores the squares the slider then reaches.
void fill_slider_table(Bitboard* table) {
    for (int s = 0; s < 64; ++s)
        for (int bishop = 1; bishop >= 0; --bishop) {
            Bitboard mask = bishop ? BMagicMask[s] : RMagicMask[s];
            Bitboard rays = bishop ? BMask[s] : RMask[s];
            int base = bishop ? BOffset[s] : ROffset[s];
            // Twelve is the largest mask, a rook's in a corner.
            int squares[12], n = 0;
            for (Bitboard m = mask; m;) squares[n++] = pop_lsb(m);
            for (u32 i = 0; i < (1u << n); ++i) {
                Bitboard subset = 0;
                for (int k = 0; k < n; ++k)
                    if (i >> k & 1) subset |= bit(squares[k]);
                Bitboard attacks = 0;
                for (Bitboard r = rays; r;) {
                    int t = pop_lsb(r);
                    // A square is reached when no blocker lies before it, so the first blocker
                    // itself counts as attacked, whatever its colour. For a rook on a1 with a3
                    // occupied, a3 is in and a4 is out.
                    if (!(Between[s][t] & subset)) attacks |= bit(t) | Between[s][t];
                }
                // Stored through the same index functions the lookups use. Bit extraction and
                // magics order a slice differently, so processes sharing a table must be built
                // with the same one.
                table[base + (bishop ? bishop_index(s, subset) : rook_index(s, subset))] = attacks;
            }
        }
}

// The pointers refer to the caller's memory, which must stay mapped while attacks are looked up.
void set_slider_pointers(const Bitboard* table) {
    for (int s = 0; s < 64; ++s) {
        BAttPtr[s] = table + BOffset[s];
        RAttPtr[s] = table + ROffset[s];
    }
}
