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
//
// As 188 = 2 * 94, the division splits into a lead part and a trail part:
// with t = T - 0x40, j1 = 2L + 0x21 + floor(t / 94) and j2 = (t mod 94) + 0x21
// whenever k >= 0. Only L = 0 with t < 0 (lead 0x81, trail below 0x40) gives a
// negative k, where truncation makes j1 = 0x21 and j2 = t + 0x21.
#include <cstring>

#include "passes.h"
#include "words.h"

namespace {

constexpr unsigned char SPACE = 0x20;

// Writes the sequence as one 4-byte store; what follows overwrites the
// fourth byte (PASS_OVERRUN).
void Put(unsigned char*& out, const unsigned char (&sequence)[3]) {
    const unsigned char word[4] = {sequence[0], sequence[1], sequence[2], 0};
    std::memcpy(out, word, sizeof word);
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

bool IsKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// The bytes that end a run of ASCII: those from 0x80 up and those that end the text.
struct RunEndTable {
    bool ends[256];
    constexpr RunEndTable() : ends() {
        for (int b = 0; b < 256; ++b) ends[b] = b >= 0x80 || TEXT_END.ends[b];
    }
};
constexpr RunEndTable RUN_ENDS;

// The lead and trail parts of the arithmetic, one entry per byte, so that a
// pair costs two loads instead of a division.
struct PairTables {
    unsigned char row[256];       // 2L + 0x21 for lead bytes, 0 for every other byte
    signed char rowStep[256];     // floor(t / 94), for trail bytes
    unsigned char cell[256];      // (t mod 94) + 0x21, for trail bytes
    constexpr PairTables() : row(), rowStep(), cell() {
        for (int s1 = 0x81; s1 <= 0xFC; ++s1) {
            if (s1 >= 0xA0 && s1 <= 0xDF) continue;  // katakana, not lead bytes: row stays 0
            const int rowPair = s1 <= 0x9F ? s1 - 0x81 : s1 - 0xC1;
            row[s1] = static_cast<unsigned char>(2 * rowPair + 0x21);
        }
        for (int s2 = 0; s2 < 256; ++s2) {
            const int t = (s2 > 0x7E ? s2 - 1 : s2) - 0x40;
            const int k = 188 + t;  // the pair's k for L = 1, never negative
            rowStep[s2] = static_cast<signed char>(k / 94 - 2);
            cell[s2] = static_cast<unsigned char>(k % 94 + 0x21);
        }
    }
};
constexpr PairTables PAIR;

// PutPair for a pair with a lead byte and k not negative.
constexpr void PutCharacter(unsigned char s1, unsigned char s2, unsigned char* code) {
    code[0] = static_cast<unsigned char>(PAIR.row[s1] + PAIR.rowStep[s2]);
    code[1] = PAIR.cell[s2];
}

// The JIS code of every pair of the common kind, a lead byte and a trail byte
// from 0x40, indexed by s1 + 256 * s2 (one 16-bit load on a little-endian
// machine): one load per character in the runs. Every other pair has code
// 0 0 and goes through the step.
struct CharacterTable {
    unsigned char code[256 * 256][2];
    constexpr CharacterTable() : code() {
        for (int s1 = 0; s1 < 256; ++s1) {
            if (PAIR.row[s1] == 0) continue;
            for (int s2 = 0x40; s2 < 256; ++s2) {
                PutCharacter(static_cast<unsigned char>(s1), static_cast<unsigned char>(s2), code[s1 + 256 * s2]);
            }
        }
    }
};
constexpr CharacterTable CHARACTERS;

// The JIS code of the pair at p, as a value, 0 when it is no character of the common kind.
uint16_t CharacterCode(const unsigned char* p) { return LoadCode(CHARACTERS.code[PairIndex(p)]); }

// True when p begins a character that the run below converts: a common
// two-byte character or a half-width katakana.
bool IsTwoByteStart(const unsigned char* p) { return CharacterCode(p) != 0 || IsKana(p[0]); }

// The arithmetic above, for the lead byte s1 and any trail byte s2 but NUL.
void PutPair(unsigned char s1, unsigned char s2, unsigned char* code) {
    if (s1 == 0x81 && s2 < 0x40) {  // negative k
        code[0] = 0x21;
        code[1] = static_cast<unsigned char>(s2 - 0x40 + 0x21);
        return;
    }
    PutCharacter(s1, s2, code);
}

}  // namespace

int Sjis2Jis(ConversionState& state, const unsigned char* p, unsigned char*& out) {
    const unsigned char b = p[0];
    if (b <= 0x7F) return PutAscii(state, b, out);
    if (b == 0xA0) return PutAscii(state, SPACE, out);

    unsigned char code[2];
    int taken;
    if (IsKana(b)) {
        taken = Kana2Wide(p, code);
    } else if (IsLeadByte(b)) {
        // A first byte with the text ending behind it has no character to
        // make: it is dropped, as no 7-bit byte could stand for half a code.
        if (IsTextEnd(p[1])) return 1;
        PutPair(b, p[1], code);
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

namespace {

// Converts the text at p, in a chunk or (DIRECT) a direct line, until `stop`
// or the first byte that ends it, writing at `out`; returns where it
// stopped, which is `stop` or a little past it unless a byte ended the text
// first. `shiftFlag` is the two-byte set's flag, in a local of the caller:
// the compiler must assume that any store through `out` may change the
// state's copy.
//
// Runs of ASCII and of two-byte characters (with the katakana that widen to
// them) are the bulk of any text and are converted here; every other byte
// goes through the step.
template <bool DIRECT>
const unsigned char* ConvertText(ConversionState& state, const unsigned char* p, const unsigned char* stop,
                                 unsigned char*& outCursor, unsigned char& shiftFlag) {
    // Locals, not the references: a byte stored through `out` could alias them.
    unsigned char* out = outCursor;
    unsigned char shift = shiftFlag;
    while (p < stop) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (IsTextEnd(b)) break;
            if (shift) {
                shift = 0;
                Put(out, KANJI_OUT);
            }
            // A run of ASCII goes through as it stands, a word at a time. The
            // run ends at a byte with its high bit set or one that ends the
            // text, at the latest the NUL behind the chunk or the block, so
            // the words read stay within the buffer; the few bytes written
            // behind the run (PASS_OVERRUN) are overwritten by what follows it.
            const unsigned char* runEnd = p;
            for (;;) {
                const uint64_t word = LoadWord(runEnd);
                StoreWord(out + (runEnd - p), word);
                const uint64_t ends = HighBytes(word) | BytesBelow(word, 0x1B);
                if (ends == 0) {
                    runEnd += WORD_SIZE;
                } else {
                    runEnd += FirstFlagged(ends);
                    if (RUN_ENDS.ends[*runEnd]) break;
                    ++runEnd;  // a control byte of the text, TAB most often: the word stored it
                }
                if (DIRECT && runEnd >= stop) break;  // a direct line can run far past its chunk
            }
            if (runEnd >= stop) {
                out += stop - p;
                p = stop;
                break;
            }
            out += runEnd - p;
            p = runEnd;
            // The run ended at the end of the text or at a two-byte character,
            // told apart here once.
            if (*p < 0x80) break;
        }
        if (IsTwoByteStart(p)) {  // a run of two-byte characters
            if (!shift) {
                shift = 0x80;
                Put(out, KANJI_IN);
            }
            do {
                const uint16_t code = CharacterCode(p);
                if (code != 0) {
                    StoreCode(out, code);
                    out += 2;
                    p += 2;
                } else if (IsKana(p[0])) {
                    p += Kana2Wide(p, out);
                    out += 2;
                } else if (p[0] < 0x80 && !IsTextEnd(p[0]) && p + 1 < stop && IsTwoByteStart(p + 1)) {
                    // One ASCII byte between two-byte characters: the run
                    // closes before it and opens again behind it.
                    Put(out, KANJI_OUT);
                    *out++ = *p++;
                    Put(out, KANJI_IN);
                } else {
                    break;
                }
            } while (p < stop);
            continue;
        }
        // The step works on the state's flag and a copy of the cursor, so
        // that `out` itself can stay in a register.
        unsigned char* stepOut = out;
        state.kanjiShift = shift;
        p += Sjis2Jis(state, p, stepOut);
        shift = state.kanjiShift;
        out = stepOut;
    }
    outCursor = out;
    shiftFlag = shift;
    return p;
}

// Every chunk and every line ends in ASCII.
int32_t CloseText(ConversionState& state, unsigned char shift, unsigned char* out, const unsigned char* start) {
    if (shift) Put(out, KANJI_OUT);
    state.kanjiShift = 0;
    return static_cast<int32_t>(out - start);
}

}  // namespace

int32_t SjisToJisPass(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    const unsigned char* p = state.work;
    // The pass converts up to `stop`. In a chunk that ended at its line end
    // that is the chunk's end, and the first NUL in it stops the pass too. In
    // a chunk that filled up, the cut rule fires at the first position with
    // fewer than five bytes before the first NUL; the source bytes are never
    // changed in this mode, so that position is known in advance.
    const bool cut = state.cutFlag != 0;
    const unsigned char* nul = p + length;
    if (cut) nul = static_cast<const unsigned char*>(std::memchr(p, 0, static_cast<size_t>(length) + 1));
    const unsigned char* const stop = !cut ? nul : (nul - p >= 4 ? nul - 4 : p);
    unsigned char shift = state.kanjiShift;
    p = ConvertText<false>(state, p, stop, out, shift);
    // A step can take two bytes and land past `stop`; the rule fires wherever
    // the pass stands once fewer than five bytes are left.
    if (cut && p < nul) CarryTail(state, p, nul);
    return CloseText(state, shift, out, start);
}

namespace {

constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char EOF_MARK = 0x1A;

enum class LineFinish { ENDED, CUT, NOT_DIRECT };

// A direct line that ConvertText left at `p` short of its end: at a NUL, at
// the block's end, or, with a whole chunk's worth of bytes in the block
// (`full`), where the cut rule fires. A line that ends within its chunk
// after all is converted up to its end; one that fills its chunk is cut as
// the chunk would be, its tail carried.
LineFinish FinishDirectLine(ConversionState& state, const unsigned char* line, const unsigned char*& p, bool full,
                            unsigned char*& out, unsigned char& shift) {
    if (!full) return LineFinish::NOT_DIRECT;  // a NUL, or the line runs off the block
    const unsigned char* const chunkEnd = line + CHUNK_LIMIT;
    const unsigned char* lineEnd = p;
    while (lineEnd < chunkEnd && !IsTextEnd(*lineEnd)) ++lineEnd;
    if (lineEnd < chunkEnd) {
        if (*lineEnd == 0) return LineFinish::NOT_DIRECT;
        p = ConvertText<false>(state, p, lineEnd, out, shift);  // stops at lineEnd
        return LineFinish::ENDED;
    }
    CarryTail(state, p, chunkEnd);
    state.cutFlag = line[CHUNK_LIMIT - 1];
    p = chunkEnd;
    return LineFinish::CUT;
}

}  // namespace

bool SjisToJisLines(ConversionState& state) {
    ByteSource& source = state.source;
    ByteSink& sink = state.target;
    const unsigned char* const end = source.buffer + source.end;
    const unsigned char* const sinkFull = sink.buffer + STREAM_BUFFER_SIZE;
    // Locals, not the records' fields: a byte stored through `out` could alias them.
    const unsigned char* p = source.buffer + source.position;
    unsigned char* out = sink.buffer + sink.length;
    int32_t afterCr = state.afterCr;
    bool chunkNext = false;

    while (out < sinkFull && p < end) {
        const LineStart start = StartOfLine(*p, afterCr);
        if (start == LineStart::DROPPED_LF) {
            ++p;
            continue;
        }
        if (start == LineStart::END_OF_FILE_MARK) {  // the chunk reader ends the input there
            chunkNext = true;
            break;
        }
        // A line with a whole chunk's worth of bytes in the block is converted
        // as if cut, up to where the rule would fire; one that ends before
        // that stops at its end.
        const unsigned char* const line = p;
        unsigned char* const record = out;
        const bool full = end - line >= CHUNK_LIMIT;
        const unsigned char* const stop = full ? line + (CHUNK_LIMIT - 4) : end;
        unsigned char shift = 0;  // as every chunk before it, the last line ended in ASCII
        p = ConvertText<true>(state, p, stop, out, shift);
        LineFinish finish = LineFinish::ENDED;
        if (p >= stop || *p == 0) finish = FinishDirectLine(state, line, p, full, out, shift);
        if (finish == LineFinish::NOT_DIRECT) {
            p = line;
            out = record;
            chunkNext = true;
            break;
        }
        if (shift) Put(out, KANJI_OUT);
        out[0] = CR;
        out[1] = LF;
        out += 2;
        if (finish == LineFinish::CUT) {  // the line goes on in the next chunk
            afterCr = 0;
            chunkNext = true;
            break;
        }
        // The line end itself; a mark in the middle of a line ends only the line.
        afterCr = *p == CR ? 1 : 0;
        ++p;
    }
    state.kanjiShift = 0;
    source.position = static_cast<int32_t>(p - source.buffer);
    sink.length = static_cast<int32_t>(out - sink.buffer);
    state.afterCr = afterCr;
    return chunkNext;
}
