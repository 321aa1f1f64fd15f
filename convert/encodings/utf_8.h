// UTF-8. Reading takes a byte order mark at the very start as no text, and
// replaces each maximal invalid subpart with one unit of bytes that are not
// text (the WHATWG rule); U+FF61-FF9F come out as half-width katakana.
// Writing puts the mapping's character for each code of the grid, and a
// byte order mark first when asked.
#ifndef SLATELOAD_CONVERT_ENCODINGS_UTF_8_H
#define SLATELOAD_CONVERT_ENCODINGS_UTF_8_H

#include "mapping.h"
#include "units.h"

namespace encodings {

struct Utf8Decoder {
    static constexpr bool HAS_SHIFT_STATE = false;
    static constexpr unsigned FEWEST_BYTES_PER_CHARACTER = 2;  // U+0080-07FF
    static constexpr bool SIMPLE_GIVES_POINTER = false;
    static constexpr unsigned SIMPLE_BYTES = 3;

    static bool InAsciiRun(const DecoderState&) { return true; }
    template <class V>
    static typename V::Mask AsciiStops(const DecoderState&, typename V::Vector bytes) {
        return V::Flags(bytes);
    }
    static bool AsciiStopsAt(const DecoderState&, unsigned char byte) { return byte >= 0x80; }

    // A character of two or three bytes but half-width katakana, which are
    // units of their own (the join reads none at the start, where a byte
    // order mark may come).
    static bool ReadSimple(const DecoderState&, const unsigned char* p, uint32_t& scalar, unsigned& length) {
        const unsigned lead = p[0];
        const unsigned second = p[1];
        if ((second & 0xC0) != 0x80) return false;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned third = p[2];
            scalar = (lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
            length = 3;
            // Not overlong, not a surrogate, not half-width katakana.
            return (third & 0xC0) == 0x80 && scalar >= 0x800 && (scalar < 0xD800 || scalar > 0xDFFF) &&
                   (scalar < HALF_WIDTH_KATAKANA_FIRST ||
                    scalar >= HALF_WIDTH_KATAKANA_FIRST + HALF_WIDTH_KATAKANA_COUNT);
        }
        scalar = (lead & 0x1F) << 6 | (second & 0x3F);
        length = 2;
        return lead >= 0xC2 && lead <= 0xDF;
    }

    static Unit Read(DecoderState& state, const unsigned char* p, const unsigned char* end, bool final) {
        const size_t available = static_cast<size_t>(end - p);
        if (state.atStart) {
            static const unsigned char MARK[3] = {0xEF, 0xBB, 0xBF};
            const size_t seen = available < 3 ? available : 3;
            if (std::memcmp(p, MARK, seen) == 0) {
                if (seen == 3) {
                    state.atStart = false;
                    return MakeUnit(UnitKind::SHIFT, 3);
                }
                if (!final) return MakeUnit(UnitKind::MORE, 1);
            }
            state.atStart = false;
        }
        const unsigned lead = p[0];
        unsigned need;
        uint32_t scalar;
        unsigned low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            scalar = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            scalar = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return MakeUnit(UnitKind::INVALID, 1);
        }
        for (unsigned i = 1; i <= need; ++i) {
            if (i >= available) return MakeUnit(final ? UnitKind::INVALID : UnitKind::MORE, i);
            const unsigned byte = p[i];
            const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
            if (!fits) return MakeUnit(UnitKind::INVALID, i);
            scalar = scalar << 6 | (byte & 0x3F);
        }
        if (scalar >= HALF_WIDTH_KATAKANA_FIRST && scalar < HALF_WIDTH_KATAKANA_FIRST + HALF_WIDTH_KATAKANA_COUNT)
            return MakeUnit(UnitKind::KANA, need + 1, scalar - HALF_WIDTH_KATAKANA_FIRST);
        return MakeUnit(UnitKind::SCALAR, need + 1, scalar);
    }
};

struct Utf8Encoder {
    static constexpr unsigned MOST_BYTES_PER_CHARACTER = 4;
    static constexpr unsigned MOST_BYTES_PER_ASCII = 1;
    static constexpr unsigned MOST_BYTES_PER_REPLACEMENT = 3;  // for one byte that is not text
    static constexpr bool CAN_HOLD_EVERY_CHARACTER = true;

    static void WriteScalar(unsigned char*& out, uint32_t scalar) {
        if (scalar < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | scalar >> 6);
            out[1] = static_cast<unsigned char>(0x80 | (scalar & 0x3F));
            out += 2;
        } else if (scalar < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | scalar >> 12);
            out[1] = static_cast<unsigned char>(0x80 | (scalar >> 6 & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (scalar & 0x3F));
            out += 3;
        } else {
            out[0] = static_cast<unsigned char>(0xF0 | scalar >> 18);
            out[1] = static_cast<unsigned char>(0x80 | (scalar >> 12 & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (scalar >> 6 & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (scalar & 0x3F));
            out += 4;
        }
    }

    static void Start(EncoderState& state, unsigned char*& out) {
        if (!state.byteOrderMarkDue) return;
        WriteScalar(out, 0xFEFF);
        state.byteOrderMarkDue = false;
    }

    static void StartAscii(EncoderState&, unsigned char*&) {}

    static bool Pointer(EncoderState&, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        WriteScalar(out, UnicodeOf(mapping, pointer));  // the caller checked that it has one
        return true;
    }

    static bool PointerSimple(EncoderState&, const Mapping& mapping, unsigned char*& out, unsigned pointer) {
        const Utf8Code code = mapping.gridToUtf8[pointer];
        std::memcpy(out, &code, sizeof code);  // into the output's reserve beyond the character
        out += code.length;
        return code.length != 0;
    }

    static bool ScalarSimple(EncoderState&, const Mapping&, unsigned char*& out, uint32_t scalar) {
        WriteScalar(out, scalar);
        return true;
    }

    static bool Kana(EncoderState&, unsigned char*& out, unsigned kana) {
        WriteScalar(out, HALF_WIDTH_KATAKANA_FIRST + kana);
        return true;
    }

    static bool Scalar(EncoderState&, const Mapping&, unsigned char*& out, uint32_t scalar) {
        WriteScalar(out, scalar);
        return true;
    }

    static void Replacement(EncoderState&, const Mapping&, unsigned char*& out) {
        WriteScalar(out, REPLACEMENT_CHARACTER);
    }

    static void Finish(EncoderState&, unsigned char*&) {}
};

}  // namespace encodings

#endif
