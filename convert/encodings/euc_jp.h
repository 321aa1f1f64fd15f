// EUC-JP: ASCII; rows 1-94 of the grid as two bytes A1-FE,
//
//   pointer = (first - 0xA1) * 94 + (second - 0xA1)
//
// so NEC's row 13 and NEC's selection of IBM's extensions (rows 89-92) are
// read as Windows code page 51932 reads them; half-width katakana behind
// 8E; JIS X 0212 behind 8F, read through its table and written only for a
// character that no code of the grid holds. IBM's extensions go to their
// first twins, the first code that holds the character; the user-defined
// area has no place.
#ifndef SLATELOAD_CONVERT_ENCODINGS_EUC_JP_H
#define SLATELOAD_CONVERT_ENCODINGS_EUC_JP_H

#include "mapping.h"
#include "units.h"

namespace encodings {

struct EucJpDecoder {
    static constexpr bool HAS_SHIFT_STATE = false;
    static constexpr unsigned FEWEST_BYTES_PER_CHARACTER = 2;
    static constexpr bool SIMPLE_GIVES_POINTER = true;
    static constexpr unsigned SIMPLE_BYTES = 2;

    static bool InAsciiRun(const DecoderState&) { return true; }
    template <class V>
    static typename V::Mask AsciiStops(const DecoderState&, typename V::Vector bytes) {
        return V::Flags(bytes);
    }
    static bool AsciiStopsAt(const DecoderState&, unsigned char byte) { return byte >= 0x80; }

    // A code of rows 1-94, the character checked by the encoder.
    static bool ReadSimple(const DecoderState&, const unsigned char* p, uint32_t& pointer, unsigned& length) {
        const unsigned row = p[0] - 0xA1u;
        const unsigned cell = p[1] - 0xA1u;
        pointer = row * CELLS + cell;
        length = 2;
        return row < 94 && cell < 94;
    }

    static bool IsCodeByte(unsigned byte) { return byte >= 0xA1 && byte <= 0xFE; }

    static Unit Read(DecoderState&, const unsigned char* p, const unsigned char* end, bool final) {
        const unsigned lead = p[0];
        const size_t available = static_cast<size_t>(end - p);
        const unsigned need = lead == 0x8F ? 3 : 2;
        if (lead != 0x8E && lead != 0x8F && !IsCodeByte(lead)) return MakeUnit(UnitKind::INVALID, 1);
        // An ASCII byte where a code byte belongs is read again as itself.
        for (unsigned i = 1; i < need; ++i) {
            if (i >= available) return MakeUnit(final ? UnitKind::INVALID : UnitKind::MORE, i);
            const unsigned byte = p[i];
            const bool fits = lead == 0x8E ? byte >= 0xA1 && byte <= 0xDF : IsCodeByte(byte);
            if (!fits) return MakeUnit(UnitKind::INVALID, byte < 0x80 ? i : i + 1);
        }
        if (lead == 0x8E) return MakeUnit(UnitKind::KANA, 2, p[1] - 0xA1);
        if (lead == 0x8F) {
            const uint32_t scalar = JIS_X_0212_TO_UNICODE[(p[1] - 0xA1) * CELLS + (p[2] - 0xA1)];
            if (scalar == 0) return MakeUnit(UnitKind::INVALID, 3);
            return MakeUnit(UnitKind::SCALAR, 3, scalar);
        }
        return MakeUnit(UnitKind::POINTER, 2, (lead - 0xA1) * CELLS + (p[1] - 0xA1), 2);
    }
};

struct EucJpEncoder {
    static constexpr unsigned MOST_BYTES_PER_CHARACTER = 3;
    static constexpr unsigned MOST_BYTES_PER_ASCII = 1;
    static constexpr unsigned MOST_BYTES_PER_REPLACEMENT = 2;  // for one byte that is not text
    static constexpr bool CAN_HOLD_EVERY_CHARACTER = false;

    static void Start(EncoderState&, unsigned char*&) {}
    static void StartAscii(EncoderState&, unsigned char*&) {}

    static bool Pointer(EncoderState&, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        pointer = FoldOntoJisRows(mapping, pointer);
        if (pointer >= JIS_X_0208_POINTERS) return false;
        out[0] = static_cast<unsigned char>(pointer / CELLS + 0xA1);
        out[1] = static_cast<unsigned char>(pointer % CELLS + 0xA1);
        out += 2;
        return true;
    }

    static void WriteCode(unsigned char*& out, unsigned pointer) {
        out[0] = static_cast<unsigned char>(GRID_ROWS_AND_CELLS.rowAndCell[pointer][0] + 0xA1);
        out[1] = static_cast<unsigned char>(GRID_ROWS_AND_CELLS.rowAndCell[pointer][1] + 0xA1);
        out += 2;
    }

    static bool PointerSimple(EncoderState&, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        if (pointer >= JIS_X_0208_POINTERS || mapping.gridToUnicode[pointer] == 0) return false;
        WriteCode(out, pointer);
        return true;
    }

    static bool ScalarSimple(EncoderState&, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        const unsigned pointer = GridPointerOf(mapping, scalar) - 1;  // none: beyond every row
        if (pointer >= JIS_X_0208_POINTERS) return false;
        WriteCode(out, pointer);
        return true;
    }

    static bool Kana(EncoderState&, unsigned char*& out, unsigned kana) {
        out[0] = 0x8E;
        out[1] = static_cast<unsigned char>(0xA1 + kana);
        out += 2;
        return true;
    }

    static bool Scalar(EncoderState& state, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        const unsigned pointer = GridPointerOf(mapping, scalar);
        if (pointer != 0 && Pointer(state, mapping, out, pointer - 1)) return true;
        const unsigned supplement = JisX0212PointerOf(scalar);
        if (supplement == 0) return false;
        out[0] = 0x8F;
        out[1] = static_cast<unsigned char>((supplement - 1) / CELLS + 0xA1);
        out[2] = static_cast<unsigned char>((supplement - 1) % CELLS + 0xA1);
        out += 3;
        return true;
    }

    static void Replacement(EncoderState& state, const Mapping& mapping, unsigned char*& out) {
        Pointer(state, mapping, out, GETA_MARK);
    }

    static void Finish(EncoderState&, unsigned char*&) {}
};

}  // namespace encodings

#endif
