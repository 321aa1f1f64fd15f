// Mode 1's common lines a block of 64 bytes at a time: lines of ASCII and
// two-byte characters of the common lead bytes (0x81-0x9F, 0xE0-0xEF) with
// trail bytes 0x40-0xFC, shorter than CHUNK_LIMIT, ended by CR, LF or CR LF.
// Any other line (half-width katakana, 0xA0, 0x80, lead bytes from 0xF0,
// invalid pairs, a lead byte at a line end, NUL, the end-of-file mark, a line
// of CHUNK_LIMIT bytes or more) goes back to the per-line steps, from its
// start, with nothing of it written.
//
// A block is classified into bit masks, one bit per byte, the first byte
// lowest. Where a character starts follows for the whole block from the lead
// bytes alone: after any byte that cannot start a pair a new character
// starts, so in a run of lead-capable bytes the first, third, fifth... are
// lead bytes and the others their trail bytes, as an odd-length run of
// backslashes escapes the byte behind it. The pairs are converted in place
// by the vector form of the code grid's arithmetic, and what the output inserts (KANJI_IN before a pair after ASCII,
// KANJI_OUT before ASCII or a line end after a pair, CR before a lone LF and
// LF behind a lone CR) goes in through the shuffle tables of blocks.h, a
// group of 8 bytes at a time with no branch on the text; kernels without a
// byte shuffle (SSE2) walk one mask of the places where something goes in.
#ifndef SLATELOAD_CONVERT_SJIS_BLOCKS_H
#define SLATELOAD_CONVERT_SJIS_BLOCKS_H

#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "code_grid.h"
#include "records.h"
#include "pair_tables.h"
#include "text_bytes.h"
#include "words.h"

namespace {
namespace sjis_blocks {

using namespace blocks;

// The block at p and the byte behind it (the trail byte of a lead byte at
// its end) are read; p lies before the NUL at the source buffer's end.
static_assert(BLOCK_BYTES + 1 <= SOURCE_PADDING,
              "a block read before the source buffer's end stays inside its padding");
// A walk of the places copies half a block from each, the last one a
// block's last byte.
static_assert(BLOCK_BYTES - 1 + HALF <= SOURCE_PADDING,
              "the walk's half-block copies before the source buffer's end stay inside its padding");
// What one line that is not written yet can take of the target's buffer
// beyond a full block: at most three bytes of output per byte of input (an
// ASCII byte between pairs becomes ESC ( B, itself and ESC $ B), over the
// line and one block more, and a block's copy behind it.
static_assert(3 * (CHUNK_LIMIT + BLOCK_BYTES) + 2 * BLOCK_BYTES <= RECORD_CAPACITY + PASS_OVERRUN,
              "a line not yet written stays inside the target's buffer");

// What goes in before a byte, by the reasons that hold there: bit 0 LF (the
// byte before was a lone CR), bit 1 KANJI_OUT, bit 2 KANJI_IN, bit 3 CR (the
// byte is a lone LF). Only these pairs meet: LF then KANJI_IN, KANJI_OUT then CR.
struct InsertionTable {
    unsigned char bytes[16][4];
    unsigned char length[16];
    constexpr InsertionTable() : bytes(), length() {
        for (int reasons = 0; reasons < 16; ++reasons) {
            const bool meets = (reasons & 6) != 6 && (reasons & 9) != 9 && (reasons & 3) != 3 && (reasons & 12) != 12;
            if (!meets) continue;
            int n = 0;
            if (reasons & 1) bytes[reasons][n++] = LF;
            for (int i = 0; i < 3; ++i) {
                if (reasons & 2) bytes[reasons][n + i] = KANJI_OUT[i];
                if (reasons & 4) bytes[reasons][n + i] = KANJI_IN[i];
            }
            if (reasons & 6) n += 3;
            if (reasons & 8) bytes[reasons][n++] = CR;
            length[reasons] = static_cast<unsigned char>(n);
        }
    }
};
constexpr InsertionTable INSERTIONS;

// The masks of one block.
struct BlockMasks {
    uint64_t high;       // bytes from 0x80
    uint64_t leadable;   // 0x81-0x9F, 0xE0-0xEF: lead bytes of the common pairs
    uint64_t trailable;  // 0x40-0xFC: trail bytes
    uint64_t cr, lf;
    uint64_t lfBehind;  // the byte behind is LF
    uint64_t stops;     // NUL and the end-of-file mark
};

template <class V>
inline BlockMasks Classify(const unsigned char* p) {
    BlockMasks m{};
    for (int at = 0; at < BLOCK_BYTES; at += V::WIDTH) {
        const typename V::Vector v = V::Load(p + at);
        AddFlags<V>(m.high, v, at);
        AddFlags<V>(m.leadable, V::InRange(V::Xor(v, V::Bytes(0x20)), 0xA1, 0xCF), at);  // one range, bit 5 flipped
        AddFlags<V>(m.trailable, V::InRange(v, 0x40, 0xFC), at);
        AddFlags<V>(m.cr, V::Equal(v, V::Bytes(CR)), at);
        AddFlags<V>(m.lf, V::Equal(v, V::Bytes(LF)), at);
        AddFlags<V>(m.stops, V::Or(V::Equal(v, V::Bytes(NUL)), V::Equal(v, V::Bytes(EOF_MARK))), at);
    }
    // The LFs moved down a byte, the block's last byte from the byte behind it.
    m.lfBehind = (m.lf >> 1) | (uint64_t{p[BLOCK_BYTES] == LF} << 63);
    return m;
}

// The block with every pair converted in place, written to `converted`.
template <class V>
inline void ConvertPairs(const unsigned char* p, uint64_t leads, uint64_t trails, unsigned char* converted) {
    using Vec = typename V::Vector;
    for (int at = 0; at < BLOCK_BYTES; at += V::WIDTH) {
        const Vec v = V::Load(p + at);
        const Vec behind = V::Load(p + at + 1);
        // t = T - 0x40 of a trail byte, and whether t >= 94 (all ones).
        const auto split = [](Vec b, Vec& t) {
            const Vec past7E = V::Equal(V::UnsignedMax(b, V::Bytes(0x7F)), b);
            t = V::Add8(V::Sub8(b, V::Bytes(0x40)), past7E);
            return V::Equal(V::UnsignedMax(t, V::Bytes(94)), t);
        };
        Vec t, tBehind;
        const Vec high = split(v, t);
        const Vec highBehind = split(behind, tBehind);
        const Vec rowPair = V::Sub8(V::Xor(v, V::Bytes(0x20)), V::Bytes(0xA1));  // L
        const Vec j1 = V::Sub8(V::Add8(V::Add8(rowPair, rowPair), V::Bytes(0x21)), highBehind);
        const Vec j2 = V::Sub8(V::Add8(t, V::Bytes(0x21)), V::And(high, V::Bytes(94)));
        const Vec isLead = V::Expand(leads >> at), isTrail = V::Expand(trails >> at);
        V::Store(converted + at, V::Select(isLead, j1, V::Select(isTrail, j2, v)));
    }
}

// Converts the common lines from p, a line start with nothing carried and
// no LF there that pairs a CR the caller took, writing at `out`. Stops at
// the start of the first line it leaves to the steps, at the source buffer's
// end, or once the target holds `full` bytes, always at a line start;
// returns where, with `out` and `afterCr` as they stand there.
template <class V>
const unsigned char* ConvertCommonLines(const unsigned char* p, const unsigned char* end, unsigned char*& outCursor,
                                        const unsigned char* full, int32_t& afterCr) {
    // The last line start reached, where a stop goes back to.
    LineStart line{p, outCursor, afterCr};
    unsigned char* out = outCursor;
    // What the last block leaves to this one, each in bit 0: its last byte
    // was a lead byte (this block's first is its trail), a trail byte, a CR,
    // a line end.
    uint64_t firstIsTrail = 0, lastTrail = 0, lastCr = 0, lastLineEnd = 0;
    alignas(64) unsigned char converted[2 * BLOCK_BYTES];
    while (p < end) {
        const BlockMasks m = Classify<V>(p);
        const uint64_t leads = PairStarts(m.leadable, firstIsTrail);
        const uint64_t trails = (leads << 1) | firstIsTrail;
        const uint64_t singles = ~(leads | trails);
        const uint64_t loneCr = m.cr & ~m.lfBehind;
        const uint64_t lineEnds = m.lf | loneCr;
        // Bytes no common line holds: a single byte from 0x80, NUL or the
        // mark, a trail byte outside 0x40-0xFC (a line end among them).
        uint64_t rare = (singles & (m.high | m.stops)) | (trails & ~m.trailable);
        // The bytes at and behind the end count as rare, as the NUL there
        // would: a window of the caller's memory has text behind it.
        if (end - p < BLOCK_BYTES) rare |= ~uint64_t{0} << (end - p);

        const uint64_t trailBefore = (trails << 1) | lastTrail;
        const uint64_t insertOut = singles & trailBefore;
        const uint64_t insertIn = leads & ~trailBefore;
        const uint64_t insertCr = m.lf & ~((m.cr << 1) | lastCr);

        // A block of ASCII alone is copied from where it stands.
        const unsigned char* text = p;
        if ((leads | trails) != 0) {
            ConvertPairs<V>(p, leads, trails, converted);
            text = converted;
        }
        // The block's output. Where a kernel has a byte shuffle, every group
        // of 8 bytes goes through the shuffle tables, a lone line end coming
        // out as CR LF where it stands; elsewhere a walk of the places copies
        // each piece between two of them whole, in one half-block copy (a
        // place that inserts nothing stands in the middle).
        const uint64_t loneLineEnds = loneCr | insertCr;
        unsigned char* o = out;
        if constexpr (V::BYTE_SHUFFLE) {
            if ((insertOut | insertIn | loneLineEnds) == 0) {
                CopyHalf<V>(o, text);
                CopyHalf<V>(o + HALF, text + HALF);
                o += BLOCK_BYTES;
            } else if (INSERT_CRS<V> && (insertOut | insertIn | loneCr) == 0 && OneOrTwo(insertCr)) {
                o = InsertCrs<V>(o, text, insertCr);
            } else {
                const uint64_t opens = ~(((leads | trails) << 1) | lastTrail | firstIsTrail);
                o = InsertEscapes<V>(o, text, insertOut | insertIn, opens, loneLineEnds);
            }
        } else if ((insertOut | insertIn | loneCr) == 0 && OneOrTwo(insertCr)) {
            o = InsertCrs<V>(o, text, insertCr);
        } else {
            // An LF goes in behind each lone CR, as the tables put it: before
            // the byte behind the CR, or at the block's end.
            const uint64_t insertLf = loneCr << 1;
            int from = 0;
            for (uint64_t rest = insertLf | insertOut | insertIn | insertCr | (uint64_t{1} << HALF); rest != 0;
                 rest &= rest - 1) {
                const int at = Lowest(rest);
                CopyHalf<V>(o, text + from);
                o += at - from;
                from = at;
                const unsigned reasons =
                    static_cast<unsigned>(((insertLf >> at) & 1) | (((insertOut >> at) & 1) << 1) |
                                          (((insertIn >> at) & 1) << 2) | (((insertCr >> at) & 1) << 3));
                std::memcpy(o, INSERTIONS.bytes[reasons], 4);
                o += INSERTIONS.length[reasons];
            }
            CopyHalf<V>(o, text + from);
            o += BLOCK_BYTES - from;
            *o = LF;
            o += loneCr >> 63;
        }

        if (ReachLineStart(p, out, lineEnds, lastLineEnd, m.cr | m.lf, m.cr, lastCr, rare, loneLineEnds,
                           insertOut | insertIn, 0, full, line))
            break;
        out = o;
        p += BLOCK_BYTES;
        firstIsTrail = leads >> 63;
        lastTrail = trails >> 63;
        lastCr = m.cr >> 63;
        lastLineEnd = lineEnds >> 63;
    }
    outCursor = line.out;
    afterCr = line.afterCr;
    return line.in;
}

}  // namespace sjis_blocks
}  // namespace

#endif
