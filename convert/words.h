// Eight bytes at a time: the reader and the portable kernel test a whole
// word for the bytes that would end a run, and look at single bytes only
// where a word holds one. Plain integer arithmetic on uint64_t, loaded and
// stored with memcpy, so it works on every target and in either byte order.
//
// Like every header of code that the kernels share, it keeps its functions
// in an unnamed namespace: each kernel's file compiles its own copy with its
// own instruction set, and no copy built for AVX2 can stand in for another.
#ifndef SLATELOAD_CONVERT_WORDS_H
#define SLATELOAD_CONVERT_WORDS_H

#include <cstdint>
#include <cstring>

namespace {

constexpr int WORD_SIZE = 8;

constexpr uint64_t EACH_BYTE = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
constexpr uint64_t LOW_BITS = ~HIGH_BITS;

inline uint64_t LoadWord(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void StoreWord(unsigned char* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// The bytes p[0] and p[1] as the number p[0] + 256 * p[1]: one load on a
// little-endian machine.
inline unsigned PairIndex(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t pair;
    std::memcpy(&pair, p, sizeof pair);
    return pair;
#else
    return p[0] + 256u * p[1];
#endif
}

// The two bytes of a table's code as one value, 0 for the code 0 0, and back.
inline uint16_t LoadCode(const unsigned char (&code)[2]) {
    uint16_t value;
    std::memcpy(&value, code, sizeof value);
    return value;
}

inline void StoreCode(unsigned char* p, uint16_t code) { std::memcpy(p, &code, sizeof code); }

// The high bit of every byte of `word` below `limit` (1 to 0x80), and no
// other bit: adding 0x80 - limit to the low seven bits of a byte sets its high
// bit exactly when they reach the limit, without a carry into the next byte.
inline uint64_t BytesBelow(uint64_t word, unsigned char limit) {
    return ~((word & LOW_BITS) + EACH_BYTE * (0x80u - limit)) & ~word & HIGH_BITS;
}

// The high bit of every byte of `word` from 0x80 up.
inline uint64_t HighBytes(uint64_t word) { return word & HIGH_BITS; }

// The position, in memory order, of the first flagged byte of a nonzero
// mask of high bits.
inline int FirstFlagged(uint64_t mask) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_ctzll(mask) / 8;  // the first byte in memory is the lowest
#else
    unsigned char flags[WORD_SIZE];
    std::memcpy(flags, &mask, sizeof flags);
    int i = 0;
    while (flags[i] == 0) ++i;
    return i;
#endif
}

}  // namespace

#endif
