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
    static constexpr int WIDTH = WORD_SIZE;
    static constexpr bool VECTOR_PAIRS = false;
    static constexpr bool BYTE_SHUFFLE = false;
    using Vector = uint64_t;
    using Mask = uint64_t;

    static Vector Load(const unsigned char* p) { return LoadWord(p); }
    static void Store(unsigned char* p, Vector v) { StoreWord(p, v); }
    static Mask Flags(Vector v) { return HighBytes(v); }
    static int First(Mask mask) { return FirstFlagged(mask); }
    static Vector Bytes(int b) { return EACH_BYTE * static_cast<unsigned char>(b); }
    static Vector AndNot(Vector a, Vector b) { return ~a & b; }

    // Byte compares, the high bit of each byte set where true.
    static Vector Equal(Vector a, Vector b) { return BytesBelow(a ^ b, 1); }
    // Below the constant c (1 to 0x80), as signed bytes: from 0x80 up, or below c.
    static Vector SignedBelow(Vector v, int c) { return HighBytes(v) | BytesBelow(v, static_cast<unsigned char>(c)); }
};

}  // namespace

#endif
