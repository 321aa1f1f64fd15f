// Vector traits for AVX2: those of SSE2 (vector_sse2.h) on 32 bytes. The
// scans and the code grid's vector form are written once over them.
#ifndef SLATELOAD_CONVERT_VECTOR_AVX2_H
#define SLATELOAD_CONVERT_VECTOR_AVX2_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

struct Avx2Vector {
    static constexpr int WIDTH = 32;
    static constexpr bool VECTOR_PAIRS = true;
    static constexpr bool BYTE_SHUFFLE = true;
    using Vector = __m256i;
    using Mask = uint32_t;

    static Vector Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(unsigned char* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Mask Flags(Vector v) { return static_cast<Mask>(_mm256_movemask_epi8(v)); }
    static uint64_t Bits(Vector v) { return Flags(v); }  // the high bits, packed, the first byte lowest
    static int First(Mask mask) { return __builtin_ctz(mask); }
    static int Before(Mask mask) {
        return __builtin_ctzll(uint64_t{mask} | (uint64_t{1} << WIDTH));
    }  // WIDTH when none is flagged

    // All ones in the bytes whose bits of `bits` are set, the first byte lowest.
    static Vector Expand(uint64_t bits) {
        const Vector copies =
            _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                                _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
        const Vector each = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
        return _mm256_cmpeq_epi8(_mm256_and_si256(copies, each), each);
    }
    static Vector Bytes(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static Vector Lanes(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector Xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    static Vector AndNot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    // a's bytes where `mask` (all ones or zero per byte) is set, b's elsewhere.
    static Vector Select(Vector mask, Vector a, Vector b) { return _mm256_blendv_epi8(b, a, mask); }

    // Byte compares, all ones where true; signed, as the instruction set has them.
    static Vector Equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
    static Vector SignedGreater(Vector a, Vector b) { return _mm256_cmpgt_epi8(a, b); }
    static Vector SignedBelow(Vector v, int c) { return SignedGreater(Bytes(c), v); }
    static Vector UnsignedMax(Vector a, Vector b) { return _mm256_max_epu8(a, b); }
    static Vector UnsignedMin(Vector a, Vector b) { return _mm256_min_epu8(a, b); }

    // The bytes from lo to hi, unsigned, in one add and one compare: v - lo
    // lies in 0 to hi - lo exactly when v + 0x80 - lo, read as a signed byte,
    // lies below hi - lo - 127.
    static Vector InRange(Vector v, int lo, int hi) {
        return SignedGreater(Bytes(hi - lo - 127), Add8(v, Bytes(0x80 - lo)));
    }
    static Vector Add8(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
    static Vector Sub8(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
    static Vector Add16(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    static Vector Sub16(Vector a, Vector b) { return _mm256_sub_epi16(a, b); }
    template <int BITS>
    static Vector ShiftRight16(Vector v) {
        return _mm256_srli_epi16(v, BITS);
    }
    template <int BITS>
    static Vector ShiftLeft16(Vector v) {
        return _mm256_slli_epi16(v, BITS);
    }
    static Vector Equal16(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
    static Vector Greater16(Vector a, Vector b) { return _mm256_cmpgt_epi16(a, b); }

    static long long Load64(const unsigned char* p) {
        long long bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return bytes;
    }

    // to[j] = (group ++ extra)[control[j]] for 32 bytes, 8 of each: both
    // lanes draw from the same 16 bytes, as the in-lane shuffle needs.
    static void Shuffle32(unsigned char* to, const unsigned char* group, const unsigned char* extra,
                          const unsigned char* control) {
        // Each 8 bytes broadcast from memory, which costs no shuffle, and one blend.
        const Vector from =
            _mm256_blend_epi32(_mm256_set1_epi64x(Load64(group)), _mm256_set1_epi64x(Load64(extra)), 0xCC);
        const Vector rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
        Store(to, _mm256_shuffle_epi8(from, rows));
    }

    // to[j] = group[control[j]] for 16 bytes, of which the first 8 count.
    static void Shuffle16(unsigned char* to, const unsigned char* group, const unsigned char* control) {
        const __m128i from = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group));
        const __m128i rows = _mm_load_si128(reinterpret_cast<const __m128i*>(control));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(from, rows));
    }

    // to[j] = (group ++ extra)[control[j]] for 16 bytes, 8 of each.
    static void Shuffle16Extra(unsigned char* to, const unsigned char* group, const unsigned char* extra,
                               const unsigned char* control) {
        const __m128i from = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extra)));
        const __m128i rows = _mm_load_si128(reinterpret_cast<const __m128i*>(control));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(from, rows));
    }

    // The two halves of a group of 8 bytes shuffled by a row each, in one
    // shuffle of both lanes: the low lane draws from the group and `extra`,
    // the high lane from the group's second half moved to the front and
    // `extra`; 16 bytes each go to `low` and then to `high`.
    static void ShuffleHalves(unsigned char* low, unsigned char* high, const unsigned char* group,
                              const unsigned char* extra, const unsigned char* lowRow, const unsigned char* highRow) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group));
        const __m128i more = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extra));
        const Vector from = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(bytes, more)),
                                                    _mm_unpacklo_epi64(_mm_srli_epi64(bytes, 32), more), 1);
        const Vector rows =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowRow))),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(highRow)), 1);
        const Vector shuffled = _mm256_shuffle_epi8(from, rows);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(shuffled));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(shuffled, 1));
    }
};

}  // namespace

#endif
