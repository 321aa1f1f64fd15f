// Reading a source without writing it: each decoder of the list over a
// piece, counting what is not text and what 7-bit JIS would hold outside
// JIS X 0208, with the line and column of the first bad place as a
// conversion gives them.
#include <cstring>

#include "../vector_words.h"
#include "encoding_conversion.h"
#include "encoding_headers.h"  // each encoding's header, as the list names it
#include "encoding_joins.h"
#include "mapping.h"

namespace encodings {
namespace {

void TakeNotText(EncodingCheck& c, const unsigned char* at, uint64_t offset, unsigned length) {
    ++c.notText;
    if (c.hasBad) return;
    c.hasBad = true;
    c.firstBad = BadPlaceAt(at, offset, length, c.line, c.characters - c.lineStart + 1, true, 0);
}

// LFs among count ASCII bytes at p, the first of them character number c.characters.
void CountLines(EncodingCheck& c, const unsigned char* p, size_t count) {
    for (const void* at = std::memchr(p, '\n', count); at != nullptr;) {
        const auto* lineEnd = static_cast<const unsigned char*>(at);
        ++c.line;
        c.lineStart = c.characters + static_cast<size_t>(lineEnd - p) + 1;
        at = std::memchr(lineEnd + 1, '\n', count - static_cast<size_t>(lineEnd + 1 - p));
    }
    c.characters += count;
}

using CheckFunction = size_t (*)(EncodingCheck&, const unsigned char*, size_t, bool);

// One step of the reading, a unit (or an ASCII run) at a time: false where
// a character cut by the piece's end waits for the next piece.
template <class Decoder>
bool ReadStep(EncodingCheck& c, const unsigned char* input, const unsigned char*& p, const unsigned char* end,
              bool final) {
    const size_t run = Decoder::InAsciiRun(c.decoder) ? AsciiRunLength<WordVector, Decoder>(c.decoder, p, end) : 0;
    if (run != 0) {
        CountLines(c, p, run);
        p += run;
        return true;
    }
    const Unit unit = Decoder::Read(c.decoder, p, end, final);
    const uint64_t offset = c.bytesIn + static_cast<uint64_t>(p - input);
    switch (unit.kind) {
    case UnitKind::MORE: return false;
    case UnitKind::SHIFT: p += unit.length; return true;
    case UnitKind::ASCII:
        CountLines(c, p, 1);
        ++p;
        return true;
    case UnitKind::POINTER:
        if (UnicodeOf(*c.mapping, unit.value) == 0) {
            TakeNotText(c, p, offset, unit.badLength);
            p += unit.badLength;
            break;
        }
        if (FoldOntoJisRows(*c.mapping, unit.value) < JIS_X_0208_POINTERS) {
            const unsigned row = FoldOntoJisRows(*c.mapping, unit.value) / CELLS + 1;
            if (row == 13 || row >= 89) ++c.outsideJisX0208;
        }
        p += unit.length;
        break;
    case UnitKind::KANA:
    case UnitKind::SCALAR: p += unit.length; break;
    case UnitKind::INVALID:
        TakeNotText(c, p, offset, unit.length);
        p += unit.length;
        break;
    }
    ++c.characters;
    return true;
}

size_t FinishPiece(EncodingCheck& c, const unsigned char* input, const unsigned char* p) {
    const size_t taken = static_cast<size_t>(p - input);
    c.bytesIn += taken;
    return taken;
}

// Every encoding's reading a unit at a time; what the fast readings below give too.
template <class Decoder>
size_t CheckWith(EncodingCheck& c, const unsigned char* input, size_t length, bool final) {
    const unsigned char* p = input;
    const unsigned char* const end = input + length;
    while (p < end && ReadStep<Decoder>(c, input, p, end, final)) {
    }
    return FinishPiece(c, input, p);
}

constexpr CheckFunction CHECKS_UNIT_BY_UNIT[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) &CheckWith<Decoder>,
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

// What a two-byte code of the grid is to the check: not text, text, or
// text that 7-bit JIS holds outside JIS X 0208 (folded as ReadStep folds it).
enum PointerKind : uint8_t { NO_CHARACTER = 0, IN_JIS_X_0208 = 1, OUTSIDE_JIS_X_0208 = 3 };

struct PointerKinds {
    uint8_t kind[GRID_POINTERS];
};

PointerKinds MakePointerKinds(const Mapping& mapping) {
    PointerKinds kinds{};
    for (unsigned pointer = 0; pointer < GRID_POINTERS; ++pointer) {
        if (UnicodeOf(mapping, pointer) == 0) continue;
        const unsigned folded = FoldOntoJisRows(mapping, pointer);
        const unsigned row = folded / CELLS + 1;
        const bool outside = folded < JIS_X_0208_POINTERS && (row == 13 || row >= 89);
        kinds.kind[pointer] = outside ? OUTSIDE_JIS_X_0208 : IN_JIS_X_0208;
    }
    return kinds;
}

const PointerKinds& PointerKindsOf(const Mapping& mapping) {
    static const PointerKinds windows = MakePointerKinds(WINDOWS_MAPPING);
    static const PointerKinds jis = MakePointerKinds(JIS_MAPPING);
    return &mapping == &JIS_MAPPING ? jis : windows;
}

// For Shift_JIS, the same kinds by the two bytes at a place, as PairIndex
// reads them (one load), and a half-width katakana by its byte: a run of
// codes costs a lookup each, with no sum of the pair tables to test.
constexpr uint8_t KATAKANA = 4;

struct ShiftJisKinds {
    uint8_t kind[256 * 256];
};

ShiftJisKinds MakeShiftJisKinds(const PointerKinds& kinds) {
    ShiftJisKinds table{};
    for (unsigned first = 0x80; first < 0x100; ++first) {
        for (unsigned second = 0; second < 0x100; ++second) {
            const int pointer = SHIFT_JIS_PAIRS.leadBase[first] + SHIFT_JIS_PAIRS.trailOffset[second];
            uint8_t kind = pointer >= 0 ? kinds.kind[pointer] : uint8_t{NO_CHARACTER};
            if (first >= 0xA1 && first <= 0xDF) kind = KATAKANA;
            const unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
            table.kind[PairIndex(bytes)] = kind;
        }
    }
    return table;
}

const ShiftJisKinds& ShiftJisKindsOf(const Mapping& mapping) {
    static const ShiftJisKinds windows = MakeShiftJisKinds(PointerKindsOf(WINDOWS_MAPPING));
    static const ShiftJisKinds jis = MakeShiftJisKinds(PointerKindsOf(JIS_MAPPING));
    return &mapping == &JIS_MAPPING ? jis : windows;
}

// The high bit of each byte of a word that is zero, and of no other (no borrow crosses bytes).
uint64_t ZeroBytes(uint64_t word) { return ~(((word & LOW_BITS) + LOW_BITS) | word) & HIGH_BITS; }

constexpr uint64_t LINE_FEEDS = EACH_BYTE * '\n';

// A LF is a unit of its own in both encodings that have fast readings (no
// trail byte, escape or bad place holds one), so lines are counted over the
// bytes without decoding them, a word at a time.
uint64_t CountLineFeeds(const unsigned char* p, const unsigned char* end) {
    uint64_t lines = 0;
    while (end - p >= 8) {
        // up to 255 words a turn, each byte of the sum counting its own lane
        uint64_t lanes = 0;
        for (int words = 0; words < 255 && end - p >= 8; ++words, p += 8)
            lanes += ZeroBytes(LoadWord(p) ^ LINE_FEEDS) >> 7;
        const uint64_t pairs = (lanes & 0x00FF00FF00FF00FFu) + ((lanes >> 8) & 0x00FF00FF00FF00FFu);
        lines += (pairs * 0x0001000100010001u) >> 48;
    }
    for (; p < end; ++p) lines += *p == '\n';
    return lines;
}

// The last of the byte in [from, to), nullptr for none.
const unsigned char* LastOf(const unsigned char* from, const unsigned char* to, unsigned char byte) {
    const uint64_t bytes = EACH_BYTE * byte;
    while (to - from >= 8 && ZeroBytes(LoadWord(to - 8) ^ bytes) == 0) to -= 8;
    while (to > from)
        if (*--to == byte) return to;
    return nullptr;
}

// The shift of 7-bit JIS at `at`, a unit's start after a LF in this part of
// a piece: the last escape and the last SO or SI before it set it (neither
// byte is ever inside another unit), or else the part's start state. The
// search goes back no further than the first of them in the part.
DecoderState StateAt(const DecoderState& start, const unsigned char* firstEscape,
                     const unsigned char* firstShiftOutOrIn, const unsigned char* at) {
    DecoderState state = start;
    if (firstShiftOutOrIn != nullptr && firstShiftOutOrIn < at) {
        const unsigned char* const shiftIn = LastOf(firstShiftOutOrIn, at, SHIFT_IN);
        const unsigned char* const shiftOut = LastOf(firstShiftOutOrIn, at, SHIFT_OUT);
        state.shiftOut = shiftOut != nullptr && (shiftIn == nullptr || shiftOut > shiftIn);
    }
    if (firstEscape == nullptr || firstEscape >= at) return state;
    for (const unsigned char* escape = LastOf(firstEscape, at, ESCAPE); escape != nullptr;
         escape = LastOf(firstEscape, escape, ESCAPE)) {
        if (at - escape >= 3 && JisDecoder::ReadShift(state, escape) != 0) break;
    }
    return state;
}

// Characters in [from, to), units from `from` on, read one at a time by the
// plain reading from the given state.
uint64_t CharactersBetween(const EncodingCheck& c, const DecoderState& state, const unsigned char* from,
                           const unsigned char* to) {
    EncodingCheck part{};
    part.from = c.from;
    part.mapping = c.mapping;
    part.decoder = state;
    part.line = 1;
    // final: a unit that ends at `to` and reads otherwise with more behind it is one byte not text, a character still
    CHECKS_UNIT_BY_UNIT[static_cast<unsigned>(c.from)](part, from, static_cast<size_t>(to - from), true);
    return part.characters;
}

// A fast reading keeps the check's counts as they were at the start of the
// part being read, and `extra`: the bytes read since that are no character
// of their own (the second of a two-byte code, shifts). Places and lines come
// from them, the line's start by reading its characters again.
struct FastPart {
    const unsigned char* input;
    DecoderState start;
    uint64_t extra;
    const unsigned char* firstEscape;  // in the part, for StateAt; nullptr for none
    const unsigned char* firstShiftOutOrIn;
};

template <class Decoder>
DecoderState StateAtLine(const FastPart& part, const unsigned char* at) {
    if constexpr (Decoder::HAS_SHIFT_STATE) return StateAt(part.start, part.firstEscape, part.firstShiftOutOrIn, at);
    return part.start;
}

template <class Decoder>
void NoteNotText(EncodingCheck& c, const FastPart& part, const unsigned char* at, unsigned length) {
    ++c.notText;
    if (c.hasBad) return;
    c.hasBad = true;
    const unsigned char* const lastLf = LastOf(part.input, at, '\n');
    const uint64_t line = lastLf == nullptr ? c.line : c.line + CountLineFeeds(part.input, lastLf + 1);
    const uint64_t column = lastLf == nullptr
                                ? c.characters - c.lineStart + static_cast<uint64_t>(at - part.input) - part.extra + 1
                                : CharactersBetween(c, StateAtLine<Decoder>(part, lastLf + 1), lastLf + 1, at) + 1;
    c.firstBad = BadPlaceAt(at, c.bytesIn + static_cast<uint64_t>(at - part.input), length, line, column, true, 0);
}

// One unit that the fast loops leave, as ReadStep reads it: false where it is
// cut by the piece's end.
template <class Decoder>
bool ReadOther(EncodingCheck& c, FastPart& part, const unsigned char*& p, const unsigned char* end, bool final) {
    if constexpr (Decoder::HAS_SHIFT_STATE) {
        if (*p == ESCAPE && part.firstEscape == nullptr) part.firstEscape = p;
        if ((*p == SHIFT_OUT || *p == SHIFT_IN) && part.firstShiftOutOrIn == nullptr) part.firstShiftOutOrIn = p;
    }
    const Unit unit = Decoder::Read(c.decoder, p, end, final);
    unsigned length = unit.length;
    switch (unit.kind) {
    case UnitKind::MORE: return false;
    case UnitKind::SHIFT:
        part.extra += length;
        p += length;
        return true;
    case UnitKind::POINTER:
        if (UnicodeOf(*c.mapping, unit.value) == 0) {
            length = unit.badLength;
            NoteNotText<Decoder>(c, part, p, length);
            break;
        }
        if (FoldOntoJisRows(*c.mapping, unit.value) < JIS_X_0208_POINTERS) {
            const unsigned row = FoldOntoJisRows(*c.mapping, unit.value) / CELLS + 1;
            if (row == 13 || row >= 89) ++c.outsideJisX0208;
        }
        break;
    case UnitKind::INVALID: NoteNotText<Decoder>(c, part, p, length); break;
    case UnitKind::ASCII:
    case UnitKind::KANA:
    case UnitKind::SCALAR: break;
    }
    part.extra += length - 1;
    p += length;
    return true;
}

template <class Decoder>
size_t FinishFastPart(EncodingCheck& c, const FastPart& part, const unsigned char* p) {
    const size_t taken = static_cast<size_t>(p - part.input);
    const uint64_t lines = CountLineFeeds(part.input, p);
    const uint64_t characters = c.characters + taken - part.extra;
    if (lines != 0) {
        const unsigned char* const lastLf = LastOf(part.input, p, '\n');
        c.lineStart = characters - CharactersBetween(c, StateAtLine<Decoder>(part, lastLf + 1), lastLf + 1, p);
    }
    c.line += lines;
    c.characters = characters;
    c.bytesIn += taken;
    return taken;
}

// The bytes that a run of ASCII stops at, for Shift_JIS and for 7-bit JIS in ASCII.
struct ShiftJisAscii {
    static uint64_t Stops(uint64_t word) { return HighBytes(word); }
    static bool StopsAt(unsigned char byte) { return byte >= 0x80; }
};

struct JisAscii {
    static uint64_t Stops(uint64_t word) {
        // ESC, and SO or SI (0E and 0F once their low bit is dropped)
        return HighBytes(word) | ZeroBytes(word ^ (EACH_BYTE * ESCAPE)) |
               ZeroBytes((word & (EACH_BYTE * 0xFE)) ^ (EACH_BYTE * SHIFT_OUT));
    }
    static bool StopsAt(unsigned char byte) { return byte >= 0x80 || JisDecoder::IsShiftByte(byte); }
};

template <class Ascii>
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        const uint64_t stops = Ascii::Stops(LoadWord(p));
        if (stops != 0) return p + FirstFlagged(stops);
        p += 8;
    }
    while (p < end && !Ascii::StopsAt(*p)) ++p;
    return p;
}

// Shift_JIS: ASCII a word at a time, runs of katakana and two-byte codes by
// the kinds of their pointers; the rest (single bytes, what is not text, a
// code cut by the piece's end) one unit at a time.
size_t CheckShiftJis(EncodingCheck& c, const unsigned char* input, size_t length, bool final) {
    const ShiftJisKinds& kinds = ShiftJisKindsOf(*c.mapping);
    FastPart part{input, c.decoder, 0, nullptr, nullptr};
    const unsigned char* p = input;
    const unsigned char* const end = input + length;
    while (p < end) {
        if (*p < 0x80) {
            p = SkipAscii<ShiftJisAscii>(p, end);
            continue;
        }
        uint64_t pairs = 0;
        uint64_t outside = 0;
        while (end - p >= 2) {
            const unsigned kind = kinds.kind[PairIndex(p)];
            if (kind == NO_CHARACTER) break;
            if (kind == KATAKANA) {
                ++p;
                continue;
            }
            outside += kind >> 1;
            ++pairs;
            p += 2;
        }
        part.extra += pairs;
        c.outsideJisX0208 += outside;
        if (p < end && *p >= 0x80 && !ReadOther<ShiftJisDecoder>(c, part, p, end, final)) break;
    }
    return FinishFastPart<ShiftJisDecoder>(c, part, p);
}

// The escape that most often ends a run (ESC $ B after ASCII, ESC ( B after
// kanji), taken without the decoder's round of tests.
bool TakeEscape(DecoderState& state, FastPart& part, const unsigned char*& p, const unsigned char* end,
                unsigned char second, unsigned char third, uint8_t shift) {
    if (end - p < 3 || p[0] != ESCAPE || p[1] != second || p[2] != third) return false;
    if (part.firstEscape == nullptr) part.firstEscape = p;
    state.shift = shift;
    part.extra += 3;
    p += 3;
    return true;
}

// 7-bit JIS: in ASCII, a word at a time; behind ESC $ B, runs of codes by
// the kinds of their pointers; shifts and the rest one unit at a time.
size_t CheckJis(EncodingCheck& c, const unsigned char* input, size_t length, bool final) {
    const PointerKinds& kinds = PointerKindsOf(*c.mapping);
    FastPart part{input, c.decoder, 0, nullptr, nullptr};
    const unsigned char* p = input;
    const unsigned char* const end = input + length;
    while (p < end) {
        DecoderState& state = c.decoder;
        if (state.shift == JIS_ASCII && !state.shiftOut) {
            if (!JisAscii::StopsAt(*p)) {
                p = SkipAscii<JisAscii>(p, end);
                continue;
            }
            if (TakeEscape(state, part, p, end, '$', 'B', JIS_KANJI)) continue;
        } else if (state.shift == JIS_KANJI && !state.shiftOut) {
            uint64_t pairs = 0;
            uint64_t outside = 0;
            while (end - p >= 2) {
                const unsigned row = p[0] - 0x21u;
                const unsigned cell = p[1] - 0x21u;
                if (row >= 94 || cell >= 94) break;
                const unsigned kind = kinds.kind[row * CELLS + cell];
                if (kind == NO_CHARACTER) break;
                outside += kind >> 1;
                ++pairs;
                p += 2;
            }
            part.extra += pairs;
            c.outsideJisX0208 += outside;
            if (p == end) break;
            if (TakeEscape(state, part, p, end, '(', 'B', JIS_ASCII)) continue;
        }
        if (!ReadOther<JisDecoder>(c, part, p, end, final)) break;
    }
    return FinishFastPart<JisDecoder>(c, part, p);
}

template <class Decoder>
constexpr CheckFunction FastCheckOf() {
    return &CheckWith<Decoder>;
}
template <>
constexpr CheckFunction FastCheckOf<ShiftJisDecoder>() {
    return &CheckShiftJis;
}
template <>
constexpr CheckFunction FastCheckOf<JisDecoder>() {
    return &CheckJis;
}

constexpr CheckFunction CHECKS[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) FastCheckOf<Decoder>(),
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

}  // namespace

void StartEncodingCheck(EncodingCheck* check, EncodingId from, MappingId mapping, uint8_t startShift) {
    std::memset(check, 0, sizeof *check);
    check->from = from;
    check->mapping = mapping == MappingId::JIS ? &JIS_MAPPING : &WINDOWS_MAPPING;
    check->decoder.shift = startShift;
    check->decoder.atStart = true;
    check->decoder.jisRoman = check->mapping->jisRoman;
    check->line = 1;
}

size_t CheckEncodingPiece(EncodingCheck* check, const unsigned char* input, size_t length, bool final) {
    return CHECKS[static_cast<unsigned>(check->from)](*check, input, length, final);
}

size_t CheckEncodingPieceUnitByUnit(EncodingCheck* check, const unsigned char* input, size_t length, bool final) {
    return CHECKS_UNIT_BY_UNIT[static_cast<unsigned>(check->from)](*check, input, length, final);
}

}  // namespace encodings
