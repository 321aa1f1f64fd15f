// The join of a decoder and an encoder: the loop that converts a piece,
// compiled once for each pair and each kernel of the engine's registry
// (kernel_list.h) over that kernel's vector traits. Its three paths, fastest
// first:
//
//   - an ASCII run: whole vectors copied, tested for a byte that ends the
//     run (one from 0x80 up, or a shift of 7-bit JIS), before any table;
//   - simple characters: a decoder's common case (a pair of the grid, a
//     UTF-8 character of two or three bytes) read and written in a tight
//     loop, each encoder taking it with one lookup, or leaving it;
//   - one unit at a time: every other case, the bad places, the shifts,
//     the katakana held for their sound marks, and the line ends asked for.
//
// Each path gives the same bytes, lines and columns as the last alone.
#ifndef SLATELOAD_CONVERT_ENCODINGS_ENCODING_JOINS_H
#define SLATELOAD_CONVERT_ENCODINGS_ENCODING_JOINS_H

#include <cstring>

#include "encoding_conversion.h"
#include "encoding_headers.h"  // each encoding's header, as the list names it
#include "mapping.h"
#include "simple_runs.h"

namespace encodings {

using JoinFunction = PieceResult (*)(EncodingConversion&, const unsigned char*, size_t, bool, unsigned char*, size_t);

// Every join of a kernel, by source and target.
struct EncodingJoinTable {
    JoinFunction joins[ENCODING_COUNT][ENCODING_COUNT];
};

}  // namespace encodings

namespace {

using namespace encodings;

// Where the first bad place is recorded, and, lossy, replaced: returns
// whether the conversion goes on.
template <class Encoder>
bool TakeBadPlace(EncodingConversion& c, const unsigned char* at, uint64_t offset, unsigned length, bool notText,
                  uint32_t character, unsigned char*& out) {
    if (!c.hasBad) {
        c.hasBad = true;
        c.firstBad = BadPlaceAt(at, offset, length, c.line, c.characters - c.lineStart + 1, notText, character);
    }
    if (!c.settings.lossy) {
        c.stopped = true;
        return false;
    }
    ++c.replaced;
    Encoder::Replacement(c.encoder, *c.mapping, out);
    return true;
}

// The line ends among `count` ASCII bytes at p, the first of them the
// conversion's character number `first`.
inline void CountLines(EncodingConversion& c, const unsigned char* p, size_t count, uint64_t first) {
    for (const void* at = std::memchr(p, '\n', count); at != nullptr;) {
        const auto* lineEnd = static_cast<const unsigned char*>(at);
        ++c.line;
        c.lineStart = first + static_cast<size_t>(lineEnd - p) + 1;
        at = std::memchr(lineEnd + 1, '\n', count - static_cast<size_t>(lineEnd + 1 - p));
    }
}

// The length of the ASCII run at p, a vector at a time.
template <class V, class Decoder>
size_t AsciiRunLength(const DecoderState& state, const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (end - q >= V::WIDTH) {
        const auto stops = Decoder::template AsciiStops<V>(state, V::Load(q));
        if (stops != 0) return static_cast<size_t>(q - p) + static_cast<size_t>(V::First(stops));
        q += V::WIDTH;
    }
    while (q < end && !Decoder::AsciiStopsAt(state, *q)) ++q;
    return static_cast<size_t>(q - p);
}

// Writes up to `run` ASCII bytes at p and their line ends; returns how many
// were taken (0: a CR at the end of a piece waits for the next).
template <class Encoder>
size_t WriteAscii(EncodingConversion& c, const unsigned char* p, size_t run, bool atEnd, bool final,
                  unsigned char*& out, const unsigned char* limit) {
    Encoder::StartAscii(c.encoder, out);
    // At least one byte goes, into the reserve if need be, so that every call moves on.
    size_t room = out < limit ? static_cast<size_t>(limit - out) : 0;
    if (room < 2) room = 2;
    size_t count = 0;
    switch (c.settings.lineEnds) {
    case LineEnds::KEEP: {
        count = run < room ? run : room;
        std::memcpy(out, p, count);
        out += count;
        CountLines(c, p, count, c.characters);
        break;
    }
    case LineEnds::CRLF: {
        count = run < room / 2 ? run : room / 2;
        bool lastWasCr = c.lastWasCr;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char byte = p[i];
            if (byte == '\n') {
                if (!lastWasCr) *out++ = '\r';
                ++c.line;
                c.lineStart = c.characters + i + 1;
            }
            *out++ = byte;
            lastWasCr = byte == '\r';
        }
        break;
    }
    case LineEnds::LF: {
        count = run < room ? run : room;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char byte = p[i];
            if (byte == '\r') {
                if (i + 1 < run) {
                    if (p[i + 1] == '\n') continue;  // the CR of CR LF goes
                } else if (atEnd && !final) {
                    count = i;  // whether an LF follows, the next piece tells
                    break;
                }
            } else if (byte == '\n') {
                ++c.line;
                c.lineStart = c.characters + i + 1;
            }
            *out++ = byte;
        }
        break;
    }
    }
    if (count != 0) c.lastWasCr = p[count - 1] == '\r';
    c.characters += count;
    return count;
}

// The line ends among the first `count` bytes of a vector at q, `found`
// their flags in the whole vector (not 0), q[0] the conversion's character
// number `first`.
template <class V>
void CountLineEnds(typename V::Mask found, const unsigned char* q, unsigned count, uint64_t first, uint64_t& line,
                   uint64_t& lineStart) {
    if constexpr (sizeof(typename V::Mask) == static_cast<size_t>(V::WIDTH)) {
        // Words: a byte of flags per byte, its high bit set, in the machine's byte order.
        const uint64_t flags = found;
        if (count == static_cast<unsigned>(V::WIDTH)) {
            line += static_cast<unsigned>(__builtin_popcountll(flags));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            const unsigned last = static_cast<unsigned>(7 - __builtin_ctzll(flags) / 8);
#else
            const unsigned last = static_cast<unsigned>((63 - __builtin_clzll(flags)) / 8);
#endif
            lineStart = first + last + 1;
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (q[i] == '\n') {
                ++line;
                lineStart = first + i + 1;
            }
        }
    } else {
        // One bit per byte, the first byte lowest.
        const uint64_t before = uint64_t{found} & ((uint64_t{1} << count) - 1);
        if (before == 0) return;
        line += static_cast<unsigned>(__builtin_popcountll(before));
        lineStart = first + static_cast<unsigned>(63 - __builtin_clzll(before)) + 1;
    }
}

// The line ends of four whole vectors in a row, `a` to `d` their flags (a
// bit per byte, the first lowest), the first byte the conversion's
// character number `first`: the four masks joined into 64-bit words, so
// that the count and the last line end take one or two instructions each
// for all four, and no branch (most vectors of short lines hold a line
// end, and many do not).
template <class V>
void CountFourVectorsLineEnds(typename V::Mask a, typename V::Mask b, typename V::Mask c, typename V::Mask d,
                              uint64_t first, uint64_t& line, uint64_t& lineStart) {
    constexpr int W = V::WIDTH;
    static_assert((W == 16 || W == 32) && sizeof(typename V::Mask) != static_cast<size_t>(W), "a bit per byte");
    const uint64_t low = W == 16 ? uint64_t{a} | uint64_t{b} << 16 | uint64_t{c} << 32 | uint64_t{d} << 48
                                 : uint64_t{a} | uint64_t{b} << (W % 64);
    const uint64_t high = W == 16 ? 0 : uint64_t{c} | uint64_t{d} << (W % 64);  // bytes 64 to 127
    line += static_cast<unsigned>(__builtin_popcountll(low) + __builtin_popcountll(high));
    const uint64_t lastLow = first + static_cast<unsigned>(63 - __builtin_clzll(low | 1)) + 1;
    const uint64_t lastHigh = first + 64 + static_cast<unsigned>(63 - __builtin_clzll(high | 1)) + 1;
    lineStart = high != 0 ? lastHigh : low != 0 ? lastLow : lineStart;
}

// The common text, in one loop that keeps its counts in registers: ASCII
// runs (when line ends are kept) a vector at a time, and the simple
// characters between them, while whole vectors fit in the input and the
// output. Stops at anything else, for the loop of units to take.
template <class V, class Decoder, class Encoder>
void ConvertCommonText(EncodingConversion& c, const unsigned char*& p, const unsigned char* end, unsigned char*& out,
                       const unsigned char* limit) {
    const Mapping mapping = *c.mapping;  // a copy, which the output's stores cannot alias
    const bool copiesAscii = c.settings.lineEnds == LineEnds::KEEP;
    const auto lineEnd = V::Bytes('\n');
    const unsigned char* q = p;
    unsigned char* o = out;
    uint64_t characters = c.characters;
    uint64_t line = c.line;
    uint64_t lineStart = c.lineStart;
    bool lastWasCr = c.lastWasCr;
    while (end - q >= V::WIDTH && limit - o >= V::WIDTH) {
        if (Decoder::InAsciiRun(c.decoder) && !Decoder::AsciiStopsAt(c.decoder, *q)) {
            if (!copiesAscii) break;
            Encoder::StartAscii(c.encoder, o);
            // The whole vector is stored; the next character writes over what lies past the run.
            const auto bytes = V::Load(q);
            V::Store(o, bytes);
            const auto stops = Decoder::template AsciiStops<V>(c.decoder, bytes);
            const unsigned count =
                stops != 0 ? static_cast<unsigned>(V::First(stops)) : static_cast<unsigned>(V::WIDTH);
            const auto lineEnds = V::Flags(V::Equal(bytes, lineEnd));
            if (lineEnds != 0) CountLineEnds<V>(lineEnds, q, count, characters, line, lineStart);
            q += count;
            o += count;
            characters += count;
            if (stops == 0) {
                // The rest of a long run four vectors, then one, at a time, with one test of the four
                // for a byte that ends the run, and the line ends counted from the compares of each. (Four
                // of the portable kernel's words hold less than most runs of Japanese text: a loss there.)
                if constexpr (V::WIDTH >= 16) {
                    constexpr long FOUR = 4 * V::WIDTH;
                    while (end - q >= FOUR && limit - o >= FOUR) {
                        const auto first = V::Load(q);
                        const auto second = V::Load(q + V::WIDTH);
                        const auto third = V::Load(q + 2 * V::WIDTH);
                        const auto fourth = V::Load(q + 3 * V::WIDTH);
                        if ((Decoder::template AsciiStops<V>(c.decoder, first) |
                             Decoder::template AsciiStops<V>(c.decoder, second) |
                             Decoder::template AsciiStops<V>(c.decoder, third) |
                             Decoder::template AsciiStops<V>(c.decoder, fourth)) != 0)
                            break;
                        V::Store(o, first);
                        V::Store(o + V::WIDTH, second);
                        V::Store(o + 2 * V::WIDTH, third);
                        V::Store(o + 3 * V::WIDTH, fourth);
                        CountFourVectorsLineEnds<V>(V::Flags(V::Equal(first, lineEnd)),
                                                    V::Flags(V::Equal(second, lineEnd)),
                                                    V::Flags(V::Equal(third, lineEnd)),
                                                    V::Flags(V::Equal(fourth, lineEnd)), characters, line, lineStart);
                        q += FOUR;
                        o += FOUR;
                        characters += FOUR;
                    }
                }
                while (end - q >= V::WIDTH && limit - o >= V::WIDTH) {
                    const auto more = V::Load(q);
                    if (Decoder::template AsciiStops<V>(c.decoder, more) != 0) break;
                    V::Store(o, more);
                    const auto moreLineEnds = V::Flags(V::Equal(more, lineEnd));
                    if (moreLineEnds != 0) CountLineEnds<V>(moreLineEnds, q, V::WIDTH, characters, line, lineStart);
                    q += V::WIDTH;
                    o += V::WIDTH;
                    characters += V::WIDTH;
                }
            }
            lastWasCr = q[-1] == '\r';
            continue;
        }
        if constexpr (Decoder::HAS_SHIFT_STATE) {
            if (const unsigned length = Decoder::ReadShift(c.decoder, q); length != 0) {
                q += length;
                continue;
            }
        }
        if constexpr (HAS_SIMPLE_RUNS<V, Decoder, Encoder>) {
            if (limit - o >= RUN_OUTPUT_ROOM) {
                const unsigned run = ConvertSimpleRun<V, Decoder, Encoder>(mapping, q, o);
                if (run != 0) {
                    q += run * Decoder::SIMPLE_BYTES;
                    characters += run;
                    lastWasCr = false;
                    continue;
                }
            }
        }
        uint32_t code;
        unsigned length;
        if (!Decoder::ReadSimple(c.decoder, q, code, length)) break;
        bool written;
        if constexpr (Decoder::SIMPLE_GIVES_POINTER) {
            written = Encoder::PointerSimple(c.encoder, mapping, o, code);
        } else {
            written = Encoder::ScalarSimple(c.encoder, mapping, o, code);
        }
        // An encoder that leaves a character has written nothing that counts.
        if (!written) break;
        q += length;
        ++characters;
        lastWasCr = false;
    }
    c.lastWasCr = lastWasCr;
    p = q;
    out = o;
    c.characters = characters;
    c.line = line;
    c.lineStart = lineStart;
}

template <class V, class Decoder, class Encoder>
PieceResult ConvertJoin(EncodingConversion& c, const unsigned char* input, size_t length, bool final,
                        unsigned char* output, size_t capacity) {
    const unsigned char* p = input;
    const unsigned char* const end = input + length;
    unsigned char* out = output;
    const unsigned char* const limit = output + capacity - ENCODING_OUTPUT_RESERVE;
    const Mapping& mapping = *c.mapping;
    if (!c.started) {
        Encoder::Start(c.encoder, out);
        c.started = true;
    }
    while (p < end && !c.stopped && out <= limit) {  // one unit at least, into the reserve
        if (!c.decoder.atStart) {
            ConvertCommonText<V, Decoder, Encoder>(c, p, end, out, limit);
            if (p == end || out > limit) break;
        }
        if (Decoder::InAsciiRun(c.decoder) && !Decoder::AsciiStopsAt(c.decoder, *p)) {
            c.decoder.atStart = false;
            const size_t run = AsciiRunLength<V, Decoder>(c.decoder, p, end);
            const size_t taken = WriteAscii<Encoder>(c, p, run, p + run == end, final, out, limit);
            if (taken == 0) break;
            p += taken;
            continue;
        }
        const Unit unit = Decoder::Read(c.decoder, p, end, final);
        const uint64_t offset = c.bytesIn + static_cast<uint64_t>(p - input);
        switch (unit.kind) {
        case UnitKind::MORE: goto pieceEnd;
        case UnitKind::SHIFT: p += unit.length; continue;
        case UnitKind::ASCII: {
            // A CR LF inside a shift is one line end too, as in an ASCII run.
            const size_t run = p[0] == '\r' && end - p >= 2 && p[1] == '\n' ? 2 : 1;
            const size_t taken = WriteAscii<Encoder>(c, p, run, p + run == end, final, out, limit);
            if (taken == 0) goto pieceEnd;
            p += taken;
            continue;
        }
        case UnitKind::POINTER: {
            const uint32_t character = UnicodeOf(mapping, unit.value);
            if (character == 0) {
                if (!TakeBadPlace<Encoder>(c, p, offset, unit.badLength, true, 0, out)) goto pieceEnd;
                p += unit.badLength;
            } else if (!Encoder::Pointer(c.encoder, mapping, out, unit.value)) {
                if (!TakeBadPlace<Encoder>(c, p, offset, unit.length, false, character, out)) goto pieceEnd;
                p += unit.length;
            } else {
                p += unit.length;
            }
            break;
        }
        case UnitKind::KANA:
            Encoder::Kana(c.encoder, out, unit.value);
            p += unit.length;
            break;
        case UnitKind::SCALAR:
            if (!Encoder::Scalar(c.encoder, mapping, out, unit.value) &&
                !TakeBadPlace<Encoder>(c, p, offset, unit.length, false, unit.value, out))
                goto pieceEnd;
            p += unit.length;
            break;
        case UnitKind::INVALID:
            if (!TakeBadPlace<Encoder>(c, p, offset, unit.length, true, 0, out)) goto pieceEnd;
            p += unit.length;
            break;
        }
        ++c.characters;
        c.lastWasCr = false;
    }
pieceEnd:
    PieceResult result{static_cast<size_t>(p - input), 0, false};
    if (final && p == end && !c.stopped) {
        Encoder::Finish(c.encoder, out);
        c.finished = true;
        result.finished = true;
    }
    result.produced = static_cast<size_t>(out - output);
    c.bytesIn += result.consumed;
    c.bytesOut += result.produced;
    return result;
}

// The joins, one row per decoder: each row is the decoder against every
// encoder of the list.
template <class V, class Decoder>
constexpr JoinFunction JOIN_ROW[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, RowDecoder, Encoder, header) &ConvertJoin<V, Decoder, Encoder>,
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

template <class V>
constexpr EncodingJoinTable MakeEncodingJoinTable() {
    EncodingJoinTable table{};
    unsigned from = 0;
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header)                                \
    for (unsigned to = 0; to < ENCODING_COUNT; ++to) table.joins[from][to] = JOIN_ROW<V, Decoder>[to]; \
    ++from;
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
    return table;
}

}  // namespace

// A kernel's file: SLATELOAD_DEFINE_ENCODING_JOINS(avx2, Avx2Vector) where the
// compiler targets it, SLATELOAD_ENCODING_JOINS_LEFT_OUT(avx2) elsewhere.
#define SLATELOAD_DEFINE_ENCODING_JOINS(name, traits)                                             \
    namespace {                                                                                   \
    constexpr encodings::EncodingJoinTable ENCODING_JOIN_TABLE = MakeEncodingJoinTable<traits>(); \
    }                                                                                             \
    const encodings::EncodingJoinTable* encodings::EncodingJoins_##name() { return &ENCODING_JOIN_TABLE; }

#define SLATELOAD_ENCODING_JOINS_LEFT_OUT(name) \
    const encodings::EncodingJoinTable* encodings::EncodingJoins_##name() { return nullptr; }

namespace encodings {
#define SLATELOAD_KERNEL(name, feature) const EncodingJoinTable* EncodingJoins_##name();
#include "../kernel_list.h"
#undef SLATELOAD_KERNEL
}  // namespace encodings

#endif
