// Vector traits for SSSE3: those of SSE2 (vector_sse2.h) with the byte
// shuffle pshufb, which lets the blocks insert and drop escapes through the
// shuffle tables (blocks.h) as AVX2 and NEON do, 16 bytes at a time.
#ifndef SLATELOAD_CONVERT_VECTOR_SSSE3_H
#define SLATELOAD_CONVERT_VECTOR_SSSE3_H

#include <tmmintrin.h>

#include "vector_sse2.h"

namespace {

struct Ssse3Vector : Sse2Vector {
    static constexpr bool BYTE_SHUFFLE = true;

    // All ones in the bytes whose bits of `bits` are set, the first byte
    // lowest: each byte of the mask copied to its 8 bytes by one shuffle.
    static Vector Expand(uint64_t bits) {
        const Vector copies =
            _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), _mm_set_epi64x(0x0101010101010101, 0));
        const Vector each = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201u));
        return _mm_cmpeq_epi8(_mm_and_si128(copies, each), each);
    }

    // to[j] = (group ++ extra)[control[j]] for 32 bytes, 8 of each.
    static void Shuffle32(unsigned char* to, const unsigned char* group, const unsigned char* extra,
                          const unsigned char* control) {
        const Vector from = GroupThenExtra(group, extra);
        Store(to, _mm_shuffle_epi8(from, Row(control)));
        Store(to + 16, _mm_shuffle_epi8(from, Row(control + 16)));
    }

    // to[j] = group[control[j]] for 16 bytes, of which the first 8 count.
    static void Shuffle16(unsigned char* to, const unsigned char* group, const unsigned char* control) {
        Store(to, _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group)), Row(control)));
    }

    // The two halves of a group of 8 bytes shuffled by a row each: the first
    // draws from the group and `extra`, the second from the group's second
    // half moved to the front and `extra`; 16 bytes each go to `low` and then
    // to `high`.
    static void ShuffleHalves(unsigned char* low, unsigned char* high, const unsigned char* group,
                              const unsigned char* extra, const unsigned char* lowRow, const unsigned char* highRow) {
        const Vector bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group));
        const Vector more = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extra));
        Store(low, _mm_shuffle_epi8(_mm_unpacklo_epi64(bytes, more), Row(lowRow)));
        Store(high, _mm_shuffle_epi8(_mm_unpacklo_epi64(_mm_srli_epi64(bytes, 32), more), Row(highRow)));
    }

private:
    static Vector GroupThenExtra(const unsigned char* group, const unsigned char* extra) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extra)));
    }
    // The shuffle tables' rows are aligned to 16 bytes.
    static Vector Row(const unsigned char* control) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(control));
    }
};

}  // namespace

#endif
