// Vector traits for SSE2: 16 bytes, one mask bit per byte (the first byte
// lowest), and the 16-bit lanes of the pair arithmetic (a pair's first byte
// low, as it lies in memory). The scans (scans.h) and the code grid's vector
// form (code_grid.h) are written once over traits like these.
#ifndef SLATELOAD_CONVERT_VECTOR_SSE2_H
#define SLATELOAD_CONVERT_VECTOR_SSE2_H

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Sse2Vector {
    static constexpr int WIDTH = 16;
    static constexpr bool VECTOR_PAIRS = true;
    static constexpr bool BYTE_SHUFFLE = false;  // pshufb came with SSSE3: the blocks walk their places
    using Vector = __m128i;
    using Mask = uint32_t;

    static Vector Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(unsigned char* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Mask Flags(Vector v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }
    static uint64_t Bits(Vector v) { return Flags(v); }  // the high bits, packed, the first byte lowest
    static int First(Mask mask) { return __builtin_ctz(mask); }
    static int Before(Mask mask) { return __builtin_ctz(mask | (1u << WIDTH)); }  // WIDTH when none is flagged

    // All ones in the bytes whose bits of `bits` are set, the first byte lowest.
    static Vector Expand(uint64_t bits) {
        // Each of the two mask bytes copied to its 8 bytes by unpacking with itself.
        Vector spread = _mm_cvtsi32_si128(static_cast<int>(bits));
        spread = _mm_unpacklo_epi8(spread, spread);
        spread = _mm_unpacklo_epi16(spread, spread);
        spread = _mm_unpacklo_epi32(spread, spread);
        const Vector each = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201u));
        return _mm_cmpeq_epi8(_mm_and_si128(spread, each), each);
    }
    static Vector Bytes(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static Vector Lanes(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector Xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    static Vector AndNot(Vector a, Vector b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // a's bytes where `mask` (all ones or zero per byte) is set, b's elsewhere.
    static Vector Select(Vector mask, Vector a, Vector b) { return Or(And(mask, a), AndNot(mask, b)); }

    // Byte compares, all ones where true; signed, as the instruction set has them.
    static Vector Equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    static Vector SignedGreater(Vector a, Vector b) { return _mm_cmpgt_epi8(a, b); }
    static Vector SignedBelow(Vector v, int c) { return SignedGreater(Bytes(c), v); }
    static Vector UnsignedMax(Vector a, Vector b) { return _mm_max_epu8(a, b); }
    static Vector UnsignedMin(Vector a, Vector b) { return _mm_min_epu8(a, b); }

    // The bytes from lo to hi, unsigned, in one add and one compare: v - lo
    // lies in 0 to hi - lo exactly when v + 0x80 - lo, read as a signed byte,
    // lies below hi - lo - 127.
    static Vector InRange(Vector v, int lo, int hi) {
        return SignedGreater(Bytes(hi - lo - 127), Add8(v, Bytes(0x80 - lo)));
    }
    static Vector Add8(Vector a, Vector b) { return _mm_add_epi8(a, b); }
    static Vector Sub8(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
    static Vector Add16(Vector a, Vector b) { return _mm_add_epi16(a, b); }
    static Vector Sub16(Vector a, Vector b) { return _mm_sub_epi16(a, b); }
    template <int BITS>
    static Vector ShiftRight16(Vector v) {
        return _mm_srli_epi16(v, BITS);
    }
    template <int BITS>
    static Vector ShiftLeft16(Vector v) {
        return _mm_slli_epi16(v, BITS);
    }
    static Vector Equal16(Vector a, Vector b) { return _mm_cmpeq_epi16(a, b); }
    static Vector Greater16(Vector a, Vector b) { return _mm_cmpgt_epi16(a, b); }
};

}  // namespace

#endif
