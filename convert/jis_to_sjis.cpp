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
constexpr unsigned char CR = 0x0D;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;
constexpr unsigned char EOF_MARK = 0x1A;
constexpr unsigned char ESC = 0x1B;

// The bytes that pass unchanged while neither shift is in effect. In a
// direct line CR and the end-of-file mark end the text, as the NUL behind a
// chunk does; in a chunk they can only stand where a step cleared the high
// bit of a byte, and go through as text.
struct PlainTable {
    bool plain[256];
    constexpr explicit PlainTable(bool direct) : plain() {
        for (int b = 0x01; b <= 0x7F; ++b) plain[b] = true;
        plain[LF] = plain[SO] = plain[SI] = plain[ESC] = false;
        if (direct) plain[CR] = plain[EOF_MARK] = false;
    }
};
constexpr PlainTable CHUNK_PLAIN(false);
constexpr PlainTable LINE_PLAIN(true);

// While the katakana set is in effect, what each byte gives: 0x21-0x5F (with
// or without its high bit) the katakana byte, any other byte itself without
// its high bit; and the bytes that stop a run of them, as for PlainTable,
// plus SO, SI and ESC with their high bits.
struct KanaTable {
    unsigned char out[256];
    bool stops[256];
    constexpr explicit KanaTable(bool direct) : out(), stops() {
        for (int b = 0; b < 256; ++b) {
            const int low = b & 0x7F;
            out[b] = static_cast<unsigned char>(low >= 0x21 && low <= 0x5F ? low | 0x80 : low);
            stops[b] = low == SO || low == SI || low == ESC;
        }
        stops[0] = stops[LF] = true;
        if (direct) stops[CR] = stops[EOF_MARK] = true;
    }
};
constexpr KanaTable CHUNK_KANA(false);
constexpr KanaTable LINE_KANA(true);

// The two shift flags, 0 or 0x80 each.
struct Shifts {
    unsigned char kanji = 0;
    unsigned char kana = 0;
};

// Applies the shift code b (SO or SI, with or without its high bit); returns
// false when b is neither.
bool SelectShiftCode(Shifts& shifts, unsigned char b) {
    const unsigned char code = b & 0x7F;
    if (code != SO && code != SI) return false;
    shifts = {0, static_cast<unsigned char>(code == SO ? 0x80 : 0)};
    return true;
}

// The escape sequences we know, ESC a b, by the class of each byte: a is
// '$' (1) or '(' (2), b is '@' (1), 'B' (2), 'H' or 'J' (3) or 'I' (4); every
// other byte is class 0. Text dense in escape sequences meets them in no
// order a branch could learn, so they are told apart by lookups.
struct EscapeTable {
    unsigned char first[256];
    unsigned char second[256];
    bool known[3 * 5];
    Shifts selects[3 * 5];
    constexpr EscapeTable() : first(), second(), known(), selects() {
        first['$'] = 1;
        first['('] = 2;
        second['@'] = 1;
        second['B'] = 2;
        second['H'] = second['J'] = 3;
        second['I'] = 4;
        const Shifts kanji = {0x80, 0}, ascii = {0, 0}, kana = {0, 0x80};
        known[1 * 5 + 1] = known[1 * 5 + 2] = true;                      // ESC $ @, ESC $ B
        selects[1 * 5 + 1] = selects[1 * 5 + 2] = kanji;
        known[2 * 5 + 2] = known[2 * 5 + 3] = known[2 * 5 + 4] = true;  // ESC ( B, H, J and I
        selects[2 * 5 + 2] = selects[2 * 5 + 3] = ascii;
        selects[2 * 5 + 4] = kana;
    }
};
constexpr EscapeTable ESCAPES;

// Applies the escape sequence ESC a b; returns false when it is none we know.
bool SelectCharacterSet(Shifts& shifts, unsigned char a, unsigned char b) {
    const unsigned sequence = ESCAPES.first[a] * 5u + ESCAPES.second[b];
    if (!ESCAPES.known[sequence]) return false;
    shifts = ESCAPES.selects[sequence];
    return true;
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

// PutPair for a code of the grid, without a division: with row = 2h + o,
// k = 188h + (94o + cell), and 94o + cell stays below 188, so q = h and
// r = 94o + cell.
constexpr void PutCode(unsigned row, unsigned cell, unsigned char* code) {
    const unsigned lead = (row >> 1) + 0x81;
    const unsigned trail = (row & 1) * 94 + cell + 0x40;
    code[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    code[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
}

// The Shift_JIS code of every code of the grid, indexed by j1 + 256 * j2
// with j1's high bit cleared (one 16-bit load and a mask on a little-endian
// machine): one load per character in the runs. Every other pair of bytes
// has code 0 0.
struct GridTable {
    unsigned char code[256 * 256][2];
    constexpr GridTable() : code() {
        for (unsigned row = 0; row < 94; ++row) {
            for (unsigned cell = 0; cell < 94; ++cell) PutCode(row, cell, code[row + 0x21 + 256 * (cell + 0x21)]);
        }
    }
};
constexpr GridTable GRID;

// The Shift_JIS code of the pair at p, the first byte's high bit cleared, as
// a value; 0 when it is no code of the grid.
uint16_t GridCode(const unsigned char* p) { return LoadCode(GRID.code[PairIndex(p) & 0xFF7Fu]); }

// Copies the run of plain bytes at p, up to `stop` at most, to `out`, a word
// at a time, and moves `out` past it; returns the end of the run. A plain
// control byte (TAB) goes on with the run. The run ends at a byte that ends
// the text at the latest, the NUL behind the chunk or the block, so the words
// read stay within the buffer; the few bytes written behind the run
// (PASS_OVERRUN) are overwritten by what follows it.
template <bool DIRECT>
unsigned char* CopyPlainRun(unsigned char* p, const unsigned char* stop, unsigned char*& out) {
    const PlainTable& table = DIRECT ? LINE_PLAIN : CHUNK_PLAIN;
    const unsigned char* runEnd = p;
    for (;;) {
        const uint64_t word = LoadWord(runEnd);
        StoreWord(out + (runEnd - p), word);
        const uint64_t ends = HighBytes(word) | BytesBelow(word, 0x20);  // outside 0x20-0x7F
        if (ends == 0) {
            runEnd += WORD_SIZE;
        } else {
            runEnd += FirstFlagged(ends);
            if (!table.plain[*runEnd]) break;
            ++runEnd;  // the word stored it
        }
        if (runEnd >= stop) break;  // a direct line can run far past its chunk
    }
    const ptrdiff_t taken = (runEnd < stop ? runEnd : stop) - p;
    out += taken;
    return p + taken;
}

}  // namespace

int Jis2Sjis(ConversionState& state, unsigned char* p, unsigned char*& out, bool directLine) {
    const unsigned char b = p[0] & 0x7F;
    // What ends the text behind p. A chunk can hold a line end or the mark
    // where an escape step cleared a high bit, and then they are text.
    const bool lastByte = directLine ? IsTextEnd(p[1]) : p[1] == 0;
    Shifts shifts = {state.kanjiShift, state.kanaShift};
    if (SelectShiftCode(shifts, b)) {
        state.kanjiShift = shifts.kanji;
        state.kanaShift = shifts.kana;
        return 1;
    }
    if (b == ESC) {
        // The two bytes behind an ESC lose their high bits in the text itself,
        // even when they turn out to begin no known sequence.
        if (!lastByte) {
            p[1] &= 0x7F;
            p[2] &= 0x7F;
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
    if (b < 0x21 || b > 0x7E || lastByte) {
        *out++ = b;
        return 1;
    }
    PutPair(b, p[1], out);  // the second byte keeps its high bit
    out += 2;
    return 2;
}

namespace {

// Converts the text at p, writing at `out`, until a byte ends it or, in a
// chunk that filled up (CUT), until the cut rule fires: once fewer than
// five bytes are left before the first NUL at or after p, `nul`. Returns
// where it stopped. In a chunk the rule carries the last bytes; a direct
// line leaves that to its caller, and returns nullptr, having changed no
// byte of the text, at an escape sequence whose two bytes the step would
// rewrite. `shiftFlags` live in a local of the caller: the compiler must
// assume that any store through `out` may change the state's copy.
template <bool DIRECT, bool CUT>
unsigned char* ConvertText(ConversionState& state, unsigned char* p, const unsigned char* nul,
                           unsigned char*& outCursor, Shifts& shiftFlags) {
    // Locals, not the references: a byte stored through `out` could alias them.
    unsigned char* out = outCursor;
    Shifts shifts = shiftFlags;
    // The runs below go only up to `stop`, where the rule has to be asked
    // again; in a chunk that ended at its line end they stop at its end of
    // their own accord.
    const unsigned char* stop = !CUT ? nul : (nul - p >= 4 ? nul - 4 : p);
    for (;;) {
        // The run of the set in effect, where one starts at p: the bulk of
        // any text. Each ends at an escape sequence most of the time.
        if (shifts.kanji) {
            while (p < stop) {
                const uint16_t code = GridCode(p);
                if (code == 0) break;
                StoreCode(out, code);
                out += 2;
                p += 2;
            }
        } else if (!shifts.kana) {
            if (p < stop) p = CopyPlainRun<DIRECT>(p, stop, out);
        } else {
            const KanaTable& kana = DIRECT ? LINE_KANA : CHUNK_KANA;
            while (p < stop && !kana.stops[*p]) *out++ = kana.out[*p++];
        }

        // What ended the run, or stands at p where none started.
        const unsigned char b = *p;
        if (DIRECT ? IsTextEnd(b) : (b == 0 || b == LF)) break;
        if (CUT && nul - p < 5) {  // the cut rule: carry the last bytes to the next chunk
            if (!DIRECT) CarryTail(state, p, nul);
            break;
        }
        // A known escape sequence of 7-bit bytes only switches the set; the
        // step would clear high bits that are clear already.
        if (b == ESC && SelectCharacterSet(shifts, p[1], p[2])) {
            p += 3;
            continue;
        }
        if (SelectShiftCode(shifts, b)) {  // shift out to katakana, shift in to ASCII
            ++p;
            continue;
        }

        // An ESC step clears the high bits of the two bytes behind it, which
        // could make a line end or a NUL inside the line.
        const bool escape = (b & 0x7F) == ESC;
        if (DIRECT && escape && ((p[1] | p[2]) & 0x80) != 0) return nullptr;
        // The step works on the state's flags and a copy of the cursor, so
        // that `out` itself can stay in a register.
        unsigned char* const step = p;
        unsigned char* stepOut = out;
        state.kanjiShift = shifts.kanji;
        state.kanaShift = shifts.kana;
        p += Jis2Sjis(state, p, stepOut, DIRECT);
        shifts = {state.kanjiShift, state.kanaShift};
        out = stepOut;
        if (!DIRECT && escape && CUT) {  // the step may have made a NUL of either byte
            if (step[1] == 0) nul = step + 1;
            else if (step[2] == 0 && step + 2 < nul) nul = step + 2;
            stop = nul - p >= 4 ? nul - 4 : p;
        }
    }
    outCursor = out;
    shiftFlags = shifts;
    return p;
}

}  // namespace

int32_t JisToSjisPass(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    unsigned char* const p = state.work;
    // In a chunk that filled up, the cut rule measures from the first NUL at
    // or after p. An ESC step can make one of the two bytes behind it NUL by
    // clearing its high bit, so it is kept up to date.
    const bool cut = state.cutFlag != 0;
    const unsigned char* nul = p + length;
    if (cut) nul = static_cast<const unsigned char*>(std::memchr(p, 0, static_cast<size_t>(length) + 1));
    Shifts shifts = {state.kanjiShift, state.kanaShift};
    if (cut) ConvertText<false, true>(state, p, nul, out, shifts);
    else ConvertText<false, false>(state, p, nul, out, shifts);
    state.kanjiShift = shifts.kanji;
    state.kanaShift = shifts.kana;
    return static_cast<int32_t>(out - start);
}

bool JisToSjisLines(ConversionState& state) {
    ByteSource& source = state.source;
    ByteSink& sink = state.target;
    unsigned char* const end = source.buffer + source.end;
    const unsigned char* const sinkFull = sink.buffer + STREAM_BUFFER_SIZE;
    // Locals, not the records' fields: a byte stored through `out` could alias them.
    unsigned char* p = source.buffer + source.position;
    unsigned char* out = sink.buffer + sink.length;
    int32_t afterCr = state.afterCr;
    Shifts shifts = {state.kanjiShift, state.kanaShift};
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
        // as if cut; one that ends before the rule would fire stops at its end.
        unsigned char* const line = p;
        unsigned char* const record = out;
        const bool full = end - line >= CHUNK_LIMIT;
        unsigned char* const chunkEnd = line + CHUNK_LIMIT;
        const Shifts before = shifts;
        unsigned char* stopped = full ? ConvertText<true, true>(state, p, chunkEnd, out, shifts)
                                      : ConvertText<true, false>(state, p, end, out, shifts);
        // Else an escape sequence to rewrite, or the line runs off the block.
        bool direct = stopped != nullptr && stopped < end;
        bool cut = false;
        if (direct && IsTextEnd(*stopped)) {
            direct = *stopped != 0;  // a line end, or a NUL in the line
        } else if (direct) {
            // The cut rule fired: the line's chunk fills up, unless its end or a
            // NUL lies in what is left of it. A line that ends there after all
            // is converted up to its end.
            const unsigned char* lineEnd = stopped;
            while (lineEnd < chunkEnd && !IsTextEnd(*lineEnd)) ++lineEnd;
            if (lineEnd == chunkEnd) {
                CarryTail(state, stopped, chunkEnd);
                state.cutFlag = line[CHUNK_LIMIT - 1];
                cut = true;
            } else if (*lineEnd == 0) {
                direct = false;
            } else {
                stopped = ConvertText<true, false>(state, stopped, lineEnd, out, shifts);
                direct = stopped != nullptr;
            }
        }
        if (!direct) {  // the line goes through the chunk reader, from its start
            shifts = before;
            p = line;
            out = record;
            chunkNext = true;
            break;
        }
        out[0] = CR;
        out[1] = LF;
        out += 2;
        if (cut) {  // the line goes on in the next chunk
            p = chunkEnd;
            afterCr = 0;
            chunkNext = true;
            break;
        }
        // The line end itself; a mark in the middle of a line ends only the line.
        p = stopped;
        afterCr = *p == CR ? 1 : 0;
        ++p;
    }
    state.kanjiShift = shifts.kanji;
    state.kanaShift = shifts.kana;
    source.position = static_cast<int32_t>(p - source.buffer);
    sink.length = static_cast<int32_t>(out - sink.buffer);
    state.afterCr = afterCr;
    return chunkNext;
}
