#include "encoding_conversion.h"

#include <cstring>

#include "encoding_headers.h"  // each encoding's header, as the list names it
#include "mapping.h"

namespace encodings {
namespace {

// Where the first bad place is recorded, and, lossy, replaced: returns
// whether the conversion goes on.
template <class Encoder>
bool TakeBadPlace(EncodingConversion& c, const unsigned char* at, uint64_t offset, unsigned length, bool notText,
                  uint32_t character, unsigned char*& out) {
    if (!c.hasBad) {
        c.hasBad = true;
        BadPlace& place = c.firstBad;
        place.offset = offset;
        place.line = c.line;
        place.column = c.characters - c.lineStart + 1;
        place.length = static_cast<uint8_t>(length < sizeof place.bytes ? length : sizeof place.bytes);
        std::memcpy(place.bytes, at, place.length);
        place.notText = notText;
        place.character = character;
    }
    if (!c.settings.lossy) {
        c.stopped = true;
        return false;
    }
    ++c.replaced;
    Encoder::Replacement(c.encoder, *c.mapping, out);
    return true;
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
        for (const void* at = std::memchr(p, '\n', count); at != nullptr;) {
            const auto* lineEnd = static_cast<const unsigned char*>(at);
            ++c.line;
            c.lineStart = c.characters + static_cast<size_t>(lineEnd - p) + 1;
            at = std::memchr(lineEnd + 1, '\n', count - static_cast<size_t>(lineEnd + 1 - p));
        }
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

template <class Decoder, class Encoder>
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
        const size_t run = Decoder::AsciiRun(c.decoder, p, end);
        if (run != 0) {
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
        case UnitKind::ASCII:
            if (WriteAscii<Encoder>(c, p, 1, p + 1 == end, final, out, limit) == 0) goto pieceEnd;
            ++p;
            continue;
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

constexpr unsigned CeilingOf(unsigned numerator, unsigned denominator) {
    return (numerator + denominator - 1) / denominator;
}

template <class Decoder, class Encoder>
constexpr JoinTraits TraitsOf() {
    // An ASCII byte may gain a CR before it; a character comes from its
    // fewest bytes; a single byte that is not text may be replaced.
    const unsigned ascii = Encoder::MOST_BYTES_PER_ASCII + 1;
    const unsigned character = CeilingOf(Encoder::MOST_BYTES_PER_CHARACTER, Decoder::FEWEST_BYTES_PER_CHARACTER);
    const unsigned replacement = Encoder::MOST_BYTES_PER_REPLACEMENT;
    const unsigned densest = ascii > character ? ascii : character;
    return JoinTraits{densest > replacement ? densest : replacement, Decoder::HAS_SHIFT_STATE,
                      !Encoder::CAN_HOLD_EVERY_CHARACTER};
}

using JoinFunction = PieceResult (*)(EncodingConversion&, const unsigned char*, size_t, bool, unsigned char*, size_t);

struct Join {
    JoinFunction convert;
    JoinTraits traits;
};

// The joins, one row per decoder: each row is the decoder against every
// encoder of the list.
template <class Decoder>
constexpr Join JOIN_ROW[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, RowDecoder, Encoder, header) \
    Join{&ConvertJoin<Decoder, Encoder>, TraitsOf<Decoder, Encoder>()},
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

constexpr const Join* JOINS[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) JOIN_ROW<Decoder>,
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

struct EncodingNaming {
    const char* name;
    const char* aliases;
};

constexpr EncodingNaming NAMINGS[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) {name, aliases},
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

char Lower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

// Whether `name` is the word of `length` letters at `word`, without regard to case.
bool NameIs(const char* name, const char* word, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (name[i] == '\0' || Lower(name[i]) != word[i]) return false;
    return name[length] == '\0';
}

}  // namespace

void StartEncodingConversion(EncodingConversion* conversion, const EncodingSettings& settings, uint8_t startShift) {
    std::memset(conversion, 0, sizeof *conversion);
    conversion->settings = settings;
    conversion->mapping = settings.mapping == MappingId::JIS ? &JIS_MAPPING : &WINDOWS_MAPPING;
    conversion->decoder.shift = startShift;
    conversion->decoder.atStart = true;
    conversion->decoder.jisRoman = conversion->mapping->jisRoman;
    conversion->encoder.byteOrderMarkDue = settings.byteOrderMark && settings.to == EncodingId::UTF_8;
    conversion->line = 1;
}

PieceResult ConvertEncodingPiece(EncodingConversion* conversion, const unsigned char* input, size_t length, bool final,
                                 unsigned char* output, size_t capacity) {
    if (conversion->stopped || conversion->finished || capacity < ENCODING_OUTPUT_RESERVE)
        return PieceResult{0, 0, conversion->finished};
    const Join& join =
        JOINS[static_cast<unsigned>(conversion->settings.from)][static_cast<unsigned>(conversion->settings.to)];
    return join.convert(*conversion, input, length, final, output, capacity);
}

EncodingOutcome OutcomeOf(const EncodingConversion& conversion) {
    EncodingOutcome outcome{};
    outcome.bytesIn = conversion.bytesIn;
    outcome.bytesOut = conversion.bytesOut;
    outcome.replaced = conversion.replaced;
    outcome.widened = conversion.encoder.widened;
    outcome.outsideJisX0208 = conversion.encoder.outsideJisX0208;
    std::memcpy(outcome.outsideFirst, conversion.encoder.outsideFirst, sizeof outcome.outsideFirst);
    outcome.outsideFirstCount = conversion.encoder.outsideFirstCount;
    outcome.stopped = conversion.stopped;
    outcome.hasBad = conversion.hasBad;
    outcome.firstBad = conversion.firstBad;
    return outcome;
}

JoinTraits TraitsOfJoin(EncodingId from, EncodingId to) {
    return JOINS[static_cast<unsigned>(from)][static_cast<unsigned>(to)].traits;
}

const char* EncodingName(EncodingId encoding) { return NAMINGS[static_cast<unsigned>(encoding)].name; }

bool EncodingByName(const char* name, EncodingId* encoding) {
    for (unsigned i = 0; i < ENCODING_COUNT; ++i) {
        const char* const known = NAMINGS[i].name;
        bool found = NameIs(name, known, std::strlen(known));
        for (const char* word = NAMINGS[i].aliases; !found && *word != '\0';) {
            const char* const wordEnd = std::strchr(word, ' ');
            const size_t wordLength = wordEnd != nullptr ? static_cast<size_t>(wordEnd - word) : std::strlen(word);
            found = NameIs(name, word, wordLength);
            word += wordLength;
            while (*word == ' ') ++word;
        }
        if (found) {
            *encoding = static_cast<EncodingId>(i);
            return true;
        }
    }
    return false;
}

const char* EncodingNames() {
    static char names[256];
    if (names[0] != '\0') return names;
    size_t at = 0;
    auto append = [&](const char* text, size_t count) {
        for (size_t i = 0; i < count && at + 1 < sizeof names; ++i) names[at++] = text[i];
        names[at] = '\0';
    };
    for (unsigned i = 0; i < ENCODING_COUNT; ++i) {
        if (i != 0) append(", ", 2);
        append(NAMINGS[i].name, std::strlen(NAMINGS[i].name));
        append(" (", 2);
        for (const char* alias = NAMINGS[i].aliases; *alias != '\0'; ++alias)
            append(*alias == ' ' ? ", " : alias, *alias == ' ' ? 2 : 1);
        append(")", 1);
    }
    return names;
}

uint32_t UnicodeOfPointer(MappingId mapping, unsigned pointer) {
    if (pointer >= GRID_POINTERS) return 0;
    return UnicodeOf(mapping == MappingId::JIS ? JIS_MAPPING : WINDOWS_MAPPING, pointer);
}

}  // namespace encodings
