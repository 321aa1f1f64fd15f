// Where a text may be cut between two characters: the decoders' own reading
// of the bytes, one unit at a time, without writing anything.
#include <cstring>

#include "encoding_conversion.h"
#include "encoding_headers.h"

namespace encodings {

namespace {

// Every place behind a unit the decoder reads (an ASCII byte of a run, a
// character, a shift, bytes that are not text) is one where the one
// stream's decoder starts a unit too: a unit's bad bytes that are read
// again only split it further.
template <class Decoder>
size_t WalkUnits(DecoderState* state, const unsigned char* text, size_t length, size_t target) {
    size_t at = 0;
    while (at < target) {
        if (at == length) return NO_CHARACTER_PLACE;
        if (Decoder::InAsciiRun(*state) && !Decoder::AsciiStopsAt(*state, text[at])) {
            state->atStart = false;
            ++at;
            continue;
        }
        const Unit unit = Decoder::Read(*state, text + at, text + length, false);
        if (unit.kind == UnitKind::MORE) return NO_CHARACTER_PLACE;
        state->atStart = false;
        at += unit.length;
    }
    return at;
}

}  // namespace

size_t WalkToCharacter(EncodingId from, DecoderState* state, const unsigned char* text, size_t length, size_t target) {
    switch (from) {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) \
    case EncodingId::id:                                                \
        return WalkUnits<Decoder>(state, text, length, target);
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
    }
    return NO_CHARACTER_PLACE;
}

}  // namespace encodings
