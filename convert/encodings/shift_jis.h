// Shift_JIS as Windows code page 932: ASCII, half-width katakana A1-DF, and
// two-byte codes with lead bytes 81-9F and E0-FC, trail bytes 40-7E and
// 80-FC, one lead byte for two rows of the grid:
//
//   pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41)
//
// which reaches all 120 rows. The single bytes 80, A0 and FD-FF are read
// and written as Windows does (U+0080, U+F8F0-F8F3), under both mappings.
#ifndef SLATELOAD_CONVERT_ENCODINGS_SHIFT_JIS_H
#define SLATELOAD_CONVERT_ENCODINGS_SHIFT_JIS_H

#include "mapping.h"
#include "units.h"

namespace encodings {

// The formula above as two tables, so that a pair costs two lookups and an
// add: a byte that cannot lead (or trail) gives a sum below zero.
struct ShiftJisPairTables {
    int16_t leadBase[256];     // (lead - 0x81 or 0xC1) * 188, NOT_A_PAIR_BYTE where no pair starts
    int16_t trailOffset[256];  // trail - 0x40 or 0x41, NOT_A_PAIR_BYTE where no pair ends
};

constexpr int16_t NOT_A_PAIR_BYTE = -0x4000;

constexpr ShiftJisPairTables MakeShiftJisPairTables() {
    ShiftJisPairTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool leads = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        const bool trails = byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
        tables.leadBase[byte] =
            leads ? static_cast<int16_t>((byte - (byte < 0xA0 ? 0x81 : 0xC1)) * 188) : NOT_A_PAIR_BYTE;
        tables.trailOffset[byte] = trails ? static_cast<int16_t>(byte - (byte < 0x7F ? 0x40 : 0x41)) : NOT_A_PAIR_BYTE;
    }
    return tables;
}

inline constexpr ShiftJisPairTables SHIFT_JIS_PAIRS = MakeShiftJisPairTables();

// And the way back, each pointer's two bytes in memory order.
struct ShiftJisCodes {
    unsigned char bytes[GRID_POINTERS][2];
};

constexpr ShiftJisCodes MakeShiftJisCodes() {
    ShiftJisCodes codes{};
    for (unsigned pointer = 0; pointer < GRID_POINTERS; ++pointer) {
        const unsigned lead = pointer / 188;
        const unsigned trail = pointer % 188;
        codes.bytes[pointer][0] = static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
        codes.bytes[pointer][1] = static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41));
    }
    return codes;
}

inline constexpr ShiftJisCodes SHIFT_JIS_CODES = MakeShiftJisCodes();

struct ShiftJisDecoder {
    static constexpr bool HAS_SHIFT_STATE = false;
    static constexpr unsigned FEWEST_BYTES_PER_CHARACTER = 1;  // a half-width katakana
    static constexpr bool SIMPLE_GIVES_POINTER = true;
    static constexpr unsigned SIMPLE_BYTES = 2;

    static bool InAsciiRun(const DecoderState&) { return true; }
    template <class V>
    static typename V::Mask AsciiStops(const DecoderState&, typename V::Vector bytes) {
        return V::Flags(bytes);
    }
    static bool AsciiStopsAt(const DecoderState&, unsigned char byte) { return byte >= 0x80; }

    // A pair of the grid, the character checked by the encoder.
    static bool ReadSimple(const DecoderState&, const unsigned char* p, uint32_t& pointer, unsigned& length) {
        const int sum = SHIFT_JIS_PAIRS.leadBase[p[0]] + SHIFT_JIS_PAIRS.trailOffset[p[1]];
        pointer = static_cast<uint32_t>(sum);
        length = 2;
        return sum >= 0;
    }

    static Unit Read(DecoderState&, const unsigned char* p, const unsigned char* end, bool final) {
        const unsigned lead = p[0];
        if (lead >= 0xA1 && lead <= 0xDF) return MakeUnit(UnitKind::KANA, 1, lead - 0xA1);
        if (lead < 0x81 || lead == 0xA0 || lead > 0xFC) {
            const uint32_t single = lead >= 0x80 ? SINGLE_BYTE_TO_UNICODE[lead - 0x80] : 0;
            return single != 0 ? MakeUnit(UnitKind::SCALAR, 1, single) : MakeUnit(UnitKind::INVALID, 1);
        }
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

    // The formula's way back by its table: one load, and no branch on
    // which half of its range a byte falls in.
    static void WritePair(unsigned char*& out, unsigned pointer) {
        std::memcpy(out, SHIFT_JIS_CODES.bytes[pointer], 2);
        out += 2;
    }

    static bool Pointer(EncoderState&, const Mapping&, unsigned char*& out, unsigned pointer) {
        WritePair(out, pointer);
        return true;
    }

    static bool PointerSimple(EncoderState&, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        if (mapping.gridToUnicode[pointer] == 0) return false;
        WritePair(out, pointer);
        return true;
    }

    static bool ScalarSimple(EncoderState&, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        const unsigned pointer = GridPointerOf(mapping, scalar);
        if (pointer == 0) return false;
        WritePair(out, pointer - 1);
        return true;
    }

    static bool Kana(EncoderState&, unsigned char*& out, unsigned kana) {
        *out++ = static_cast<unsigned char>(0xA1 + kana);
        return true;
    }

    static bool Scalar(EncoderState& state, const Mapping& mapping, unsigned char*& out, uint32_t scalar) {
        if (ScalarSimple(state, mapping, out, scalar)) return true;
        for (unsigned byte = 0x80; byte < 0x100; ++byte) {
            if (SINGLE_BYTE_TO_UNICODE[byte - 0x80] == scalar) {
                *out++ = static_cast<unsigned char>(byte);
                return true;
            }
        }
        return false;
    }

    static void Replacement(EncoderState& state, const Mapping& mapping, unsigned char*& out) {
        Pointer(state, mapping, out, GETA_MARK);
    }

    static void Finish(EncoderState&, unsigned char*&) {}
};

}  // namespace encodings

#endif
