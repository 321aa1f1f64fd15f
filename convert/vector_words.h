// Vector traits for the portable kernel: a 64-bit word of eight bytes in
// plain integer arithmetic, on every target and in either byte order. A mask
// is the word of high bits of the flagged bytes. The kernel has no vector
// form of the pair arithmetic: its runs of two-byte characters go one pair
// at a time, by the pair tables.
#ifndef SLATELOAD_CONVERT_VECTOR_WORDS_H
#define SLATELOAD_CONVERT_VECTOR_WORDS_H

#include <cstdint>
#include <cstring>

#include "words.h"

namespace {

struct WordVector {
    static constexpr int BLOCK = WORD_SIZE;
    static constexpr bool VECTOR_PAIRS = false;
    static constexpr bool BYTE_SHUFFLE = false;
    using Vector = uint64_t;
    using Mask = uint64_t;

    static Vector Load(const unsigned char* p) { return LoadWord(p); }
    static void Store(unsigned char* p, Vector v) { StoreWord(p, v); }
    static Mask Flags(Vector v) { return HighBytes(v); }
    static int First(Mask mask) { return FirstFlagged(mask); }
    // The high bits, packed, the first byte in memory lowest.
    static uint64_t Bits(Vector v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return ((v & HIGH_BITS) >> 7) * 0x0102040810204080u >> 56;
#else
        unsigned char bytes[WORD_SIZE];
        std::memcpy(bytes, &v, sizeof bytes);
        uint64_t bits = 0;
        for (int i = 0; i < WORD_SIZE; ++i) bits |= uint64_t{bytes[i] >> 7} << i;
        return bits;
#endif
    }

    static Vector Bytes(int b) { return EACH_BYTE * static_cast<unsigned char>(b); }
    static Vector And(Vector a, Vector b) { return a & b; }
    static Vector Or(Vector a, Vector b) { return a | b; }
    static Vector Xor(Vector a, Vector b) { return a ^ b; }
    static Vector AndNot(Vector a, Vector b) { return ~a & b; }

    // Byte compares, the high bit of each byte set where true.
    static Vector Equal(Vector a, Vector b) { return BytesBelow(a ^ b, 1); }
    static Vector UnsignedGreater(Vector a, Vector b) {
        // The low seven bits decide where the high bits agree: b's low bits
        // minus a's borrow, clearing the high bit, exactly where a's are greater.
        const Vector lowGreater = ~((b | HIGH_BITS) - (a & LOW_BITS)) & HIGH_BITS;
        return (a & ~b & HIGH_BITS) | (~(a ^ b) & lowGreater);
    }
    static Vector SignedGreater(Vector a, Vector b) { return UnsignedGreater(a ^ HIGH_BITS, b ^ HIGH_BITS); }
    // Below the constant c (1 to 0x80), as signed bytes: from 0x80 up, or below c.
    static Vector SignedBelow(Vector v, int c) { return HighBytes(v) | BytesBelow(v, static_cast<unsigned char>(c)); }
    // The bytes from lo to hi.
    static Vector InRange(Vector v, int lo, int hi) {
        return ~UnsignedGreater(Bytes(lo), v) & ~UnsignedGreater(v, Bytes(hi)) & HIGH_BITS;
    }
};

}  // namespace

#endif
