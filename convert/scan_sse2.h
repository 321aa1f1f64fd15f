// The SSE2 kernel's scan: sixteen bytes at a time, and the arithmetic of the
// two-byte runs (sjis_to_jis.h, jis_to_sjis.h) on eight pairs at a time, each
// pair a 16-bit lane (first byte low, as it lies in memory).
#ifndef SLATELOAD_CONVERT_SCAN_SSE2_H
#define SLATELOAD_CONVERT_SCAN_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "text_bytes.h"

namespace {

struct Sse2Scan {
    static constexpr int BLOCK = 16;
    static constexpr bool VECTOR_PAIRS = true;
    using Mask = uint32_t;  // one bit per byte, the first byte lowest

    static __m128i Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static __m128i Bytes(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static __m128i Lanes(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static Mask Flags(__m128i v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }

    static void Copy(unsigned char* to, const unsigned char* from) { Store(to, Load(from)); }

    // The bytes that may end a run of text: from 0x80 up, and the controls
    // but TAB. As signed bytes, both lie below SPACE.
    static Mask RunBreaks(const unsigned char* p) {
        const __m128i v = Load(p);
        const __m128i low = _mm_cmplt_epi8(v, Bytes(SPACE));
        return Flags(_mm_andnot_si128(_mm_cmpeq_epi8(v, Bytes(TAB)), low));
    }

    static int First(Mask mask) { return __builtin_ctz(mask); }
    // The bytes before the first flagged one, BLOCK when none is.
    static int Before(Mask mask) { return __builtin_ctz(mask | (1u << BLOCK)); }

    // Bytes outside 0x21-0x7E: where a run of JIS codes ends.
    static Mask JisPairBreaks(const unsigned char* p) {
        const __m128i v = Load(p);
        const __m128i inside = _mm_and_si128(_mm_cmpgt_epi8(v, Bytes(0x20)), _mm_cmplt_epi8(v, Bytes(0x7F)));
        return ~Flags(inside) & 0xFFFFu;
    }

    // PutCode on each lane: row = j1 - 0x21, cell = j2 - 0x21,
    // s1 = row / 2 + 0x81 (+ 0x40 past 0x9F), s2 = 94 (row & 1) + cell + 0x40 (+ 1 past 0x7E).
    static void JisPairsToSjis(const unsigned char* p, unsigned char* out) {
        const __m128i v = Load(p);
        const __m128i row = _mm_sub_epi16(_mm_and_si128(v, Lanes(0xFF)), Lanes(0x21));
        const __m128i cell = _mm_sub_epi16(_mm_srli_epi16(v, 8), Lanes(0x21));
        __m128i lead = _mm_add_epi16(_mm_srli_epi16(row, 1), Lanes(0x81));
        lead = _mm_add_epi16(lead, _mm_and_si128(_mm_cmpgt_epi16(lead, Lanes(0x9F)), Lanes(0x40)));
        const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(row, Lanes(1)), Lanes(1));
        __m128i trail = _mm_add_epi16(_mm_add_epi16(cell, Lanes(0x40)), _mm_and_si128(odd, Lanes(94)));
        trail = _mm_sub_epi16(trail, _mm_cmpgt_epi16(trail, Lanes(0x7E)));
        Store(out, _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
    }

    // The lead bytes 0x81-0x9F and 0xE0-0xFC with bit 5 flipped are the one
    // range 0xA1-0xDC, and the flipped byte less 0xA1 is L of the arithmetic.
    static __m128i FlipLeads(__m128i v) { return _mm_xor_si128(v, Lanes(0x20)); }

    // Pairs that are no lead byte up to 0xEF (flipped: 0xA1-0xCF) with a trail
    // byte of 0x40-0xFC: the bit of the first byte of the first such pair and
    // of every later one may be set. Lead bytes F0-FC take a step of their own.
    static Mask SjisPairBreaks(const unsigned char* p) {
        const __m128i v = FlipLeads(Load(p));
        const __m128i low = Lanes(0x40A1), high = Lanes(0xFCCF);  // first byte low in each lane
        const __m128i inside =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v), _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
        const Mask bytes = Flags(inside);
        return ~(bytes & (bytes >> 1)) & 0x5555u;
    }

    // The arithmetic of sjis_to_jis.h on each lane: L = (s1 ^ 0x20) - 0xA1,
    // t = s2 - 0x40 (- 1 past 0x7E), h = t >= 94, j1 = 2L + 0x21 + h,
    // j2 = t - 94h + 0x21.
    static void SjisPairsToJis(const unsigned char* p, unsigned char* out) {
        const __m128i v = Load(p);
        const __m128i rowPair = _mm_sub_epi16(_mm_and_si128(FlipLeads(v), Lanes(0xFF)), Lanes(0xA1));
        const __m128i s2 = _mm_srli_epi16(v, 8);
        const __m128i t = _mm_add_epi16(_mm_sub_epi16(s2, Lanes(0x40)), _mm_cmpgt_epi16(s2, Lanes(0x7E)));
        const __m128i high = _mm_cmpgt_epi16(t, Lanes(93));  // all ones where h = 1
        const __m128i j1 = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(rowPair, rowPair), Lanes(0x21)), high);
        const __m128i j2 = _mm_sub_epi16(_mm_add_epi16(t, Lanes(0x21)), _mm_and_si128(high, Lanes(94)));
        Store(out, _mm_or_si128(_mm_and_si128(j1, Lanes(0xFF)), _mm_slli_epi16(j2, 8)));
    }
};

}  // namespace

#endif
