// The steps of mode 2: 7-bit JIS to Shift_JIS. Each two-byte JIS code
// becomes its Shift_JIS code by the code grid's arithmetic (code_grid.h).
// Every byte looked at as the first byte of something loses its high bit
// first, so 8-bit input is taken as 7-bit, except the bytes that would turn
// into NUL, LF, CR or the end-of-file mark (ClearsToTextEnd): those are no
// text, keep their high bit, and become the geta mark where a step looks at
// them, counted as replaced. We don't distinguish JIS X
// 0208-1978 and -1983: ESC $ @ and ESC $ B act alike, and ESC ( H and
// ESC ( J return to ASCII like ESC ( B. Both shift states carry over from
// chunk to chunk and line to line.
#ifndef SLATELOAD_CONVERT_JIS_TO_SJIS_H
#define SLATELOAD_CONVERT_JIS_TO_SJIS_H

#include "code_grid.h"
#include "records.h"
#include "jis_blocks.h"
#include "pair_tables.h"
#include "runs.h"
#include "scans.h"
#include "words.h"

namespace {
namespace jis {

// The bytes that end a run of plain bytes, those that pass unchanged while
// neither shift is in effect. In a direct line CR and the end-of-file mark
// end the text, as the NUL behind a chunk does; a chunk never holds them.
struct PlainEndTable {
    bool ends[256];
    constexpr explicit PlainEndTable(bool direct) : ends() {
        for (int b = 0x80; b <= 0xFF; ++b) ends[b] = true;
        ends[NUL] = ends[LF] = ends[SO] = ends[SI] = ends[ESC] = true;
        if (direct) ends[CR] = ends[EOF_MARK] = true;
    }
};
constexpr PlainEndTable CHUNK_PLAIN_ENDS(false);
constexpr PlainEndTable LINE_PLAIN_ENDS(true);

// While the katakana set is in effect, what each byte gives: 0x21-0x5F (with
// or without its high bit) the katakana byte, any other byte itself without
// its high bit; and the bytes that stop a run of them, as for PlainEndTable,
// plus SO, SI and ESC with their high bits, and the bytes that are no text
// (the step writes the geta mark for them).
struct KanaTable {
    unsigned char out[256];
    bool stops[256];
    constexpr explicit KanaTable(bool direct) : out(), stops() {
        for (int b = 0; b < 256; ++b) {
            const int low = b & 0x7F;
            out[b] = static_cast<unsigned char>(low >= 0x21 && low <= 0x5F ? low | 0x80 : low);
            stops[b] = low == SO || low == SI || low == ESC || (b >= 0x80 && TEXT_END.ends[low]);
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
inline bool SelectShiftCode(Shifts& shifts, unsigned char b) {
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
        first[0x24] = 1;                  // '$'
        first[0x28] = 2;                  // '('
        second[0x40] = 1;                 // '@'
        second[0x42] = 2;                 // 'B'
        second[0x48] = second[0x4A] = 3;  // 'H', 'J'
        second[0x49] = 4;                 // 'I'
        const Shifts kanji = {0x80, 0}, ascii = {0, 0}, kana = {0, 0x80};
        known[1 * 5 + 1] = known[1 * 5 + 2] = true;  // ESC $ @, ESC $ B
        selects[1 * 5 + 1] = selects[1 * 5 + 2] = kanji;
        known[2 * 5 + 2] = known[2 * 5 + 3] = known[2 * 5 + 4] = true;  // ESC ( B, H, J and I
        selects[2 * 5 + 2] = selects[2 * 5 + 3] = ascii;
        selects[2 * 5 + 4] = kana;
    }
};
constexpr EscapeTable ESCAPES;

// Applies the escape sequence ESC a b; returns false when it is none we know.
inline bool SelectCharacterSet(Shifts& shifts, unsigned char a, unsigned char b) {
    const unsigned sequence = ESCAPES.first[a] * 5u + ESCAPES.second[b];
    if (!ESCAPES.known[sequence]) return false;
    shifts = ESCAPES.selects[sequence];
    return true;
}

// The Shift_JIS code of the pair at p, the first byte's high bit cleared, as
// a value; 0 when it is no code of the grid.
inline uint16_t GridCode(const unsigned char* p) { return LoadCode(JIS_TO_SJIS_PAIRS.code[PairIndex(p) & 0xFF7Fu]); }

// Jis2Sjis: converts the text at p, writes it at `out` and advances `out`,
// counting a geta mark in `replacedCount`; returns the number of input bytes
// taken (a removed code is taken too). p[0] never ends the text. In
// `directLine`, p stands in a direct line, whose end behind p ends the text
// as a NUL does.
inline int Jis2Sjis(Shifts& state, unsigned char* p, unsigned char*& out, bool directLine, uint64_t& replacedCount) {
    const unsigned char b = p[0] & 0x7F;
    // What ends the text behind p (a chunk holds no line end and no mark).
    const bool lastByte = directLine ? IsTextEnd(p[1]) : p[1] == 0;
    if (SelectShiftCode(state, b)) return 1;
    if (b == ESC) {
        // The two bytes behind an ESC lose their high bits in the text itself,
        // even when they turn out to begin no known sequence; a byte that is
        // no text keeps it, so the step makes no line end, mark or NUL, and
        // the bytes read the same wherever the cut of a long line falls.
        if (!lastByte) {
            // In a direct line they are clear already (else the line went
            // back to the chunk reader), and the text is not written there.
            if (!directLine) {
                if (!ClearsToTextEnd(p[1])) p[1] &= 0x7F;
                if (!ClearsToTextEnd(p[2])) p[2] &= 0x7F;
            }
            if (SelectCharacterSet(state, p[1], p[2])) return 3;
        }
    }

    if (ClearsToTextEnd(p[0])) {  // no text, in every set
        out[0] = GETA_MARK_SJIS[0];
        out[1] = GETA_MARK_SJIS[1];
        out += 2;
        ++replacedCount;
        return 1;
    }
    if (!state.kanji) {
        *out++ = (state.kana && b >= 0x21 && b <= 0x5F) ? static_cast<unsigned char>(b | 0x80) : b;
        return 1;
    }
    // A byte outside 0x21-0x7E, or a first byte with the text ending behind
    // it, has no pair to make: it goes through as it stands.
    if (b < 0x21 || b > 0x7E || lastByte) {
        *out++ = b;
        return 1;
    }
    JisPairToSjis(b, p[1], out);  // the second byte keeps its high bit
    out += 2;
    return 2;
}

}  // namespace jis

// The step set of mode 2 over the kernel's scan.
template <class V>
struct JisToSjis {
    static constexpr int32_t MODE = MODE_JIS_TO_SJIS;
    using Shifts = jis::Shifts;  // both carry over from chunk to chunk and line to line
    using Scan = Scans<V>;

    // Whether a run of codes goes by the vector arithmetic past its first
    // two. Not with SSE2, whose steps take all of this mode's text: there two
    // codes a turn by the table measured faster than its 16-byte vectors,
    // whose runs in text are short.
    static constexpr bool VECTOR_CODES = Scan::VECTOR_PAIRS && V::BYTE_SHUFFLE;

    // Whether a line of plain ASCII comes out as it stands: while neither set is shifted in.
    static bool InAscii(Shifts shifts) { return (shifts.kanji | shifts.kana) == 0; }

    // The common lines, a block at a time (jis_blocks.h), from a line start
    // in ASCII; they end in ASCII. Only where the kernel has a byte shuffle
    // (AVX2, SSSE3, NEON): SSE2 would walk the block's places, which measured slower
    // than the steps, whose runs of codes and of ASCII take this text fast
    // already.
    static const unsigned char* ConvertCommonLines(const unsigned char* p, const unsigned char* end,
                                                   unsigned char*& out, const unsigned char* full, int32_t& afterCr,
                                                   Shifts& shifts) {
        if constexpr (V::VECTOR_PAIRS && V::BYTE_SHUFFLE) {
            if ((shifts.kanji | shifts.kana) != 0) return p;
            return jis_blocks::ConvertCommonLines<V>(p, end, out, full, afterCr);
        } else {
            return p;
        }
    }

    static Shifts Load(const ConversionState& state) { return {state.kanjiShift, state.kanaShift}; }
    static void Keep(ConversionState& state, Shifts shifts) {
        state.kanjiShift = shifts.kanji;
        state.kanaShift = shifts.kana;
    }
    static void EndRecord(unsigned char*&, Shifts&) {}

    // Converts the codes of a run that the kernel's vector arithmetic takes:
    // both bytes 0x21-0x7E. Stops short of `stop` as the codes one at a time would.
    SLATELOAD_INLINE static void VectorPairs(const unsigned char*& p, const unsigned char* stop, unsigned char*& out) {
        ::VectorPairs<Scan, Scan::JisPairBreaks, JisPairsToSjis<V>>(p, stop, out);
    }

    // The cut rule's runs go only up to `stop`, four bytes short of `nul`,
    // where the rule has to be asked again; in a chunk that ended at its line
    // end they stop at its end of their own accord. A direct line returns
    // nullptr, having changed no byte of the text, at an escape sequence
    // whose two bytes the step would rewrite.
    template <bool DIRECT, bool CUT>
    SLATELOAD_INLINE static unsigned char* Convert(ConversionState& state, unsigned char* p, const unsigned char*& nul,
                                                   unsigned char*& outCursor, Shifts& shiftFlags) {
        // Locals, not the references: a byte stored through `out` could alias them.
        unsigned char* out = outCursor;
        Shifts shifts = shiftFlags;
        const unsigned char* const stop = !CUT ? nul : (nul - p >= 4 ? nul - 4 : p);
        for (;;) {
            // The run of the set in effect, where one starts at p: the bulk of
            // any text. Each ends at an escape sequence most of the time.
            if (shifts.kanji) {
                // The first two codes without a branch on their number: text
                // dense in escape sequences has runs of one or two, in no order
                // a branch could learn. A third code means a longer run: the
                // vector takes it where the kernel has one, the table a code
                // whose first byte has its high bit set, which the step clears.
                if (p < stop) {
                    const uint16_t first = jis::GridCode(p);
                    if (first != 0) {
                        const uint16_t second = jis::GridCode(p + 2);
                        StoreCode(out, first);
                        StoreCode(out + 2, second);
                        const ptrdiff_t taken = second != 0 && p + 2 < stop ? 4 : 2;
                        p += taken;
                        out += taken;
                    }
                }
                while (p < stop) {
                    const uint16_t code = jis::GridCode(p);
                    if (code == 0) break;
                    if constexpr (VECTOR_CODES) {
                        const unsigned char* q = p;
                        VectorPairs(q, stop, out);
                        if (q != p) {
                            p += q - p;
                            continue;
                        }
                    } else {
                        // Else two codes a turn, the second as above.
                        const uint16_t second = jis::GridCode(p + 2);
                        StoreCode(out, code);
                        StoreCode(out + 2, second);
                        const ptrdiff_t taken = second != 0 && p + 2 < stop ? 4 : 2;
                        p += taken;
                        out += taken;
                        continue;
                    }
                    StoreCode(out, code);
                    out += 2;
                    p += 2;
                }
            } else if (!shifts.kana) {
                if (p < stop) {
                    const unsigned char* const runEnd =
                        CopyTextRun<Scan>(p, stop, out, (DIRECT ? jis::LINE_PLAIN_ENDS : jis::CHUNK_PLAIN_ENDS).ends);
                    const ptrdiff_t taken = (runEnd < stop ? runEnd : stop) - p;
                    out += taken;
                    p += taken;
                }
            } else {
                // The first two bytes without a branch on their number, as the codes above.
                const jis::KanaTable& kana = DIRECT ? jis::LINE_KANA : jis::CHUNK_KANA;
                if (p < stop && !kana.stops[p[0]]) {
                    out[0] = kana.out[p[0]];
                    out[1] = kana.out[p[1]];
                    const ptrdiff_t taken = p + 1 < stop && !kana.stops[p[1]] ? 2 : 1;
                    p += taken;
                    out += taken;
                }
                while (p < stop && !kana.stops[*p]) *out++ = kana.out[*p++];
            }

            // What ended the run, or stands at p where none started. The cut
            // rule fires once fewer than five bytes are left before `nul`,
            // that is from `stop` on. A known escape sequence of 7-bit bytes
            // only switches the set; the step would clear high bits that are
            // clear already.
            const unsigned char b = *p;
            if (CUT && p >= stop) break;
            if (b == ESC) {
                if (jis::SelectCharacterSet(shifts, p[1], p[2])) {
                    p += 3;
                    continue;
                }
            } else if (EndsText<DIRECT>(b)) {
                break;
            } else if (jis::SelectShiftCode(shifts, b)) {  // shift out to katakana, shift in to ASCII
                ++p;
                continue;
            }

            // An ESC step clears the high bits of the two bytes behind it in
            // the text, which a direct line leaves to its chunk.
            if (DIRECT && (b & 0x7F) == ESC && ((p[1] | p[2]) & 0x80) != 0) return nullptr;
            p += jis::Jis2Sjis(shifts, p, out, DIRECT, state.replacedCount);
        }
        outCursor = out;
        shiftFlags = shifts;
        return p;
    }
};

}  // namespace

#endif
