#include "encoding_conversion.h"

#include <cstring>

#include "../kernel_registry.h"
#include "encoding_joins.h"

namespace encodings {
namespace {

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

// The joins' traits, one row per decoder: each row is the decoder against
// every encoder of the list.
template <class Decoder>
constexpr JoinTraits TRAITS_ROW[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, RowDecoder, Encoder, header) TraitsOf<Decoder, Encoder>(),
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

constexpr const JoinTraits* TRAITS[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) TRAITS_ROW<Decoder>,
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};

// Each kernel's joins, in the order of the registry's list: the same for the
// engine of encodings as the registry's KERNELS.
using JoinTableOf = const EncodingJoinTable* (*)();
constexpr JoinTableOf JOIN_TABLES[KERNEL_COUNT] = {
#define SLATELOAD_KERNEL(name, feature) &EncodingJoins_##name,
#include "../kernel_list.h"
#undef SLATELOAD_KERNEL
};

// The joins of the registry's kernel now; a kernel the registry runs whose
// joins this build left out (it cannot be, both built alike) falls back to
// the portable ones, last in the list.
const EncodingJoinTable* ActiveJoins() {
    const Kernel& kernel = ActiveKernel();
    const EncodingJoinTable* joins = JOIN_TABLES[&kernel - KERNELS]();
    return joins != nullptr ? joins : JOIN_TABLES[KERNEL_COUNT - 1]();
}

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
    conversion->decoder.atStart = settings.from == EncodingId::UTF_8;  // a byte order mark may come
    conversion->decoder.jisRoman = conversion->mapping->jisRoman;
    conversion->encoder.byteOrderMarkDue = settings.byteOrderMark && settings.to == EncodingId::UTF_8;
    conversion->line = 1;
    conversion->joins = ActiveJoins();
}

PieceResult ConvertEncodingPiece(EncodingConversion* conversion, const unsigned char* input, size_t length, bool final,
                                 unsigned char* output, size_t capacity) {
    if (conversion->stopped || conversion->finished || capacity < ENCODING_OUTPUT_RESERVE)
        return PieceResult{0, 0, conversion->finished};
    const JoinFunction join =
        conversion->joins
            ->joins[static_cast<unsigned>(conversion->settings.from)][static_cast<unsigned>(conversion->settings.to)];
    return join(*conversion, input, length, final, output, capacity);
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
    return TRAITS[static_cast<unsigned>(from)][static_cast<unsigned>(to)];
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
