// Vector traits for AArch64's Advanced SIMD (NEON): 16 bytes, one mask bit
// per byte (the first byte lowest), and the 16-bit lanes of the pair
// arithmetic, as the x86 traits have them (vector_sse2.h). NEON has no
// movemask: each byte's high bit is moved to its place and the halves summed.
#ifndef SLATELOAD_CONVERT_VECTOR_NEON_H
#define SLATELOAD_CONVERT_VECTOR_NEON_H

#include <arm_neon.h>

#include <cstdint>

namespace {

struct NeonVector {
    static constexpr int WIDTH = 16;
    static constexpr bool VECTOR_PAIRS = true;
    static constexpr bool BYTE_SHUFFLE = true;
    using Vector = uint8x16_t;
    using Mask = uint32_t;

    static Vector Load(const unsigned char* p) { return vld1q_u8(p); }
    static void Store(unsigned char* p, Vector v) { vst1q_u8(p, v); }
    static Mask Flags(Vector v) {
        static constexpr int8_t PLACES[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
        const uint8x16_t bits = vshlq_u8(vshrq_n_u8(v, 7), vld1q_s8(PLACES));
        return static_cast<Mask>(vaddv_u8(vget_low_u8(bits))) | (static_cast<Mask>(vaddv_u8(vget_high_u8(bits))) << 8);
    }
    static uint64_t Bits(Vector v) { return Flags(v); }
    static int First(Mask mask) { return __builtin_ctz(mask); }
    static int Before(Mask mask) { return __builtin_ctz(mask | (1u << WIDTH)); }  // WIDTH when none is flagged

    // All ones in the bytes whose bits of `bits` are set, the first byte lowest.
    static Vector Expand(uint64_t bits) {
        static constexpr uint8_t EACH[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const Vector spread =
            vcombine_u8(vdup_n_u8(static_cast<uint8_t>(bits)), vdup_n_u8(static_cast<uint8_t>(bits >> 8)));
        return vtstq_u8(spread, vld1q_u8(EACH));
    }
    static Vector Bytes(int b) { return vdupq_n_u8(static_cast<uint8_t>(b)); }
    static Vector Lanes(int value) { return vreinterpretq_u8_u16(vdupq_n_u16(static_cast<uint16_t>(value))); }
    static Vector And(Vector a, Vector b) { return vandq_u8(a, b); }
    static Vector Or(Vector a, Vector b) { return vorrq_u8(a, b); }
    static Vector Xor(Vector a, Vector b) { return veorq_u8(a, b); }
    static Vector AndNot(Vector a, Vector b) { return vbicq_u8(b, a); }  // ~a & b
    // a's bytes where `mask` (all ones or zero per byte) is set, b's elsewhere.
    static Vector Select(Vector mask, Vector a, Vector b) { return vbslq_u8(mask, a, b); }

    // Byte compares, all ones where true; SignedGreater as x86 has it.
    static Vector Equal(Vector a, Vector b) { return vceqq_u8(a, b); }
    static Vector SignedGreater(Vector a, Vector b) { return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)); }
    static Vector SignedBelow(Vector v, int c) { return SignedGreater(Bytes(c), v); }
    static Vector UnsignedMax(Vector a, Vector b) { return vmaxq_u8(a, b); }
    static Vector UnsignedMin(Vector a, Vector b) { return vminq_u8(a, b); }
    // The bytes from lo to hi, unsigned.
    // The bytes from lo to hi, unsigned: v - lo lies in 0 to hi - lo.
    static Vector InRange(Vector v, int lo, int hi) { return vcleq_u8(vsubq_u8(v, Bytes(lo)), Bytes(hi - lo)); }
    static Vector Add8(Vector a, Vector b) { return vaddq_u8(a, b); }
    static Vector Sub8(Vector a, Vector b) { return vsubq_u8(a, b); }

    static Vector Add16(Vector a, Vector b) { return U8(vaddq_u16(U16(a), U16(b))); }
    static Vector Sub16(Vector a, Vector b) { return U8(vsubq_u16(U16(a), U16(b))); }
    template <int BITS>
    static Vector ShiftRight16(Vector v) {
        return U8(vshrq_n_u16(U16(v), BITS));
    }
    template <int BITS>
    static Vector ShiftLeft16(Vector v) {
        return U8(vshlq_n_u16(U16(v), BITS));
    }
    static Vector Equal16(Vector a, Vector b) { return U8(vceqq_u16(U16(a), U16(b))); }
    static Vector Greater16(Vector a, Vector b) {
        return U8(vcgtq_s16(vreinterpretq_s16_u8(a), vreinterpretq_s16_u8(b)));
    }

    // to[j] = (group ++ extra)[control[j]] for 32 bytes, 8 of each.
    static void Shuffle32(unsigned char* to, const unsigned char* group, const unsigned char* extra,
                          const unsigned char* control) {
        const Vector from = vcombine_u8(vld1_u8(group), vld1_u8(extra));
        vst1q_u8(to, vqtbl1q_u8(from, vld1q_u8(control)));
        vst1q_u8(to + 16, vqtbl1q_u8(from, vld1q_u8(control + 16)));
    }

    // to[j] = group[control[j]] for 16 bytes, of which the first 8 count.
    static void Shuffle16(unsigned char* to, const unsigned char* group, const unsigned char* control) {
        vst1q_u8(to, vcombine_u8(vtbl1_u8(vld1_u8(group), vld1_u8(control)), vdup_n_u8(0)));
    }

    // The two halves of a group of 8 bytes shuffled by a row each: the first
    // draws from the group and `extra`, the second from the group's second
    // half moved to the front and `extra`; 16 bytes each go to `low` and then
    // to `high`.
    static void ShuffleHalves(unsigned char* low, unsigned char* high, const unsigned char* group,
                              const unsigned char* extra, const unsigned char* lowRow, const unsigned char* highRow) {
        const uint8x8_t bytes = vld1_u8(group), more = vld1_u8(extra);
        const uint8x8_t back = vreinterpret_u8_u64(vshr_n_u64(vreinterpret_u64_u8(bytes), 32));
        vst1q_u8(low, vqtbl1q_u8(vcombine_u8(bytes, more), vld1q_u8(lowRow)));
        vst1q_u8(high, vqtbl1q_u8(vcombine_u8(back, more), vld1q_u8(highRow)));
    }

private:
    static uint16x8_t U16(Vector v) { return vreinterpretq_u16_u8(v); }
    static Vector U8(uint16x8_t v) { return vreinterpretq_u8_u16(v); }
};

}  // namespace

#endif
