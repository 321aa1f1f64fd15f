// The pass of mode 1: Shift_JIS to 7-bit JIS.
//
// Shift_JIS numbers the 94 x 94 grid of JIS X 0208 two rows per lead byte,
// 188 trail bytes each, skipping the kana bytes 0xA0-0xDF among the lead
// bytes and 0x7F among the trail bytes. For a pair (s1, s2):
//
//   L = s1 - 0x81 (s1 <= 0x9F)  or  s1 - 0xC1 (s1 >= 0xE0)
//   T = s2 - 1 (s2 > 0x7E)      or  s2
//   k = L * 188 + T - 0x40                         index in the grid
//   j1 = k / 94 + 0x21,  j2 = k % 94 + 0x21        division truncating
//
// Pairs outside JIS X 0208 go through the same arithmetic and keep the bytes
// it gives (F0 40 gives 7F 21). Each run of two-byte characters is framed by
// KANJI_IN and KANJI_OUT, and every chunk ends in ASCII.
#include <cstring>

#include "passes.h"

namespace {

constexpr unsigned char SPACE = 0x20;

void Put(unsigned char*& out, const unsigned char (&sequence)[3]) {
    out[0] = sequence[0];
    out[1] = sequence[1];
    out[2] = sequence[2];
    out += 3;
}

int PutAscii(ConversionState& state, unsigned char b, unsigned char*& out) {
    if (state.kanjiShift) {
        state.kanjiShift = 0;
        Put(out, KANJI_OUT);
    }
    *out++ = b;
    return 1;
}

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

int Sjis2Jis(ConversionState& state, const unsigned char* p, unsigned char*& out) {
    const unsigned char b = p[0];
    if (b <= 0x7F) return PutAscii(state, b, out);
    if (b == 0xA0) return PutAscii(state, SPACE, out);

    unsigned char code[2];
    int taken;
    if (b >= 0xA1 && b <= 0xDF) {
        taken = Kana2Wide(p, code);
    } else if (IsLeadByte(b)) {
        // A first byte with the text ending behind it has no character to
        // make: it is dropped, as no 7-bit byte could stand for half a code.
        if (p[1] == 0) return 1;
        const int rowPair = b <= 0x9F ? b - 0x81 : b - 0xC1;
        const int trail = p[1] > 0x7E ? p[1] - 1 : p[1];
        const int k = rowPair * 188 + trail - 0x40;
        code[0] = static_cast<unsigned char>(k / 94 + 0x21);
        code[1] = static_cast<unsigned char>(k % 94 + 0x21);
        taken = 2;
    } else {
        // 0x80 and 0xFD-0xFF are no Shift_JIS bytes: the high bit goes, the shift state stays.
        *out++ = b & 0x7F;
        return 1;
    }

    if (!state.kanjiShift) {
        state.kanjiShift = 0x80;
        Put(out, KANJI_IN);
    }
    out[0] = code[0];
    out[1] = code[1];
    out += 2;
    return taken;
}

int32_t SjisToJisPass(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    const unsigned char* p = state.work;
    const unsigned char* const nul = static_cast<const unsigned char*>(std::memchr(p, 0, static_cast<size_t>(length) + 1));
    // In a chunk that filled up, the cut rule fires at the first position
    // with fewer than five bytes before the NUL. The source bytes are never
    // changed in this mode, so that NUL is fixed.
    const bool cut = state.cutFlag != 0;
    const unsigned char* const cutAt = !cut ? nul : (nul - p >= 4 ? nul - 4 : p);

    while (p < cutAt) {
        if (!state.kanjiShift && *p < 0x80) {  // a run of ASCII goes through as it stands
            const unsigned char* runEnd = p + 1;
            while (runEnd < cutAt && *runEnd < 0x80) ++runEnd;
            std::memcpy(out, p, static_cast<size_t>(runEnd - p));
            out += runEnd - p;
            p = runEnd;
            continue;
        }
        p += Sjis2Jis(state, p, out);
    }
    // A step can take two bytes and land past cutAt; the rule fires wherever
    // the pass stands once fewer than five bytes are left.
    if (cut && p < nul) CarryTail(state, p, nul);

    if (state.kanjiShift) {
        state.kanjiShift = 0;
        Put(out, KANJI_OUT);
    }
    return static_cast<int32_t>(out - start);
}
