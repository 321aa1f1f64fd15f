// Vector traits for the portable kernel: a 64-bit word of eight bytes in
// plain integer arithmetic, on every target and in either byte order. A mask
// is the word of high bits of the flagged bytes. The kernel has no vector
// form of the pair arithmetic: its runs of two-byte characters go one pair
// at a time, by the pair tables.
#ifndef SLATELOAD_CONVERT_VECTOR_WORDS_H
#define SLATELOAD_CONVERT_VECTOR_WORDS_H

#include <cstdint>

#include "words.h"

namespace {

struct WordVector {
    static constexpr int BLOCK = WORD_SIZE;
    static constexpr bool VECTOR_PAIRS = false;
    using Vector = uint64_t;
    using Mask = uint64_t;

    static Vector Load(const unsigned char* p) { return LoadWord(p); }
    static void Store(unsigned char* p, Vector v) { StoreWord(p, v); }
    static Mask Flags(Vector v) { return HighBytes(v); }
    static int First(Mask mask) { return FirstFlagged(mask); }

    static Vector Bytes(int b) { return EACH_BYTE * static_cast<unsigned char>(b); }
    static Vector And(Vector a, Vector b) { return a & b; }
    static Vector Or(Vector a, Vector b) { return a | b; }
    static Vector Xor(Vector a, Vector b) { return a ^ b; }
    static Vector AndNot(Vector a, Vector b) { return ~a & b; }

    // Byte compares, the high bit of each byte set where true.
    static Vector Equal(Vector a, Vector b) { return BytesBelow(a ^ b, 1); }
    static Vector SignedGreater(Vector a, Vector b) {
        // Unsigned compare of the bytes with their high bits flipped. The low
        // seven bits decide where the high bits agree: b's low bits minus a's
        // borrows, clearing the high bit, exactly where a's are greater.
        const Vector x = a ^ HIGH_BITS, y = b ^ HIGH_BITS;
        const Vector lowGreater = ~((y | HIGH_BITS) - (x & LOW_BITS)) & HIGH_BITS;
        return (x & ~y & HIGH_BITS) | (~(x ^ y) & lowGreater);
    }
};

}  // namespace

#endif
