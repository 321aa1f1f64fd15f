// The AVX2 kernel's scan: the SSE2 kernel's (scan_sse2.h) on 32 bytes at a
// time, sixteen pairs in the two-byte runs.
#ifndef SLATELOAD_CONVERT_SCAN_AVX2_H
#define SLATELOAD_CONVERT_SCAN_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "text_bytes.h"

namespace {

struct Avx2Scan {
    static constexpr int BLOCK = 32;
    static constexpr bool VECTOR_PAIRS = true;
    using Mask = uint32_t;  // one bit per byte, the first byte lowest

    static __m256i Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static __m256i Bytes(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static __m256i Lanes(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Mask Flags(__m256i v) { return static_cast<Mask>(_mm256_movemask_epi8(v)); }

    static void Copy(unsigned char* to, const unsigned char* from) { Store(to, Load(from)); }

    // The bytes that may end a run of text: from 0x80 up, and the controls
    // but TAB. As signed bytes, both lie below SPACE.
    static Mask RunBreaks(const unsigned char* p) {
        const __m256i v = Load(p);
        const __m256i low = _mm256_cmpgt_epi8(Bytes(SPACE), v);
        return Flags(_mm256_andnot_si256(_mm256_cmpeq_epi8(v, Bytes(TAB)), low));
    }

    static int First(Mask mask) { return __builtin_ctz(mask); }
    static int Before(Mask mask) {
        return __builtin_ctzll(static_cast<uint64_t>(mask) | (uint64_t{1} << BLOCK));
    }

    // Bytes outside 0x21-0x7E: where a run of JIS codes ends.
    static Mask JisPairBreaks(const unsigned char* p) {
        const __m256i v = Load(p);
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi8(v, Bytes(0x20)), _mm256_cmpgt_epi8(Bytes(0x7F), v));
        return ~Flags(inside);
    }

    // PutCode on each lane: row = j1 - 0x21, cell = j2 - 0x21,
    // s1 = row / 2 + 0x81 (+ 0x40 past 0x9F), s2 = 94 (row & 1) + cell + 0x40 (+ 1 past 0x7E).
    static void JisPairsToSjis(const unsigned char* p, unsigned char* out) {
        const __m256i v = Load(p);
        const __m256i row = _mm256_sub_epi16(_mm256_and_si256(v, Lanes(0xFF)), Lanes(0x21));
        const __m256i cell = _mm256_sub_epi16(_mm256_srli_epi16(v, 8), Lanes(0x21));
        __m256i lead = _mm256_add_epi16(_mm256_srli_epi16(row, 1), Lanes(0x81));
        lead = _mm256_add_epi16(lead, _mm256_and_si256(_mm256_cmpgt_epi16(lead, Lanes(0x9F)), Lanes(0x40)));
        const __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(row, Lanes(1)), Lanes(1));
        __m256i trail = _mm256_add_epi16(_mm256_add_epi16(cell, Lanes(0x40)), _mm256_and_si256(odd, Lanes(94)));
        trail = _mm256_sub_epi16(trail, _mm256_cmpgt_epi16(trail, Lanes(0x7E)));
        Store(out, _mm256_or_si256(lead, _mm256_slli_epi16(trail, 8)));
    }

    static __m256i FlipLeads(__m256i v) { return _mm256_xor_si256(v, Lanes(0x20)); }

    static Mask SjisPairBreaks(const unsigned char* p) {
        const __m256i v = FlipLeads(Load(p));
        const __m256i low = Lanes(0x40A1), high = Lanes(0xFCCF);  // lead bytes up to 0xEF, as in Sse2Scan
        const __m256i fromLow = _mm256_cmpeq_epi8(_mm256_max_epu8(v, low), v);
        const __m256i toHigh = _mm256_cmpeq_epi8(_mm256_min_epu8(v, high), v);
        const __m256i inside = _mm256_and_si256(fromLow, toHigh);
        const Mask bytes = Flags(inside);
        return ~(bytes & (bytes >> 1)) & 0x55555555u;
    }

    static void SjisPairsToJis(const unsigned char* p, unsigned char* out) {
        const __m256i v = Load(p);
        const __m256i rowPair = _mm256_sub_epi16(_mm256_and_si256(FlipLeads(v), Lanes(0xFF)), Lanes(0xA1));
        const __m256i s2 = _mm256_srli_epi16(v, 8);
        const __m256i t = _mm256_add_epi16(_mm256_sub_epi16(s2, Lanes(0x40)), _mm256_cmpgt_epi16(s2, Lanes(0x7E)));
        const __m256i high = _mm256_cmpgt_epi16(t, Lanes(93));
        const __m256i j1 = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(rowPair, rowPair), Lanes(0x21)), high);
        const __m256i j2 = _mm256_sub_epi16(_mm256_add_epi16(t, Lanes(0x21)), _mm256_and_si256(high, Lanes(94)));
        Store(out, _mm256_or_si256(_mm256_and_si256(j1, Lanes(0xFF)), _mm256_slli_epi16(j2, 8)));
    }
};

}  // namespace

#endif
