// The steps of mode 1: Shift_JIS to 7-bit JIS. Each two-byte Shift_JIS code
// becomes its JIS code by the code grid's arithmetic (code_grid.h); each run
// of two-byte characters, half-width katakana widened among them, is framed
// by KANJI_IN and KANJI_OUT, and every chunk and line ends in ASCII.
//
// Lead bytes F0-FC lie outside JIS X 0208 and take a step of their own
// (PutBeyondGrid): code page 932's IBM extensions (FA40-FC4B) become the JIS
// code of their NEC or JIS X 0208 twin (cp932_twins.h), its user-defined area
// (F040-F9FC) the geta mark, which the conversion counts; any other pair
// keeps the bytes the arithmetic gives (F0 3F gives 7E 7E). The byte 0x80,
// and a pair whose code would hold NUL, LF, CR or the end-of-file mark,
// are no text: each becomes the geta mark too, and is counted.
#ifndef SLATELOAD_CONVERT_SJIS_TO_JIS_H
#define SLATELOAD_CONVERT_SJIS_TO_JIS_H

#include <cstring>

#include "code_grid.h"
#include "records.h"
#include "cp932_twins.h"
#include "kana_to_wide.h"  // Kana2Wide
#include "pair_tables.h"
#include "runs.h"
#include "scans.h"
#include "sjis_blocks.h"
#include "words.h"

namespace {
namespace sjis {

inline bool IsKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// The bytes that end a run of ASCII: those from 0x80 up and those that end the text.
struct RunEndTable {
    bool ends[256];
    constexpr RunEndTable() : ends() {
        for (int b = 0; b < 256; ++b) ends[b] = b >= 0x80 || TEXT_END.ends[b];
    }
};
constexpr RunEndTable RUN_ENDS;

constexpr unsigned char LAST_USER_DEFINED_LEAD = 0xF9;  // F0-F9: the user-defined area

inline bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The pair of a lead byte F0-FC and any trail byte but NUL: an IBM extension
// becomes its twin's code, a user-defined character the geta mark; every
// other pair keeps the arithmetic. Returns 1 when it wrote the geta mark.
inline int PutBeyondGrid(unsigned char s1, unsigned char s2, unsigned char* code) {
    if (IsTrailByte(s2)) {
        if (s1 <= LAST_USER_DEFINED_LEAD) {
            code[0] = GETA_MARK_JIS[0];
            code[1] = GETA_MARK_JIS[1];
            return 1;
        }
        const uint16_t twin = IBM_EXTENSION_TWINS[s1 - IBM_EXTENSION_FIRST_LEAD][s2 - IBM_EXTENSION_FIRST_TRAIL];
        if (twin != 0) {
            code[0] = static_cast<unsigned char>(twin >> 8);
            code[1] = static_cast<unsigned char>(twin & 0xFF);
            return 0;
        }
    }
    SjisCharacterToJis(s1, s2, code);
    return 0;
}

// The JIS code of the pair at p, as a value, 0 when it is no character of the
// common kind (lead bytes F0-FC are left to PutBeyondGrid).
inline uint16_t CharacterCode(const unsigned char* p) { return LoadCode(SJIS_TO_JIS_PAIRS.code[PairIndex(p)]); }

// True when p begins a character that the runs convert: a common two-byte
// character or a half-width katakana.
inline bool IsTwoByteStart(const unsigned char* p) { return CharacterCode(p) != 0 || IsKana(p[0]); }

// Writes the sequence as one 4-byte store; what follows overwrites the
// fourth byte (PASS_OVERRUN).
inline void Put(unsigned char*& out, const unsigned char (&sequence)[3]) {
    const unsigned char word[4] = {sequence[0], sequence[1], sequence[2], 0};
    std::memcpy(out, word, sizeof word);
    out += 3;
}

inline int PutAscii(unsigned char& kanjiShift, unsigned char b, unsigned char*& out) {
    if (kanjiShift) {
        kanjiShift = 0;
        Put(out, KANJI_OUT);
    }
    *out++ = b;
    return 1;
}

// Sjis2Jis: converts the character at p, writes it at `out` and advances
// `out`, counting a geta mark in `replacedCount`; returns the number of input
// bytes taken. p[0] never ends the text.
inline int Sjis2Jis(unsigned char& kanjiShift, const unsigned char* p, unsigned char*& out, uint64_t& replacedCount) {
    const unsigned char b = p[0];
    if (b <= 0x7F) return PutAscii(kanjiShift, b, out);
    if (b == 0xA0) return PutAscii(kanjiShift, SPACE, out);

    unsigned char code[2];
    int taken;
    if (IsKana(b)) {
        taken = Kana2Wide(p, code);
    } else if (IsLeadByte(b)) {
        // A first byte with the text ending behind it has no character to
        // make: it is dropped, as no 7-bit byte could stand for half a code.
        if (IsTextEnd(p[1])) return 1;
        if (b >= FIRST_LEAD_BEYOND_GRID) replacedCount += static_cast<uint64_t>(PutBeyondGrid(b, p[1], code));
        else SjisPairToJis(b, p[1], code);
        // Lead 0x81 with a trail byte below 0x40 gives a cell below 0x21:
        // where that is NUL, LF, CR or the end-of-file mark, the pair is no text.
        if (IsTextEnd(code[1])) {
            code[0] = GETA_MARK_JIS[0];
            code[1] = GETA_MARK_JIS[1];
            ++replacedCount;
        }
        taken = 2;
    } else if (ClearsToTextEnd(b)) {  // 0x80: no text, so the geta mark
        code[0] = GETA_MARK_JIS[0];
        code[1] = GETA_MARK_JIS[1];
        ++replacedCount;
        taken = 1;
    } else {
        // 0xFD-0xFF are no Shift_JIS bytes: the high bit goes, and the byte
        // is ASCII. Left inside a run of two-byte codes it would be half a
        // code that shifts every code behind it, and read otherwise where
        // the cut of a long line ends the run before it.
        return PutAscii(kanjiShift, b & 0x7F, out);
    }

    if (!kanjiShift) {
        kanjiShift = 0x80;
        Put(out, KANJI_IN);
    }
    out[0] = code[0];
    out[1] = code[1];
    out += 2;
    return taken;
}

}  // namespace sjis

// The step set of mode 1 over the kernel's scan. The source bytes are never
// changed in this mode, so the cut rule's position is known in advance: the
// pass converts up to four bytes short of the NUL, and a step that takes two
// bytes can land one past that.
template <class V>
struct SjisToJis {
    static constexpr int32_t MODE = MODE_SJIS_TO_JIS;
    using Shifts = unsigned char;  // kanjiShift: every chunk and line opens and closes in ASCII
    using Scan = Scans<V>;

    // Whether a line of plain ASCII comes out as it stands: always, as every line opens in ASCII.
    static bool InAscii(Shifts) { return true; }

    // The common lines, a block at a time (sjis_blocks.h), where the kernel
    // has the vector arithmetic: every line opens in ASCII. The portable
    // kernel's word arithmetic classifies a block slower than its steps
    // convert the lines.
    static const unsigned char* ConvertCommonLines(const unsigned char* p, const unsigned char* end,
                                                   unsigned char*& out, const unsigned char* full, int32_t& afterCr,
                                                   Shifts&) {
        if constexpr (V::VECTOR_PAIRS) {
            return sjis_blocks::ConvertCommonLines<V>(p, end, out, full, afterCr);
        } else {
            return p;
        }
    }

    static Shifts Load(const ConversionState& state) { return state.kanjiShift; }
    static void Keep(ConversionState& state, Shifts shift) { state.kanjiShift = shift; }

    static void EndRecord(unsigned char*& out, Shifts& shift) {
        if (shift) sjis::Put(out, KANJI_OUT);
        shift = 0;
    }

    // Converts pairs that the kernel's vector arithmetic takes, the bulk of
    // any run of two-byte characters: lead bytes up to 0xEF with trail bytes 0x40-0xFC.
    // Stops short of `stop` as the pairs one at a time would.
    SLATELOAD_INLINE static void VectorPairs(const unsigned char*& p, const unsigned char* stop, unsigned char*& out) {
        ::VectorPairs<Scan, Scan::SjisPairBreaks, SjisPairsToJis<V>>(p, stop, out);
    }

    // Converts the run of two-byte characters (with the katakana that widen
    // to them) at p, the bulk of any Japanese text, framing it in KANJI_IN;
    // returns false, having done nothing, when none starts at p.
    SLATELOAD_INLINE static bool TwoByteRun(const unsigned char*& p, const unsigned char* stop, unsigned char*& out,
                                            unsigned char& shift) {
        if constexpr (Scan::VECTOR_PAIRS) {
            // Most runs start with a pair the vector takes: KANJI_IN goes
            // ahead on that guess, and back when no pair was taken.
            unsigned char* const at = out;
            if (!shift) sjis::Put(out, KANJI_IN);
            const unsigned char* const first = p;
            VectorPairs(p, stop, out);
            if (p == first) {
                out = at;
                if (!sjis::IsTwoByteStart(p)) return false;
                if (!shift) sjis::Put(out, KANJI_IN);
            }
            shift = 0x80;
            while (p < stop) {
                const unsigned char b = *p;
                if (b < 0x80) {
                    // The run ends here, unless one ASCII byte stands between
                    // two-byte characters: then the run closes before it and
                    // opens again behind it.
                    if (IsTextEnd(b) || p + 1 >= stop || p[1] < 0x80 ||
                        !(sjis::IsKana(p[1]) || sjis::CharacterCode(p + 1) != 0))
                        break;
                    sjis::Put(out, KANJI_OUT);
                    *out++ = *p++;
                    sjis::Put(out, KANJI_IN);
                } else if (sjis::IsKana(b)) {
                    p += Kana2Wide(p, out);
                    out += 2;
                } else {
                    const unsigned char* const next = p;
                    VectorPairs(p, stop, out);
                    if (p != next) continue;
                    // A pair the vector leaves (a trail byte from 0xFD), or no
                    // character of the common kind (lead bytes F0-FC among them).
                    const uint16_t code = sjis::CharacterCode(p);
                    if (code == 0) break;
                    StoreCode(out, code);
                    out += 2;
                    p += 2;
                }
            }
            return true;
        } else {
            if (!sjis::IsTwoByteStart(p)) return false;
            if (!shift) {
                shift = 0x80;
                sjis::Put(out, KANJI_IN);
            }
            do {
                const uint16_t code = sjis::CharacterCode(p);
                if (code != 0) {
                    StoreCode(out, code);
                    out += 2;
                    p += 2;
                } else if (sjis::IsKana(p[0])) {
                    p += Kana2Wide(p, out);
                    out += 2;
                } else if (p[0] < 0x80 && !IsTextEnd(p[0]) && p + 1 < stop && sjis::IsTwoByteStart(p + 1)) {
                    // One ASCII byte between two-byte characters: the run
                    // closes before it and opens again behind it.
                    sjis::Put(out, KANJI_OUT);
                    *out++ = *p++;
                    sjis::Put(out, KANJI_IN);
                } else {
                    break;
                }
            } while (p < stop);
            return true;
        }
    }

    template <bool DIRECT, bool CUT>
    SLATELOAD_INLINE static unsigned char* Convert(ConversionState& state, unsigned char* text,
                                                   const unsigned char*& nul, unsigned char*& outCursor,
                                                   Shifts& shiftFlag) {
        const unsigned char* stop = !CUT ? nul : (nul - text >= 4 ? nul - 4 : text);
        const unsigned char* p = text;
        // Locals, not the references: a byte stored through `out` could alias them.
        unsigned char* out = outCursor;
        unsigned char shift = shiftFlag;
        while (p < stop) {
            const unsigned char b = *p;
            if (b < 0x80) {
                if (IsTextEnd(b)) break;
                if (shift) {
                    shift = 0;
                    sjis::Put(out, KANJI_OUT);
                }
                // A run of ASCII goes through as it stands.
                const unsigned char* const runEnd = CopyTextRun<Scan>(p, stop, out, sjis::RUN_ENDS.ends);
                if (runEnd >= stop) {
                    out += stop - p;
                    p = stop;
                    break;
                }
                out += runEnd - p;
                p = runEnd;
                // The run ended at the end of the text or at a two-byte
                // character, told apart here once.
                if (*p < 0x80) break;
            }
            if (TwoByteRun(p, stop, out, shift)) continue;
            p += sjis::Sjis2Jis(shift, p, out, state.replacedCount);
        }
        outCursor = out;
        shiftFlag = shift;
        return const_cast<unsigned char*>(p);
    }
};

}  // namespace

#endif
