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
    BadPlace& place = c.firstBad;
    place.offset = offset;
    place.line = c.line;
    place.column = c.characters - c.lineStart + 1;
    place.length = static_cast<uint8_t>(length < sizeof place.bytes ? length : sizeof place.bytes);
    std::memcpy(place.bytes, at, place.length);
    place.notText = true;
    place.character = 0;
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

template <class Decoder>
size_t CheckWith(EncodingCheck& c, const unsigned char* input, size_t length, bool final) {
    const unsigned char* p = input;
    const unsigned char* const end = input + length;
    while (p < end) {
        const size_t run = Decoder::InAsciiRun(c.decoder) ? AsciiRunLength<WordVector, Decoder>(c.decoder, p, end) : 0;
        if (run != 0) {
            CountLines(c, p, run);
            p += run;
            continue;
        }
        const Unit unit = Decoder::Read(c.decoder, p, end, final);
        const uint64_t offset = c.bytesIn + static_cast<uint64_t>(p - input);
        switch (unit.kind) {
        case UnitKind::MORE: goto pieceEnd;
        case UnitKind::SHIFT: p += unit.length; continue;
        case UnitKind::ASCII:
            CountLines(c, p, 1);
            ++p;
            continue;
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
    }
pieceEnd:
    const size_t taken = static_cast<size_t>(p - input);
    c.bytesIn += taken;
    return taken;
}

using CheckFunction = size_t (*)(EncodingCheck&, const unsigned char*, size_t, bool);

constexpr CheckFunction CHECKS[ENCODING_COUNT] = {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) &CheckWith<Decoder>,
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

}  // namespace encodings
