// The pass of mode 2: 7-bit JIS to Shift_JIS.
//
// Number the 94 x 94 grid of JIS X 0208 as k = (j1 - 0x21) * 94 + (j2 - 0x21).
// Shift_JIS packs two JIS rows into one lead byte of 188 trail bytes:
//
//   q = k / 188,  r = k % 188                        division truncating
//   s1 = q + 0x81, plus 0x40 past 0x9F               lead bytes skip the kana
//   s2 = r + 0x40, plus 1 past 0x7E                  trail bytes skip 0x7F
//
// Invalid codes go through the same arithmetic. Every byte looked at as the
// first byte of something loses its high bit first, so 8-bit input is taken
// as 7-bit. We don't distinguish JIS X 0208-1978 and -1983: ESC $ @ and
// ESC $ B act alike, and ESC ( H and ESC ( J return to ASCII like ESC ( B.
// Both shift states carry over from chunk to chunk and line to line.
#include <cstring>

#include "passes.h"

namespace {

constexpr unsigned char LF = 0x0A;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;
constexpr unsigned char ESC = 0x1B;

// The bytes that pass unchanged while neither shift is in effect.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        for (int b = 0x01; b <= 0x7F; ++b) plain[b] = true;
        plain[LF] = plain[SO] = plain[SI] = plain[ESC] = false;
    }
};
constexpr PlainTable PLAIN;

// Applies the escape sequence ESC a b; returns false when it is none we know.
bool SelectCharacterSet(ConversionState& state, unsigned char a, unsigned char b) {
    if (a == '$' && (b == '@' || b == 'B')) {
        state.kanjiShift = 0x80;
        state.kanaShift = 0;
        return true;
    }
    if (a == '(' && (b == 'B' || b == 'H' || b == 'J')) {
        state.kanjiShift = 0;
        state.kanaShift = 0;
        return true;
    }
    if (a == '(' && b == 'I') {
        state.kanjiShift = 0;
        state.kanaShift = 0x80;
        return true;
    }
    return false;
}

}  // namespace

int Jis2Sjis(ConversionState& state, unsigned char* p, unsigned char*& out) {
    const unsigned char b = p[0] & 0x7F;
    if (b == SO) {
        state.kanaShift = 0x80;
        state.kanjiShift = 0;
        return 1;
    }
    if (b == SI) {
        state.kanaShift = 0;
        state.kanjiShift = 0;
        return 1;
    }
    if (b == ESC) {
        // The two bytes behind an ESC lose their high bits in the text itself,
        // even when they turn out to begin no known sequence.
        if (p[1] != 0) {
            p[1] &= 0x7F;
            p[2] &= 0x7F;
        }
        if (p[1] != 0 && SelectCharacterSet(state, p[1], p[2])) return 3;
    }

    if (!state.kanjiShift) {
        *out++ = (state.kanaShift && b >= 0x21 && b <= 0x5F) ? static_cast<unsigned char>(b | 0x80) : b;
        return 1;
    }
    // A byte outside 0x21-0x7E, or a first byte with the text ending behind
    // it, has no pair to make: it goes through as it stands.
    if (b < 0x21 || b > 0x7E || p[1] == 0) {
        *out++ = b;
        return 1;
    }
    const int k = b * 94 + p[1] - 3135;  // the second byte keeps its high bit
    const int q = k / 188;
    const int r = k % 188;
    const int lead = q + 0x81;
    const int trail = r + 0x40;
    out[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    out[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
    out += 2;
    return 2;
}

int32_t JisToSjisPass(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    unsigned char* p = state.work;
    // The first NUL at or after p. An ESC step can make one of the two bytes
    // behind it NUL by clearing its high bit, so it is kept up to date.
    const unsigned char* nul = static_cast<unsigned char*>(std::memchr(p, 0, static_cast<size_t>(length) + 1));
    const bool cut = state.cutFlag != 0;

    while (*p != 0 && *p != LF) {
        if (cut && nul - p < 5) {  // the cut rule: carry the last bytes to the next chunk
            CarryTail(state, p, nul);
            break;
        }
        if (!state.kanjiShift && !state.kanaShift && PLAIN.plain[*p]) {
            const unsigned char* const runLimit = cut ? nul - 4 : nul;
            unsigned char* runEnd = p + 1;
            while (runEnd < runLimit && PLAIN.plain[*runEnd]) ++runEnd;
            std::memcpy(out, p, static_cast<size_t>(runEnd - p));
            out += runEnd - p;
            p = runEnd;
            continue;
        }
        const bool escape = (*p & 0x7F) == ESC;
        unsigned char* const step = p;
        p += Jis2Sjis(state, p, out);
        if (escape) {
            if (step[1] == 0) nul = step + 1;
            else if (step[2] == 0 && step + 2 < nul) nul = step + 2;
        }
    }
    return static_cast<int32_t>(out - start);
}
