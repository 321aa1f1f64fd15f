// Runs of simple characters a vector at a time: the fast path of the
// common text's loop (encoding_joins.h) for the pairs of Shift_JIS and
// EUC-JP and the three-byte characters of UTF-8.
//
// A reader classifies a vector of source bytes at once and finds how many
// simple characters lead it, whole: for a pair, a lead byte at every even
// place and a trail byte after it,
//
//   pairs = count of leading ones in (leads & trails >> 1) at the even bits
//
// and for UTF-8 a lead byte E0-EF at every third place and continuation
// bytes between. A pair's reader writes the grid pointers into lanes of 16
// bits by its formula; UTF-8's characters are read in the writer's loop.
// A writer then writes the characters, and stops at the first one its
// encoder leaves (no character in the mapping, no place in the target):
// the loop of units takes that one, as it takes whatever stopped the
// reader. So a run gives the bytes, and stops at the places, that the
// characters one at a time would.
//
// A run holds no line end (no byte of a pair, nor of a three-byte UTF-8
// character, is 0A), so the caller counts only its characters.
#ifndef SLATELOAD_CONVERT_ENCODINGS_SIMPLE_RUNS_H
#define SLATELOAD_CONVERT_ENCODINGS_SIMPLE_RUNS_H

#include <cstdint>
#include <cstring>

#include "euc_jp.h"
#include "mapping.h"
#include "shift_jis.h"
#include "units.h"
#include "utf_8.h"

namespace encodings {

// The most characters one run step reads: a vector of pairs, of the widest kernel.
constexpr unsigned RUN_LANES_MOST = 16;

}  // namespace encodings

namespace {

using namespace encodings;

// Bits 0, 2, 4, ... of the first `width` bits.
constexpr uint64_t EvenBits(int width) {
    uint64_t bits = 0;
    for (int i = 0; i < width; i += 2) bits |= uint64_t{1} << i;
    return bits;
}

// Bits 0, 3, 6, ... (`phase` 0) or the two after each (`phase` 1) of the
// first 3 * (width / 3) bits.
constexpr uint64_t TripleBits(int width, int phase) {
    uint64_t bits = 0;
    for (int i = 0; i + 3 <= width; i += 3) bits |= phase == 0 ? uint64_t{1} << i : uint64_t{6} << i;
    return bits;
}

// The number of leading pairs at q whose first byte is one of `leads` and
// whose second one of `trails` (masks of a vector's bytes, the first lowest).
template <class V>
unsigned LeadingPairs(uint64_t leads, uint64_t trails) {
    constexpr uint64_t EVEN = EvenBits(V::WIDTH);
    const uint64_t broken = ~(leads & trails >> 1) & EVEN;
    return static_cast<unsigned>(__builtin_ctzll(broken | uint64_t{1} << V::WIDTH)) / 2;
}

// A kernel's own run steps for some joins, with the gathers of its
// instruction set; the others take the readers and writers below, which
// look each character up alone.
template <class V>
struct RunGathers {
    template <class Decoder, class Encoder>
    static constexpr bool CONVERTS = false;
};

// The readers, by decoder: none for a decoder without runs.
template <class V, class Decoder>
struct RunReader {
    static constexpr bool EXISTS = false;
};

// Shift_JIS's pairs to grid pointers, by the formula of shift_jis.h in lanes.
template <class V>
struct RunReader<V, ShiftJisDecoder> {
    static constexpr bool EXISTS = V::VECTOR_PAIRS;

    static unsigned Read(const unsigned char* q, uint16_t* pointers) {
        const auto bytes = V::Load(q);
        const uint64_t leads = V::Bits(V::Or(V::InRange(bytes, 0x81, 0x9F), V::InRange(bytes, 0xE0, 0xFC)));
        const uint64_t trails = V::Bits(V::AndNot(V::Equal(bytes, V::Bytes(0x7F)), V::InRange(bytes, 0x40, 0xFC)));
        const unsigned count = LeadingPairs<V>(leads, trails);
        if (count == 0) return 0;
        // Lanes of lead | trail << 8 (the vector kernels run little-endian).
        const auto lead = V::And(bytes, V::Lanes(0x00FF));
        const auto trail = V::template ShiftRight16<8>(bytes);
        // lead - 0x81, less 0x40 more from E0 up; trail - 0x40, less 1 more from 80 up (compares give -1).
        const auto leadIndex =
            V::Sub16(V::Sub16(lead, V::Lanes(0x81)), V::And(V::Greater16(lead, V::Lanes(0x9F)), V::Lanes(0x40)));
        const auto trailIndex = V::Add16(V::Sub16(trail, V::Lanes(0x40)), V::Greater16(trail, V::Lanes(0x7E)));
        // leadIndex * 188 = * 192 - * 4
        const auto rows =
            V::Sub16(V::Add16(V::template ShiftLeft16<7>(leadIndex), V::template ShiftLeft16<6>(leadIndex)),
                     V::template ShiftLeft16<2>(leadIndex));
        V::Store(reinterpret_cast<unsigned char*>(pointers), V::Add16(rows, trailIndex));
        return count;
    }
};

// EUC-JP's codes of rows 1-94 to grid pointers.
template <class V>
struct RunReader<V, EucJpDecoder> {
    static constexpr bool EXISTS = V::VECTOR_PAIRS;

    static unsigned Read(const unsigned char* q, uint16_t* pointers) {
        const auto bytes = V::Load(q);
        const uint64_t codeBytes = V::Bits(V::InRange(bytes, 0xA1, 0xFE));
        const unsigned count = LeadingPairs<V>(codeBytes, codeBytes);
        if (count == 0) return 0;
        const auto row = V::Sub16(V::And(bytes, V::Lanes(0x00FF)), V::Lanes(0xA1));
        const auto cell = V::Sub16(V::template ShiftRight16<8>(bytes), V::Lanes(0xA1));
        // row * 94 = * 64 + * 32 - * 2
        const auto rows = V::Sub16(V::Add16(V::template ShiftLeft16<6>(row), V::template ShiftLeft16<5>(row)),
                                   V::template ShiftLeft16<1>(row));
        V::Store(reinterpret_cast<unsigned char*>(pointers), V::Add16(rows, cell));
        return count;
    }
};

// UTF-8's three-byte characters, counted here and read by the run step
// with their lookups in the same loop: the count ends at the first that the
// simple path leaves (overlong E0 80-9F, surrogates ED A0-BF, half-width
// katakana EF BD A1-BF and EF BE 80-9F), found from the vector's masks, so
// that the loop tests none.
template <class V>
struct RunReader<V, Utf8Decoder> {
    static constexpr bool EXISTS = V::VECTOR_PAIRS;

    static unsigned Count(const unsigned char* q) {
        constexpr int WHOLE = V::WIDTH / 3 * 3;
        constexpr uint64_t LEADS = TripleBits(V::WIDTH, 0);
        constexpr uint64_t FOLLOWERS = TripleBits(V::WIDTH, 1);
        const auto bytes = V::Load(q);
        const uint64_t leads = V::Bits(V::InRange(bytes, 0xE0, 0xEF));
        const uint64_t followers = V::Bits(V::InRange(bytes, 0x80, 0xBF));
        const auto is = [&](int byte) { return V::Bits(V::Equal(bytes, V::Bytes(byte))); };
        const uint64_t low = V::Bits(V::InRange(bytes, 0x80, 0x9F));  // a follower below A0
        const uint64_t high = followers & ~low;
        const uint64_t left = (is(0xE0) & low >> 1) | (is(0xED) & high >> 1) |
                              (is(0xEF) & ((is(0xBD) >> 1 & (high & ~is(0xA0)) >> 2) | (is(0xBE) >> 1 & low >> 2)));
        const uint64_t broken = (leads ^ LEADS) | (followers ^ FOLLOWERS) | left;
        return static_cast<unsigned>(__builtin_ctzll(broken | uint64_t{1} << WHOLE)) / 3;
    }

    static unsigned Scalar(const unsigned char* at) {
        return (at[0] & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
    }
};

// The writers, by encoder and by what the reader gives: none where the
// pair has no runs.
template <class V, class Encoder, bool FROM_POINTERS>
struct RunWriter {
    static constexpr bool EXISTS = false;
};

// Grid pointers to UTF-8, each character's four bytes of the table stored
// at once (into the output's room beyond the run): the way of a kernel's
// gathered run when it finds a character of other than three bytes.
//
// Only where the kernel gathers: a lookup at a time measured slower here
// than the characters one at a time.
template <class V>
struct RunWriter<V, Utf8Encoder, true> {
    static constexpr bool EXISTS = RunGathers<V>::template CONVERTS<ShiftJisDecoder, Utf8Encoder>;

    static unsigned Write(const Mapping& mapping, const uint16_t* pointers, unsigned count, unsigned char*& out) {
        unsigned char* o = out;
        for (unsigned i = 0; i < count; ++i) {
            const Utf8Code code = mapping.gridToUtf8[pointers[i]];
            std::memcpy(o, &code, sizeof code);
            o += code.length;
            if (code.length == 0) {
                out = o;
                return i;
            }
        }
        out = o;
        return count;
    }
};

// Scalars of the BMP to Shift_JIS pairs, one at a time: false, and nothing
// written, where the mapping has no code.
template <class V>
struct RunWriter<V, ShiftJisEncoder, false> {
    static constexpr bool EXISTS = true;

    static bool WriteOne(const uint8_t* pages, unsigned scalar, unsigned char*& o) {
        const unsigned pointer = UNICODE_PAGES[pages[scalar >> 8]][scalar & 0xFF];
        if (pointer == 0) return false;
        std::memcpy(o, SHIFT_JIS_CODES.bytes[pointer - 1], 2);
        o += 2;
        return true;
    }
};

// Scalars of the BMP to EUC-JP codes of rows 1-94.
template <class V>
struct RunWriter<V, EucJpEncoder, false> {
    static constexpr bool EXISTS = true;

    static bool WriteOne(const uint8_t* pages, unsigned scalar, unsigned char*& o) {
        const unsigned pointer = UNICODE_PAGES[pages[scalar >> 8]][scalar & 0xFF] - 1u;
        if (pointer >= JIS_X_0208_POINTERS) return false;  // none: beyond every row
        const unsigned char code[2] = {static_cast<unsigned char>(GRID_ROWS_AND_CELLS.rowAndCell[pointer][0] + 0xA1),
                                       static_cast<unsigned char>(GRID_ROWS_AND_CELLS.rowAndCell[pointer][1] + 0xA1)};
        std::memcpy(o, code, 2);
        o += 2;
        return true;
    }
};

// A join has runs where its decoder has a reader and its encoder a writer
// of what that reader gives.
template <class V, class Decoder, class Encoder>
constexpr bool HAS_SIMPLE_RUNS =
    RunReader<V, Decoder>::EXISTS&& RunWriter<V, Encoder, Decoder::SIMPLE_GIVES_POINTER>::EXISTS;

// The output one run step may write, its table stores past the last
// character included: 16 characters of three bytes and a lane beyond.
constexpr int RUN_OUTPUT_ROOM = RUN_LANES_MOST * 3 + 4;

// One run step at q (a whole vector of input there): the characters
// converted, 0 where none leads or the first is left to the units.
template <class V, class Decoder, class Encoder>
unsigned ConvertSimpleRun(const Mapping& mapping, const unsigned char* q, unsigned char*& out) {
    if constexpr (RunGathers<V>::template CONVERTS<Decoder, Encoder>) {
        return RunGathers<V>::template Convert<Decoder, Encoder>(mapping, q, out);
    } else if constexpr (!Decoder::SIMPLE_GIVES_POINTER) {
        const unsigned count = RunReader<V, Decoder>::Count(q);
        const uint8_t* const pages = mapping.unicodePages;  // held apart: the output's stores may alias the record
        unsigned char* o = out;
        unsigned i = 0;
        while (i < count && RunWriter<V, Encoder, false>::WriteOne(pages, RunReader<V, Decoder>::Scalar(q + 3 * i), o))
            ++i;
        out = o;
        return i;
    } else {
        alignas(32) uint16_t codes[RUN_LANES_MOST];
        const unsigned count = RunReader<V, Decoder>::Read(q, codes);
        if (count == 0) return 0;
        return RunWriter<V, Encoder, Decoder::SIMPLE_GIVES_POINTER>::Write(mapping, codes, count, out);
    }
}

}  // namespace

#endif
