// 7-bit JIS (ISO-2022-JP) as the DLL's conversions read and write it.
// Read: ESC $ B and ESC $ @ shift to two-byte codes of rows 1-94,
//
//   pointer = (first - 0x21) * 94 + (second - 0x21),  both bytes 0x21-0x7E
//
// (we don't tell JIS X 0208-1978 from -1983); ESC ( B and ESC ( H back to
// ASCII, and so does ESC ( J under the windows mapping; under the jis
// mapping ESC ( J is JIS X 0201 Roman, where 5C is ¥ and 7E is ‾ (written
// so, and only for those two); ESC ( I, and SO until SI, to JIS X 0201
// katakana, 0x21-0x5F.
// Control bytes keep their meaning in every shift. Written: ESC $ B before
// two-byte codes and ESC ( B before ASCII, each only when the shift
// changes, so the text is back in ASCII before every line end and at its
// end. Half-width katakana have no place, and are widened as the DLL does.
// IBM's extensions go to their first twins; NEC's rows (13, 89-92) are
// written as code page 50220 writes them, and counted.
#ifndef SLATELOAD_CONVERT_ENCODINGS_JIS_H
#define SLATELOAD_CONVERT_ENCODINGS_JIS_H

#include "../kana_to_wide.h"
#include "mapping.h"
#include "units.h"

namespace encodings {

constexpr unsigned char ESCAPE = 0x1B;
constexpr unsigned char SHIFT_OUT = 0x0E;
constexpr unsigned char SHIFT_IN = 0x0F;

struct JisDecoder {
    static constexpr bool HAS_SHIFT_STATE = true;
    static constexpr unsigned FEWEST_BYTES_PER_CHARACTER = 1;  // a katakana in its shift

    static constexpr bool SIMPLE_GIVES_POINTER = true;
    static constexpr unsigned SIMPLE_BYTES = 2;

    static bool IsShiftByte(unsigned char byte) { return byte == ESCAPE || byte == SHIFT_OUT || byte == SHIFT_IN; }

    // ASCII runs in ASCII and Roman, up to a shift, and in Roman up to the two bytes it reads otherwise.
    static bool InAsciiRun(const DecoderState& state) {
        return (state.shift == JIS_ASCII || state.shift == JIS_ROMAN) && !state.shiftOut;
    }
    template <class V>
    static typename V::Mask AsciiStops(const DecoderState& state, typename V::Vector bytes) {
        typename V::Mask stops = V::Flags(bytes) | V::Flags(V::Equal(bytes, V::Bytes(ESCAPE))) |
                                 V::Flags(V::Equal(bytes, V::Bytes(SHIFT_OUT))) |
                                 V::Flags(V::Equal(bytes, V::Bytes(SHIFT_IN)));
        if (state.shift == JIS_ROMAN)
            stops |= V::Flags(V::Equal(bytes, V::Bytes(0x5C))) | V::Flags(V::Equal(bytes, V::Bytes(0x7E)));
        return stops;
    }
    static bool AsciiStopsAt(const DecoderState& state, unsigned char byte) {
        return byte >= 0x80 || IsShiftByte(byte) || (state.shift == JIS_ROMAN && (byte == 0x5C || byte == 0x7E));
    }

    // A two-byte code inside ESC $ B, the character checked by the encoder.
    static bool ReadSimple(const DecoderState& state, const unsigned char* p, uint32_t& pointer, unsigned& length) {
        const unsigned row = p[0] - 0x21u;
        const unsigned cell = p[1] - 0x21u;
        pointer = row * CELLS + cell;
        length = 2;
        return state.shift == JIS_KANJI && !state.shiftOut && row < 94 && cell < 94;
    }

    // The escape sequence at p (three bytes there), its shift taken: its
    // length, 0 for none known.
    static unsigned ReadShift(DecoderState& state, const unsigned char* p) {
        if (p[0] != ESCAPE) return 0;
        if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
            state.shift = JIS_KANJI;
        } else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'H')) {
            state.shift = JIS_ASCII;
        } else if (p[1] == '(' && p[2] == 'J') {
            state.shift = state.jisRoman ? JIS_ROMAN : JIS_ASCII;
        } else if (p[1] == '(' && p[2] == 'I') {
            state.shift = JIS_KATAKANA;
        } else {
            return 0;
        }
        return 3;
    }

    static Unit Read(DecoderState& state, const unsigned char* p, const unsigned char* end, bool final) {
        const unsigned char byte = p[0];
        const size_t available = static_cast<size_t>(end - p);
        if (byte == ESCAPE) {
            if (available < 3) {
                const bool couldBe = available < 2 || p[1] == '$' || p[1] == '(';
                if (couldBe && !final) return MakeUnit(UnitKind::MORE, 1);
                return MakeUnit(UnitKind::INVALID, 1);
            }
            const unsigned length = ReadShift(state, p);
            return length != 0 ? MakeUnit(UnitKind::SHIFT, length) : MakeUnit(UnitKind::INVALID, 1);
        }
        if (byte == SHIFT_OUT || byte == SHIFT_IN) {
            state.shiftOut = byte == SHIFT_OUT;
            return MakeUnit(UnitKind::SHIFT, 1);
        }
        if (byte >= 0x80) return MakeUnit(UnitKind::INVALID, 1);
        if (byte < 0x21 || byte == 0x7F) return MakeUnit(UnitKind::ASCII, 1, byte);
        if (state.shiftOut || state.shift == JIS_KATAKANA) {
            if (byte > 0x5F) return MakeUnit(UnitKind::INVALID, 1);
            return MakeUnit(UnitKind::KANA, 1, byte - 0x21);
        }
        if (state.shift == JIS_ROMAN && (byte == 0x5C || byte == 0x7E))
            return MakeUnit(UnitKind::SCALAR, 1, byte == 0x5C ? YEN_SIGN : OVERLINE);
        if (state.shift != JIS_KANJI) return MakeUnit(UnitKind::ASCII, 1, byte);
        if (available < 2) return MakeUnit(final ? UnitKind::INVALID : UnitKind::MORE, 1);
        const unsigned char second = p[1];
        if (second < 0x21 || second > 0x7E) return MakeUnit(UnitKind::INVALID, 1);
        return MakeUnit(UnitKind::POINTER, 2, (byte - 0x21) * CELLS + (second - 0x21), 2);
    }
};

struct JisEncoder {
    // A held katakana, widened, behind its shift, then a shift and a code.
    static constexpr unsigned MOST_BYTES_PER_CHARACTER = 10;
    static constexpr unsigned MOST_BYTES_PER_ASCII = 4 + 5;
    static constexpr unsigned MOST_BYTES_PER_REPLACEMENT = 10;  // for one byte that is not text
    static constexpr bool CAN_HOLD_EVERY_CHARACTER = false;

    static void ShiftTo(EncoderState& state, unsigned char*& out, uint8_t shift) {
        if (state.shift == shift) return;
        out[0] = ESCAPE;
        out[1] = shift == JIS_KANJI ? '$' : '(';
        out[2] = shift == JIS_ROMAN ? 'J' : 'B';
        out += 3;
        state.shift = shift;
    }

    static void WriteCode(EncoderState& state, unsigned char*& out, unsigned pointer) {
        ShiftTo(state, out, JIS_KANJI);
        out[0] = static_cast<unsigned char>(pointer / CELLS + 0x21);
        out[1] = static_cast<unsigned char>(pointer % CELLS + 0x21);
        out += 2;
    }

    static void WriteHeldKana(EncoderState& state, unsigned char*& out) {
        if (!state.kanaHeld) return;
        const unsigned char text[2] = {static_cast<unsigned char>(0xA1 + state.heldKana), 0};
        unsigned char code[2];
        Kana2Wide(text, code);
        WriteCode(state, out, (code[0] - 0x21) * CELLS + (code[1] - 0x21));
        state.kanaHeld = false;
    }

    static void Start(EncoderState&, unsigned char*&) {}

    static void StartAscii(EncoderState& state, unsigned char*& out) {
        WriteHeldKana(state, out);
        ShiftTo(state, out, JIS_ASCII);
    }

    static bool Pointer(EncoderState& state, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        pointer = FoldOntoJisRows(mapping, pointer);
        if (pointer >= JIS_X_0208_POINTERS) return false;
        WriteHeldKana(state, out);
        const unsigned row = pointer / CELLS + 1;
        if (row == 13 || row >= 89) {
            if (state.outsideFirstCount < sizeof state.outsideFirst / sizeof state.outsideFirst[0]) {
                bool seen = false;
                for (unsigned i = 0; i < state.outsideFirstCount; ++i) seen = seen || state.outsideFirst[i] == pointer;
                if (!seen) state.outsideFirst[state.outsideFirstCount++] = static_cast<uint16_t>(pointer);
            }
            ++state.outsideJisX0208;
        }
        WriteCode(state, out, pointer);
        return true;
    }

    // A code of JIS X 0208 (not NEC's rows, which are counted) with no
    // katakana held, behind ESC $ B where the text is not shifted to it yet.
    static bool PointerSimple(EncoderState& state, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        if (pointer >= JIS_X_0208_POINTERS) return false;
        const unsigned row = GRID_ROWS_AND_CELLS.rowAndCell[pointer][0] + 1u;
        if (state.kanaHeld || row == 13 || row >= 89 || mapping.gridToUnicode[pointer] == 0) return false;
        ShiftTo(state, out, JIS_KANJI);
        out[0] = static_cast<unsigned char>(row + 0x20);
        out[1] = static_cast<unsigned char>(GRID_ROWS_AND_CELLS.rowAndCell[pointer][1] + 0x21);
        out += 2;
        return true;
    }

    static bool ScalarSimple(EncoderState& state, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        if (mapping.jisRoman && (scalar == YEN_SIGN || scalar == OVERLINE)) return false;
        const unsigned pointer = GridPointerOf(mapping, scalar);
        return pointer != 0 && pointer <= JIS_X_0208_POINTERS && PointerSimple(state, mapping, out, pointer - 1);
    }

    // A katakana waits for the next one: a sound mark after it may fold
    // into one full-width character.
    static bool Kana(EncoderState& state, unsigned char*& out, unsigned kana) {
        ++state.widened;
        if (state.kanaHeld) {
            const unsigned char text[2] = {static_cast<unsigned char>(0xA1 + state.heldKana),
                                           static_cast<unsigned char>(0xA1 + kana)};
            unsigned char code[2];
            if (Kana2Wide(text, code) == 2) {
                WriteCode(state, out, (code[0] - 0x21) * CELLS + (code[1] - 0x21));
                state.kanaHeld = false;
                return true;
            }
            WriteHeldKana(state, out);
        }
        state.kanaHeld = true;
        state.heldKana = static_cast<uint8_t>(kana);
        return true;
    }

    static bool Scalar(EncoderState& state, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        if (mapping.jisRoman && (scalar == YEN_SIGN || scalar == OVERLINE)) {
            WriteHeldKana(state, out);
            ShiftTo(state, out, JIS_ROMAN);
            *out++ = scalar == YEN_SIGN ? 0x5C : 0x7E;
            return true;
        }
        const unsigned pointer = GridPointerOf(mapping, scalar);
        return pointer != 0 && Pointer(state, mapping, out, pointer - 1);
    }

    static void Replacement(EncoderState& state, const Mapping&, unsigned char*& out) {
        WriteHeldKana(state, out);
        WriteCode(state, out, GETA_MARK);
    }

    static void Finish(EncoderState& state, unsigned char*& out) { StartAscii(state, out); }
};

}  // namespace encodings

#endif
