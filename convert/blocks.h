// What the common-line blocks of both modes share (sjis_blocks.h,
// jis_blocks.h): 64 bytes classified into bit masks, one bit per byte, the
// first byte lowest, and the bit arithmetic over them.
#ifndef SLATELOAD_CONVERT_BLOCKS_H
#define SLATELOAD_CONVERT_BLOCKS_H

#include <cstdint>

namespace {
namespace blocks {

constexpr int BLOCK_BYTES = 64;
constexpr int HALF = BLOCK_BYTES / 2;

inline int Count(uint64_t bits) { return __builtin_popcountll(bits); }
inline int Lowest(uint64_t bits) { return __builtin_ctzll(bits); }
inline int Highest(uint64_t bits) { return 63 - __builtin_clzll(bits); }
inline uint64_t Below(int at) { return (uint64_t{1} << at) - 1; }  // at 0 to 63

// Copies half a block: the walks copy each piece between two of their places
// whole, and a place that does nothing stands in the middle of the block.
template <class V>
inline void CopyHalf(unsigned char* to, const unsigned char* from) {
    for (int at = 0; at < HALF; at += V::BLOCK) V::Store(to + at, V::Load(from + at));
}

// The first bytes of the pairs in `runs`, given whether the block's first
// byte is the second of a pair that began in the last block: in each run a
// pair starts at the run's start and every second byte after it, as an
// odd-length run of backslashes escapes the byte behind it.
inline uint64_t PairStarts(uint64_t runs, uint64_t firstIsSecond) {
    constexpr uint64_t EVEN = 0x5555555555555555u;
    const uint64_t own = runs & ~firstIsSecond;
    const uint64_t starts = own & ~(own << 1);
    const uint64_t evenRuns = own & ~(own + (starts & EVEN));
    const uint64_t oddRuns = own & ~(own + (starts & ~EVEN));
    return (evenRuns & EVEN) | (oddRuns & ~EVEN);
}

// Each bit set from a set bit of `toggles` up to the next one: the bytes
// between an opening and a closing place, with `carry` (0 or all ones) the
// state the block opens in.
inline uint64_t Between(uint64_t toggles, uint64_t carry) {
    uint64_t x = toggles;
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x ^ carry;
}

}  // namespace blocks
}  // namespace

#endif
