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
#include "words.h"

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

// The two shift flags, 0 or 0x80 each.
struct Shifts {
    unsigned char kanji;
    unsigned char kana;
};

// Applies the escape sequence ESC a b; returns false when it is none we know.
bool SelectCharacterSet(Shifts& shifts, unsigned char a, unsigned char b) {
    if (a == '$' && (b == '@' || b == 'B')) {
        shifts = {0x80, 0};
        return true;
    }
    if (a == '(' && (b == 'B' || b == 'H' || b == 'J')) {
        shifts = {0, 0};
        return true;
    }
    if (a == '(' && b == 'I') {
        shifts = {0, 0x80};
        return true;
    }
    return false;
}

// The arithmetic above for the code (j1, j2): j1 in 0x21-0x7E, j2 any byte
// but NUL, used as it stands.
void PutPair(unsigned char j1, unsigned char j2, unsigned char* code) {
    const int k = j1 * 94 + j2 - 3135;
    if (k < 0) {  // j1 0x21 with j2 below 0x21: q = 0 and r = k, as the division truncates
        code[0] = 0x81;
        code[1] = static_cast<unsigned char>(k + 0x40);
        return;
    }
    // From here k is not negative, and the division needs no sign correction.
    const unsigned q = static_cast<unsigned>(k) / 188;
    const unsigned r = static_cast<unsigned>(k) % 188;
    const unsigned lead = q + 0x81;
    const unsigned trail = r + 0x40;
    code[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    code[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
}

// The row and cell of the code at p (first byte with its high bit cleared),
// each 0-93 for a code of the JIS X 0208 grid, both bytes in 0x21-0x7E, and
// larger for anything else, which goes through the step.
unsigned Row(const unsigned char* p) { return (p[0] & 0x7Fu) - 0x21u; }
unsigned Cell(const unsigned char* p) { return p[1] - 0x21u; }
bool IsCode(unsigned row, unsigned cell) { return row < 94 && cell < 94; }

// PutPair for a code of the grid, without a division: with row = 2h + o,
// k = 188h + (94o + cell), and 94o + cell stays below 188, so q = h and
// r = 94o + cell. Odd and even rows mix at random in text, so o picks its
// offset by a product rather than a branch.
void PutCode(unsigned row, unsigned cell, unsigned char* code) {
    const unsigned lead = (row >> 1) + 0x81;
    const unsigned trail = (row & 1) * 94 + cell + 0x40;
    code[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    code[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
}

// Copies the run of plain bytes at p, up to `stop` at most, to `out`, a word
// at a time, and moves `out` past it; returns the end of the run. A plain
// control byte (TAB) goes on with the run. The run ends at a NUL at the
// latest, the one behind the chunk, so the words read stay within `work`;
// the few bytes written behind the run (PASS_OVERRUN) are overwritten by
// what follows it.
unsigned char* CopyPlainRun(unsigned char* p, const unsigned char* stop, unsigned char*& out) {
    const unsigned char* runEnd = p;
    for (;;) {
        const uint64_t word = LoadWord(runEnd);
        StoreWord(out + (runEnd - p), word);
        const uint64_t ends = HighBytes(word) | BytesBelow(word, 0x20);  // outside 0x20-0x7F
        if (ends == 0) {
            runEnd += WORD_SIZE;
            continue;
        }
        runEnd += FirstFlagged(ends);
        if (runEnd >= stop || !PLAIN.plain[*runEnd]) break;
        out[runEnd - p] = *runEnd;
        ++runEnd;
    }
    const ptrdiff_t taken = (runEnd < stop ? runEnd : stop) - p;
    out += taken;
    return p + taken;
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
            Shifts shifts = {state.kanjiShift, state.kanaShift};
            if (SelectCharacterSet(shifts, p[1], p[2])) {
                state.kanjiShift = shifts.kanji;
                state.kanaShift = shifts.kana;
                return 3;
            }
        }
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
    PutPair(b, p[1], out);  // the second byte keeps its high bit
    out += 2;
    return 2;
}

int32_t JisToSjisPass(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    unsigned char* p = state.work;
    // In a chunk that filled up, the cut rule measures from the first NUL at
    // or after p. An ESC step can make one of the two bytes behind it NUL by
    // clearing its high bit, so it is kept up to date. The runs below go only
    // up to `stop`, where the rule has to be asked again; in a chunk that
    // ended at its line end they stop at a NUL of their own accord.
    const bool cut = state.cutFlag != 0;
    const unsigned char* nul = p + length;
    if (cut) nul = static_cast<const unsigned char*>(std::memchr(p, 0, static_cast<size_t>(length) + 1));
    const unsigned char* stop = !cut ? nul : (nul - p >= 4 ? nul - 4 : p);
    // The flags live in a local: the compiler must assume that any store
    // through `out` may change the state's copy.
    Shifts shifts = {state.kanjiShift, state.kanaShift};

    for (;;) {
        const unsigned char b = *p;
        if (b == 0 || b == LF) break;
        if (cut && nul - p < 5) {  // the cut rule: carry the last bytes to the next chunk
            CarryTail(state, p, nul);
            break;
        }
        if (b == ESC) {
            // A known escape sequence of 7-bit bytes only switches the set;
            // the step would clear high bits that are clear already.
            if (SelectCharacterSet(shifts, p[1], p[2])) {
                p += 3;
                continue;
            }
        } else if (!shifts.kanji) {
            if (!shifts.kana && PLAIN.plain[b]) {
                p = CopyPlainRun(p, stop, out);
                continue;
            }
        } else if (IsCode(Row(p), Cell(p))) {  // a run of two-byte codes
            do {
                const unsigned row = Row(p);
                const unsigned cell = Cell(p);
                if (!IsCode(row, cell)) break;
                PutCode(row, cell, out);
                out += 2;
                p += 2;
            } while (p < stop);
            continue;
        }

        // The step works on the state's flags and a copy of the cursor, so
        // that `out` itself can stay in a register.
        const bool escape = (b & 0x7F) == ESC;
        unsigned char* const step = p;
        unsigned char* stepOut = out;
        state.kanjiShift = shifts.kanji;
        state.kanaShift = shifts.kana;
        p += Jis2Sjis(state, p, stepOut);
        shifts = {state.kanjiShift, state.kanaShift};
        out = stepOut;
        if (escape && cut) {
            if (step[1] == 0) nul = step + 1;
            else if (step[2] == 0 && step + 2 < nul) nul = step + 2;
            stop = nul - p >= 4 ? nul - 4 : p;
        }
    }
    state.kanjiShift = shifts.kanji;
    state.kanaShift = shifts.kana;
    return static_cast<int32_t>(out - start);
}
