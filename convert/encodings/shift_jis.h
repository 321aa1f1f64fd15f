// Shift_JIS as Windows code page 932: ASCII, half-width katakana A1-DF, and
// two-byte codes with lead bytes 81-9F and E0-FC, trail bytes 40-7E and
// 80-FC, one lead byte for two rows of the grid:
//
//   pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41)
//
// which reaches all 120 rows. Bytes 80, A0 and FD-FF are not text (Windows
// reads them as U+0080 and U+F8F0-F8F3, which no Shift_JIS text holds).
#ifndef SLATELOAD_CONVERT_ENCODINGS_SHIFT_JIS_H
#define SLATELOAD_CONVERT_ENCODINGS_SHIFT_JIS_H

#include "mapping.h"
#include "units.h"

namespace encodings {

struct ShiftJisDecoder {
    static constexpr bool HAS_SHIFT_STATE = false;
    static constexpr unsigned FEWEST_BYTES_PER_CHARACTER = 1;  // a half-width katakana

    static size_t AsciiRun(DecoderState&, const unsigned char* p, const unsigned char* end) {
        return AsciiRunLength(p, end);
    }

    static Unit Read(DecoderState&, const unsigned char* p, const unsigned char* end, bool final) {
        const unsigned lead = p[0];
        if (lead >= 0xA1 && lead <= 0xDF) return MakeUnit(UnitKind::KANA, 1, lead - 0xA1);
        if (lead < 0x81 || lead == 0xA0 || lead > 0xFC) return MakeUnit(UnitKind::INVALID, 1);
        if (end - p < 2) return MakeUnit(final ? UnitKind::INVALID : UnitKind::MORE, 1);
        const unsigned trail = p[1];
        // An ASCII byte after a lead byte is read again as itself.
        const unsigned badLength = trail < 0x80 ? 1 : 2;
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return MakeUnit(UnitKind::INVALID, badLength);
        const unsigned pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
        return MakeUnit(UnitKind::POINTER, 2, pointer, badLength);
    }
};

struct ShiftJisEncoder {
    static constexpr unsigned MOST_BYTES_PER_CHARACTER = 2;
    static constexpr unsigned MOST_BYTES_PER_ASCII = 1;
    static constexpr unsigned MOST_BYTES_PER_REPLACEMENT = 2;  // for one byte that is not text
    static constexpr bool CAN_HOLD_EVERY_CHARACTER = false;

    static void Start(EncoderState&, unsigned char*&) {}

    static void StartAscii(EncoderState&, unsigned char*&) {}

    static bool Pointer(EncoderState&, const Mapping&, unsigned char*& out, unsigned pointer) {
        const unsigned lead = pointer / 188;
        const unsigned trail = pointer % 188;
        out[0] = static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
        out[1] = static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41));
        out += 2;
        return true;
    }

    static bool Kana(EncoderState&, unsigned char*& out, unsigned kana) {
        *out++ = static_cast<unsigned char>(0xA1 + kana);
        return true;
    }

    static bool Scalar(EncoderState& state, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        const unsigned pointer = GridPointerOf(mapping, scalar);
        if (pointer == 0) return false;
        return Pointer(state, mapping, out, pointer - 1);
    }

    static void Replacement(EncoderState& state, const Mapping& mapping, unsigned char*& out) {
        Pointer(state, mapping, out, GETA_MARK);
    }

    static void Finish(EncoderState&, unsigned char*&) {}
};

}  // namespace encodings

#endif
