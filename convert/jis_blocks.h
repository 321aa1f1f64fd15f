// Mode 2's common lines a block of 64 bytes at a time: lines of 7-bit text
// that open and close in ASCII, shorter than CHUNK_LIMIT, ended by CR, LF or
// CR LF, whose only escape sequences are ESC $ B and ESC ( B, in turn, with
// whole codes of 0x21-0x7E between them. Any other line (another escape
// sequence, SO, SI, bytes from 0x80, a space or control among the codes, half
// a code, a line that ends in the two-byte set, NUL, the end-of-file mark, a
// line of CHUNK_LIMIT bytes or more) goes back to the per-line steps, from
// its start, with nothing of it written.
//
// A block is classified into bit masks. The two-byte set is a region: the
// bytes from each ESC $ B up to the next ESC ( B, the toggles' running
// parity. Its codes start at the region's start and every second byte after
// it; they are converted in place by the code grid's arithmetic, and the
// output drops the escape sequences and writes a lone LF or CR as CR LF
// through the shuffle tables of blocks.h, a group of 8 bytes at a time (the
// SSE2 kernel, without a byte shuffle, takes no blocks in this mode).
#ifndef SLATELOAD_CONVERT_JIS_BLOCKS_H
#define SLATELOAD_CONVERT_JIS_BLOCKS_H

#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "records.h"
#include "text_bytes.h"

namespace {
namespace jis_blocks {

using namespace blocks;

// The block and the two bytes behind it (the rest of an escape sequence
// that starts in its last bytes) are read; p lies before the NUL at the
// source buffer's end.
static_assert(BLOCK_BYTES + 2 <= SOURCE_PADDING,
              "a block read before the source buffer's end stays inside its padding");
// The output of a line not yet written is at most its input and a CR or LF,
// and a block's copy behind it.
static_assert(2 * (CHUNK_LIMIT + BLOCK_BYTES) + 2 * BLOCK_BYTES <= RECORD_CAPACITY + PASS_OVERRUN,
              "a line not yet written stays inside the target's buffer");

struct BlockMasks {
    uint64_t high;  // bytes from 0x80
    uint64_t grid;  // 0x21-0x7E: bytes of a code
    uint64_t even;  // even bytes: the first byte of a code of an odd row (row 0 is 0x21)
    uint64_t esc;
    uint64_t kanjiIn;   // ESC $ B starts here
    uint64_t kanjiOut;  // ESC ( B starts here
    uint64_t cr, lf;
    uint64_t lfBehind;  // the byte behind is LF
    uint64_t stops;     // NUL, the end-of-file mark, SO and SI
};

template <class V>
inline BlockMasks Classify(const unsigned char* p) {
    BlockMasks m{};
    for (int at = 0; at < BLOCK_BYTES; at += V::WIDTH) {
        const typename V::Vector v = V::Load(p + at);
        const typename V::Vector next = V::Load(p + at + 1);
        const typename V::Vector third = V::Load(p + at + 2);
        const typename V::Vector esc = V::Equal(v, V::Bytes(ESC));
        const typename V::Vector setB = V::And(esc, V::Equal(third, V::Bytes(0x42)));
        AddFlags<V>(m.high, v, at);
        AddFlags<V>(m.grid, V::InRange(v, 0x21, 0x7E), at);
        AddFlags<V>(m.even, V::Equal(V::And(v, V::Bytes(1)), V::Bytes(0)), at);
        AddFlags<V>(m.esc, esc, at);
        AddFlags<V>(m.kanjiIn, V::And(setB, V::Equal(next, V::Bytes(0x24))), at);
        AddFlags<V>(m.kanjiOut, V::And(setB, V::Equal(next, V::Bytes(0x28))), at);
        AddFlags<V>(m.cr, V::Equal(v, V::Bytes(CR)), at);
        AddFlags<V>(m.lf, V::Equal(v, V::Bytes(LF)), at);
        const typename V::Vector stop = V::Or(V::Or(V::Equal(v, V::Bytes(NUL)), V::Equal(v, V::Bytes(EOF_MARK))),
                                              V::Or(V::Equal(v, V::Bytes(SO)), V::Equal(v, V::Bytes(SI))));
        AddFlags<V>(m.stops, stop, at);
    }
    // The LFs moved down a byte, the block's last byte from the byte behind it.
    m.lfBehind = (m.lf >> 1) | (uint64_t{p[BLOCK_BYTES] == LF} << 63);
    return m;
}

// The block with every code converted in place (JisPairToSjis on each), written to `converted`.
template <class V>
inline void ConvertCodes(const unsigned char* p, uint64_t firsts, uint64_t seconds, uint64_t oddRowSeconds,
                         unsigned char* converted) {
    using Vec = typename V::Vector;
    for (int at = 0; at < BLOCK_BYTES; at += V::WIDTH) {
        const Vec v = V::Load(p + at);
        // s1 = (j1 - 0x21) / 2 + 0x81, + 0x40 past 0x9F.
        Vec lead =
            V::Add8(V::And(V::template ShiftRight16<1>(V::Sub8(v, V::Bytes(0x21))), V::Bytes(0x7F)), V::Bytes(0x81));
        lead = V::Add8(lead, V::AndNot(V::Equal(V::UnsignedMin(lead, V::Bytes(0x9F)), lead), V::Bytes(0x40)));
        // s2 = j2 - 0x21 + 0x40, + 94 in an odd row, + 1 past 0x7E.
        Vec trail = V::Add8(V::Add8(v, V::Bytes(0x1F)), V::And(V::Expand(oddRowSeconds >> at), V::Bytes(94)));
        trail = V::Sub8(trail, V::AndNot(V::Equal(V::UnsignedMin(trail, V::Bytes(0x7E)), trail), V::Bytes(0xFF)));
        const Vec isFirst = V::Expand(firsts >> at), isSecond = V::Expand(seconds >> at);
        V::Store(converted + at, V::Select(isFirst, lead, V::Select(isSecond, trail, v)));
    }
}

// Converts the common lines from p, a line start in ASCII with nothing
// carried and no LF there that pairs a CR the caller took, writing at `out`.
// Stops at the start of the first line it leaves to the steps, at the source
// block's end, or once the target holds `full` bytes, always at a line start
// in ASCII; returns where, with `out` and `afterCr` as they stand there.
template <class V>
const unsigned char* ConvertCommonLines(const unsigned char* p, const unsigned char* end, unsigned char*& outCursor,
                                        const unsigned char* full, int32_t& afterCr) {
    LineStart line{p, outCursor, afterCr};
    unsigned char* out = outCursor;
    // What the last block leaves to this one: the two-byte set in effect at
    // its end (all ones), its last byte the first of a code, a CR, a line end
    // (each in bit 0), and the bytes of an escape sequence behind it (bits 0
    // and 1).
    uint64_t inKanji = 0, firstIsSecond = 0, secondOfOddRow = 0, lastCr = 0, lastLineEnd = 0, escapeRest = 0;
    alignas(64) unsigned char converted[2 * BLOCK_BYTES];
    while (p < end) {
        const BlockMasks m = Classify<V>(p);
        const uint64_t escapes = m.kanjiIn | m.kanjiOut;
        const uint64_t removed = escapes | (escapes << 1) | (escapes << 2) | escapeRest;
        const uint64_t kanji = Between(escapes, inKanji);  // from each ESC $ B up to the next ESC ( B
        const uint64_t kanjiBefore = (kanji << 1) | (inKanji & 1);
        const uint64_t region = kanji & ~removed;
        const uint64_t firsts = PairStarts(region, firstIsSecond);
        const uint64_t seconds = (firsts << 1) | firstIsSecond;
        const uint64_t loneCr = m.cr & ~m.lfBehind;
        const uint64_t lineEnds = m.lf | loneCr;
        // Bytes no common line holds: from 0x80, NUL, the mark, SO, SI, an
        // ESC of another sequence, half a code or a byte among the codes
        // outside 0x21-0x7E, a line end in the two-byte set, an escape
        // sequence that selects the set in effect.
        uint64_t rare = m.high | m.stops | (m.esc & ~escapes) | (seconds & ~region) | (region & ~m.grid) |
                        (kanji & (m.cr | m.lf)) | (m.kanjiIn & kanjiBefore) | (m.kanjiOut & ~kanjiBefore);
        // The bytes at and behind the end count as rare, as the NUL there
        // would: a window of the caller's memory has text behind it.
        if (end - p < BLOCK_BYTES) rare |= ~uint64_t{0} << (end - p);

        const uint64_t loneLf = m.lf & ~((m.cr << 1) | lastCr);

        const unsigned char* text = p;
        if ((firsts | seconds) != 0) {
            ConvertCodes<V>(p, firsts, seconds, ((firsts & m.even) << 1) | secondOfOddRow, converted);
            text = converted;
        }
        // The block's output through the shuffle tables, which drop the
        // escape sequences' bytes, a lone line end coming out as CR LF where
        // it stands; a block with nothing to drop or put in as it stands.
        const uint64_t loneLineEnds = loneCr | loneLf;
        unsigned char* o = out;
        if ((removed | loneLineEnds) == 0) {
            CopyHalf<V>(o, text);
            CopyHalf<V>(o + HALF, text + HALF);
            o += BLOCK_BYTES;
        } else if (INSERT_CRS<V> && (removed | loneCr) == 0 && OneOrTwo(loneLf)) {
            o = InsertCrs<V>(o, text, loneLf);
        } else {
            o = DropEscapes<V>(o, text, removed, loneLineEnds);
        }

        if (ReachLineStart(p, out, lineEnds, lastLineEnd, m.cr | m.lf, m.cr, lastCr, rare, loneLineEnds, 0, removed,
                           full, line))
            break;
        out = o;
        p += BLOCK_BYTES;
        inKanji = kanji >> 63 ? ~uint64_t{0} : 0;
        firstIsSecond = firsts >> 63;
        secondOfOddRow = (firsts & m.even) >> 63;
        lastCr = m.cr >> 63;
        lastLineEnd = lineEnds >> 63;
        escapeRest = (escapes >> 62) | ((escapes >> 63) << 1) | (escapes >> 63);
    }
    outCursor = line.out;
    afterCr = line.afterCr;
    return line.in;
}

}  // namespace jis_blocks
}  // namespace

#endif
