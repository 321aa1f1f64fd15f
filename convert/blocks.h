// What the common-line blocks of both modes share (sjis_blocks.h,
// jis_blocks.h): 64 bytes classified into bit masks, one bit per byte, the
// first byte lowest, the bit arithmetic over them, and the shuffle tables
// that write a block's output without a walk.
#ifndef SLATELOAD_CONVERT_BLOCKS_H
#define SLATELOAD_CONVERT_BLOCKS_H

#include <cstdint>

#include "group_tables.h"
#include "records.h"
#include "text_bytes.h"

namespace {
namespace blocks {

constexpr int BLOCK_BYTES = 64;
constexpr int HALF = BLOCK_BYTES / 2;
constexpr int GROUP = 8;  // the bytes of one shuffle: one row of controls for them, or one for each half of 4
static_assert(GROUP == GROUP_BYTES, "the group rows of group_tables.h are for these groups");

inline int Lowest(uint64_t bits) { return __builtin_ctzll(bits); }
inline int Highest(uint64_t bits) { return 63 - __builtin_clzll(bits); }
inline uint64_t Below(int at) { return (uint64_t{1} << at) - 1; }  // at 0 to 63

// The bits set in a mask, and in a group's mask of 8. An x86 kernel built
// without popcnt (SSE2 and SSSE3 CPUs need not have it) would call the
// compiler's library for the builtin, once a group, so it counts inline:
// a group's bits from a table, a block's by adding bit fields.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
inline int Count(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}
struct GroupCountTable {
    unsigned char count[256];
    constexpr GroupCountTable() : count() {
        for (int bits = 1; bits < 256; ++bits) count[bits] = static_cast<unsigned char>(count[bits >> 1] + (bits & 1));
    }
};
constexpr GroupCountTable GROUP_COUNTS;
inline int CountInGroup(unsigned bits) { return GROUP_COUNTS.count[bits]; }
#else
inline int Count(uint64_t bits) { return __builtin_popcountll(bits); }
inline int CountInGroup(unsigned bits) { return __builtin_popcount(bits); }
#endif

// Copies half a block: a block with nothing to put in or drop goes out so,
// and the walk copies each piece between two of its places whole (a place
// that does nothing stands in the middle of the block).
template <class V>
inline void CopyHalf(unsigned char* to, const unsigned char* from) {
    for (int at = 0; at < HALF; at += V::WIDTH) V::Store(to + at, V::Load(from + at));
}

// Adds a vector's flags (all ones where true) to a block's mask, at the
// vector's place `at` in the block: the masks of a block are built so.
template <class V>
inline void AddFlags(uint64_t& mask, typename V::Vector flags, int at) {
    mask |= V::Bits(flags) << at;
}

// Where a block loop goes back to when it stops: the last line start it
// reached, and the output and afterCr there.
struct LineStart {
    const unsigned char* in;
    unsigned char* out;
    int32_t afterCr;
};

// The line-resume tail of both modes' block loops, for the block at p whose
// output begins at `out`: moves `line` to the last line start the block
// reaches before its first rare byte (a line may start at that byte), or to
// none while a line of CHUNK_LIMIT bytes or more runs, and returns whether
// the loop stops at this block (a rare byte, a long line, or the target
// holding `full` bytes). The output before the line start at `at` is `at`
// bytes, one more for each bit of `plusOne` before it, three more for each of
// `plusThree` and one less for each of `minusOne`.
inline bool ReachLineStart(const unsigned char* p, unsigned char* out, uint64_t lineEnds, uint64_t lastLineEnd,
                           uint64_t breaks, uint64_t cr, uint64_t lastCr, uint64_t rare, uint64_t plusOne,
                           uint64_t plusThree, uint64_t minusOne, const unsigned char* full, LineStart& line) {
    const uint64_t starts = (lineEnds << 1) | lastLineEnd;
    const int firstBreak = breaks != 0 ? Lowest(breaks) : BLOCK_BYTES;
    const bool longLine = p + firstBreak - line.in >= CHUNK_LIMIT;
    uint64_t reached = starts;
    if (rare != 0) reached &= (uint64_t{2} << Lowest(rare)) - 1;  // all ones past bit 62
    if (longLine) reached = 0;                                    // no line starts before the long one ends
    if (reached != 0) {
        const int at = Highest(reached);
        const uint64_t before = Below(at);
        line.in = p + at;
        line.out = out + at + Count(plusOne & before) + 3 * Count(plusThree & before) - Count(minusOne & before);
        line.afterCr = at == 0 ? static_cast<int32_t>(lastCr) : static_cast<int32_t>((cr >> (at - 1)) & 1);
    }
    return rare != 0 || longLine || line.out >= full;
}

// The first bytes of the pairs in `runs`, given whether the block's first
// byte is the second of a pair that began in the last block: in each run a
// pair starts at the run's start and every second byte after it, as an
// odd-length run of backslashes escapes the byte behind it.
inline uint64_t PairStarts(uint64_t runs, uint64_t firstIsSecond) {
    constexpr uint64_t EVEN = 0x5555555555555555u;
    const uint64_t own = runs & ~firstIsSecond;
    const uint64_t starts = own & ~(own << 1);
    const uint64_t evenRuns = own & ~(own + (starts & EVEN));
    const uint64_t oddRuns = own & ~(own + (starts & ~EVEN));
    return (evenRuns & EVEN) | (oddRuns & ~EVEN);
}

// Each bit set from a set bit of `toggles` up to the next one: the bytes
// between an opening and a closing place, with `carry` (0 or all ones) the
// state the block opens in.
inline uint64_t Between(uint64_t toggles, uint64_t carry) {
    uint64_t x = toggles;
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x ^ carry;
}

// Where InsertCrs beats the shuffle tables: with 32-byte copies (AVX2), or
// where the kernel has no byte shuffle and would walk. At 16 bytes its eight
// stores measured slower than the shuffles.
template <class V>
constexpr bool INSERT_CRS = V::WIDTH >= 32 || !V::BYTE_SHUFFLE;

// Whether `lfs` holds one or two bits: a block whose only places are one or
// two lone LFs (text with LF line ends) takes InsertCrs.
inline bool OneOrTwo(uint64_t lfs) {
    const uint64_t rest = lfs & (lfs - 1);
    return lfs != 0 && (rest & (rest - 1)) == 0;
}

// Writes the block `text` with a CR before each of its one or two lone LFs
// (`lfs`, OneOrTwo), in half-block copies and no shuffle: the block as it
// stands, its second half where it goes behind the CRs before it, then the
// half block from each LF on, each over the last, and the CRs. With one LF
// the second copy stands past the output, which what follows overwrites.
// Returns the end of the output.
template <class V>
inline unsigned char* InsertCrs(unsigned char* out, const unsigned char* text, uint64_t lfs) {
    const int first = Lowest(lfs);
    const uint64_t rest = lfs & (lfs - 1);
    const int second = rest != 0 ? Lowest(rest) : BLOCK_BYTES;
    CopyHalf<V>(out, text);
    CopyHalf<V>(out + HALF + Count(lfs & Below(HALF)), text + HALF);
    CopyHalf<V>(out + first + 1, text + first);
    CopyHalf<V>(out + second + 2, text + second);
    out[first] = CR;
    out[second + 1] = CR;
    return out + BLOCK_BYTES + 1 + (rest != 0);
}

// Whether a block with lone line ends takes the group rows of
// group_tables.h: where one shuffle does 32 bytes (AVX2). At 16 bytes a
// group row is two shuffles, as the two half rows are, and measured slower.
template <class V>
constexpr bool LINE_END_ROWS = V::WIDTH >= 32;

// The group loops below unrolled by half: unrolled whole, the groups' masks
// and the output cursor spilled to the stack, and measured slower.
constexpr int UNROLL_GROUPS = 4;

// Mode 1's output, a group of 8 bytes at a time, in two halves of 4 (where
// LINE_END_ROWS, only a group with three lone line ends or more: the others
// take a whole-group row of group_tables.h). What goes into a half's output depends on two masks of its bytes: where an
// escape sequence goes in before a byte, and which bytes are lone line ends
// (an LF with no CR before it, a CR with no LF behind it), each of which
// comes out as CR LF. Those 8 bits, and whether the half's first sequence
// is KANJI_IN (bit 8), pick a row of byte-shuffle controls (pshufb,
// vqtbl1q) and its length:
//
//   output = for each byte b of the half: [ESC x B if escape] (CR LF if lone line end, else b)
//   length = 4 + 3 * popcount(escapes) + popcount(lone line ends), at most 15
//
// Within a half the sequences alternate (KANJI_IN opens a run of pairs, and
// the next single byte closes it with KANJI_OUT), so the first one's kind
// names them all. A sequence before a line end is KANJI_OUT, which goes in
// before the CR. The rows draw from the group's bytes (0-3 the half's, with
// the half's bytes moved to the front) and from INSERTED_BYTES (8-13).
constexpr int FROM_DOLLAR = 9, FROM_PARENTHESIS = 10;  // and FROM_ESC, FROM_B, FROM_CR, FROM_LF (group_tables.h)
alignas(8) constexpr unsigned char INSERTED_BYTES[8] = {ESC, KANJI_IN[1], KANJI_OUT[1], KANJI_IN[2], CR, LF, 0, 0};

struct alignas(16) EscapeInsertTable {
    unsigned char control[512][16];
    unsigned char length[512];
    constexpr EscapeInsertTable() : control(), length() {
        for (int row = 0; row < 512; ++row) {
            // A half holds at most 3 sequences, and 2 line ends beside 3:
            // the masks of text give no longer row.
            int longest = GROUP / 2;
            for (int at = 0; at < GROUP / 2; ++at) longest += 3 * ((row >> at) & 1) + ((row >> (4 + at)) & 1);
            if (longest > 16) continue;
            bool in = (row & 256) != 0;
            int n = 0;
            for (int at = 0; at < GROUP / 2; ++at) {
                if ((row >> at) & 1) {
                    control[row][n++] = FROM_ESC;
                    control[row][n++] = in ? FROM_DOLLAR : FROM_PARENTHESIS;
                    control[row][n++] = FROM_B;
                    in = !in;
                }
                if ((row >> (4 + at)) & 1) {
                    control[row][n++] = FROM_CR;
                    control[row][n++] = FROM_LF;
                } else {
                    control[row][n++] = static_cast<unsigned char>(at);
                }
            }
            length[row] = static_cast<unsigned char>(n);
        }
    }
};
constexpr EscapeInsertTable ESCAPE_INSERTS;
static_assert(sizeof ESCAPE_INSERTS.control[0] >= 15, "a half's output: 4 bytes, 3 sequences and 2 line ends at most");

// The same for a whole group where no byte is a lone line end (text with CR
// LF line ends): a row for each mask of its 8 bytes, 32 controls long (26 at
// most: 8 bytes and 6 sequences), drawn from the group's bytes (0-7) and
// from ESCAPE_ORDERS (8-13, CR and LF for the group rows of lone line
// ends, group_tables.h), whose second and third bytes are the middle
// bytes of the group's first and second sequence: KANJI_IN's first where
// the group's first sequence opens the set.
alignas(8) constexpr unsigned char ESCAPE_ORDERS[2][8] = {
    {ESC, KANJI_OUT[1], KANJI_IN[1], KANJI_IN[2], CR, LF, 0, 0},
    {ESC, KANJI_IN[1], KANJI_OUT[1], KANJI_IN[2], CR, LF, 0, 0},
};
struct alignas(32) GroupEscapeTable {
    unsigned char control[256][32];
    constexpr GroupEscapeTable() : control() {
        for (int row = 0; row < 256; ++row) {
            bool first = true;
            int n = 0;
            for (int at = 0; at < GROUP; ++at) {
                if ((row >> at) & 1) {
                    control[row][n++] = FROM_ESC;
                    control[row][n++] = first ? FROM_FIRST : FROM_SECOND;
                    control[row][n++] = FROM_B;
                    first = !first;
                }
                control[row][n++] = static_cast<unsigned char>(at);
            }
        }
    }
};
constexpr GroupEscapeTable GROUP_ESCAPES;

// Writes mode 1's output of the block `text`: an escape sequence before each
// byte of `escapes`, KANJI_IN where the byte before is no part of a pair
// (`opens`), and CR LF for each byte of `loneLineEnds`. Each half group's
// row is stored whole, 16 bytes, and what follows overwrites what lies
// past its length. Returns the end of the output.
template <class V>
inline unsigned char* InsertEscapes(unsigned char* out, const unsigned char* text, uint64_t escapes, uint64_t opens,
                                    uint64_t loneLineEnds) {
    unsigned char* o = out;
    // The masks are consumed a group at a time, so that each group's bits
    // come from a register and the output cursor stays in one.
    if (loneLineEnds == 0) {
#pragma GCC unroll UNROLL_GROUPS
        for (int at = 0; at < BLOCK_BYTES; at += GROUP) {
            const unsigned e = static_cast<unsigned>(escapes) & 0xFF;
            V::Shuffle32(o, text + at, ESCAPE_ORDERS[opens & 1], GROUP_ESCAPES.control[e]);
            o += GROUP + 3 * CountInGroup(e);
            escapes >>= GROUP;
            opens >>= GROUP;
        }
        return o;
    }
#pragma GCC unroll UNROLL_GROUPS
    for (int at = 0; at < BLOCK_BYTES; at += GROUP) {
        const unsigned e = static_cast<unsigned>(escapes) & 0xFF;
        const unsigned l = static_cast<unsigned>(loneLineEnds) & 0xFF;
        const unsigned in = static_cast<unsigned>(opens);
        escapes >>= GROUP;
        loneLineEnds >>= GROUP;
        opens >>= GROUP;
        if constexpr (LINE_END_ROWS<V>) {
            const unsigned pattern = LINE_END_PATTERN_TABLE.pattern[l];
            if (__builtin_expect(pattern != MANY_LINE_ENDS, 1)) {
                V::Shuffle32(o, text + at, ESCAPE_ORDERS[in & 1], LINE_END_ESCAPES.control[pattern][e]);
                o += GROUP + 3 * CountInGroup(e) + CountInGroup(l);
                continue;
            }
        }
        const unsigned first = (e & 15) | (l & 15) << 4 | (in & 1) << 8;
        const unsigned second = (e >> 4) | (l >> 4) << 4 | ((in >> 4) & 1) << 8;
        unsigned char* const middle = o + ESCAPE_INSERTS.length[first];
        V::ShuffleHalves(o, middle, text + at, INSERTED_BYTES, ESCAPE_INSERTS.control[first],
                         ESCAPE_INSERTS.control[second]);
        o = middle + ESCAPE_INSERTS.length[second];
    }
    return o;
}

// Mode 2's output, the other way round: the bytes of the escape sequences
// are dropped. A group's mask of dropped bytes picks a row that packs the
// others to the front; where a byte of the block is a lone line end, each
// group with at most two of them takes a row of group_tables.h instead
// (where LINE_END_ROWS),
// which draws the CR LF from INSERTED_BYTES, and a group with more takes a
// row for each half, picked by its masks of dropped bytes and of lone line
// ends:
//
//   output = for each byte b: nothing if dropped, (CR LF if lone line end, else b)
//   length = 8 - popcount(dropped) for a group with no lone line end, 4 - popcount(dropped) + popcount(lone line
//            ends) for a half
struct alignas(16) GroupDropTable {
    unsigned char control[256][16];
    constexpr GroupDropTable() : control() {
        for (int row = 0; row < 256; ++row) {
            int n = 0;
            for (int at = 0; at < GROUP; ++at) {
                if (((row >> at) & 1) == 0) control[row][n++] = static_cast<unsigned char>(at);
            }
        }
    }
};
constexpr GroupDropTable GROUP_DROPS;

struct alignas(16) DropTable {
    unsigned char control[256][16];
    unsigned char length[256];
    constexpr DropTable() : control(), length() {
        for (int row = 0; row < 256; ++row) {
            int n = 0;
            for (int at = 0; at < GROUP / 2; ++at) {
                if ((row >> at) & 1) continue;
                if ((row >> (4 + at)) & 1) {
                    control[row][n++] = FROM_CR;
                    control[row][n++] = FROM_LF;
                } else {
                    control[row][n++] = static_cast<unsigned char>(at);
                }
            }
            length[row] = static_cast<unsigned char>(n);
        }
    }
};
constexpr DropTable DROPS;

// Writes mode 2's output of the block `text`: its bytes but those of
// `dropped`, and CR LF for each byte of `loneLineEnds` (never a dropped
// one). Returns the end of the output.
template <class V>
inline unsigned char* DropEscapes(unsigned char* out, const unsigned char* text, uint64_t dropped,
                                  uint64_t loneLineEnds) {
    unsigned char* o = out;
    if (loneLineEnds == 0) {
#pragma GCC unroll UNROLL_GROUPS
        for (int at = 0; at < BLOCK_BYTES; at += GROUP) {
            const unsigned d = static_cast<unsigned>(dropped) & 0xFF;
            V::Shuffle16(o, text + at, GROUP_DROPS.control[d]);
            o += GROUP - CountInGroup(d);
            dropped >>= GROUP;
        }
        return o;
    }
#pragma GCC unroll UNROLL_GROUPS
    for (int at = 0; at < BLOCK_BYTES; at += GROUP) {
        const unsigned d = static_cast<unsigned>(dropped) & 0xFF;
        const unsigned l = static_cast<unsigned>(loneLineEnds) & 0xFF;
        dropped >>= GROUP;
        loneLineEnds >>= GROUP;
        if constexpr (LINE_END_ROWS<V>) {
            const unsigned pattern = LINE_END_PATTERN_TABLE.pattern[l];
            if (__builtin_expect(pattern != MANY_LINE_ENDS, 1)) {
                V::Shuffle16Extra(o, text + at, INSERTED_BYTES, LINE_END_DROPS.control[pattern][d]);
                o += GROUP - CountInGroup(d) + CountInGroup(l);
                continue;
            }
        }
        const unsigned first = (d & 15) | (l & 15) << 4;
        const unsigned second = (d >> 4) | (l >> 4) << 4;
        unsigned char* const middle = o + DROPS.length[first];
        V::ShuffleHalves(o, middle, text + at, INSERTED_BYTES, DROPS.control[first], DROPS.control[second]);
        o = middle + DROPS.length[second];
    }
    return o;
}

}  // namespace blocks
}  // namespace

#endif
