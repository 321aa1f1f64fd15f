// The portable kernel's scan: eight bytes at a time in a 64-bit word, on
// every target and in either byte order. Its runs of two-byte characters go
// one pair at a time, by the pair tables.
#ifndef SLATELOAD_CONVERT_SCAN_PORTABLE_H
#define SLATELOAD_CONVERT_SCAN_PORTABLE_H

#include "text_bytes.h"
#include "words.h"

namespace {

struct PortableScan {
    static constexpr int BLOCK = WORD_SIZE;
    static constexpr bool VECTOR_PAIRS = false;
    using Mask = uint64_t;  // the high bit of each flagged byte

    static void Copy(unsigned char* to, const unsigned char* from) { StoreWord(to, LoadWord(from)); }

    // The bytes that may end a run of text: from 0x80 up, and the controls but TAB.
    static Mask RunBreaks(const unsigned char* p) {
        const uint64_t word = LoadWord(p);
        const uint64_t tabs = BytesBelow(word ^ (EACH_BYTE * TAB), 1);
        return HighBytes(word) | (BytesBelow(word, SPACE) & ~tabs);
    }

    static int First(Mask mask) { return FirstFlagged(mask); }
};

}  // namespace

#endif
