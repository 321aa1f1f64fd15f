// The engine of encodings: a conversion from one encoding of the list
// (encoding_list.h) into another, under one of two mappings to Unicode,
// over a state record the caller owns. The caller feeds the source a piece
// at a time into a buffer of its own and writes what comes out; the record
// carries what lies between pieces (the shift of 7-bit JIS, a katakana
// waiting for its sound mark, a CR waiting for its LF). No allocation, no
// exceptions, and no indirect call per character: each pair of encodings is
// a join compiled for that pair, once per kernel of the engine's registry
// (encoding_joins.h).
#ifndef SLATELOAD_CONVERT_ENCODINGS_ENCODING_CONVERSION_H
#define SLATELOAD_CONVERT_ENCODINGS_ENCODING_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include "units.h"

namespace encodings {

enum class EncodingId : uint8_t {
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) id,
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
};
constexpr unsigned ENCODING_COUNT = 0
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) +1
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
    ;

// windows: code page 932 as Windows reads and writes it without best fit.
// jis: the JIS standard's table (Python's shift_jis, euc_jp, iso2022_jp)
// for JIS X 0208, and windows's for the codes beyond it.
enum class MappingId : uint8_t { WINDOWS, JIS };
enum class LineEnds : uint8_t { KEEP, CRLF, LF };

struct EncodingSettings {
    EncodingId from;
    EncodingId to;
    MappingId mapping;
    LineEnds lineEnds;
    bool lossy;          // replace what is bad instead of stopping at it
    bool byteOrderMark;  // UTF-8 written: a byte order mark first
};

// The first place where the source was not text of its encoding, or held a
// character that the target cannot hold.
struct BadPlace {
    uint64_t offset;  // bytes before it in the whole source
    uint64_t line;    // from 1, lines ended by LF
    uint64_t column;  // from 1, in characters of the source
    unsigned char bytes[4];
    uint8_t length;      // how many of bytes hold the place's bytes
    bool notText;        // else: a character without a place in the target
    uint32_t character;  // that character, for a place in the target
};

// The place of `length` bytes at `at`, `offset` bytes into the source, at
// `line` and `column`.
inline BadPlace BadPlaceAt(const unsigned char* at, uint64_t offset, unsigned length, uint64_t line, uint64_t column,
                           bool notText, uint32_t character) {
    BadPlace place{offset, line, column, {}, 0, notText, character};
    place.length = static_cast<uint8_t>(length < sizeof place.bytes ? length : sizeof place.bytes);
    for (unsigned i = 0; i < place.length; ++i) place.bytes[i] = at[i];
    return place;
}

// A place found in a piece, put where it lies in the whole source: behind
// `bytesBefore` bytes and `linesBefore` LFs, a place in the piece's first
// line behind the `openCharacters` that line had in the pieces before.
inline BadPlace InWholeSource(BadPlace place, uint64_t bytesBefore, uint64_t linesBefore, uint64_t openCharacters) {
    if (place.line == 1) place.column += openCharacters;
    place.line += linesBefore;
    place.offset += bytesBefore;
    return place;
}

// What a caller needs to know of a conversion, at any point.
struct EncodingOutcome {
    uint64_t bytesIn;
    uint64_t bytesOut;
    uint64_t replaced;         // with --lossy: bad places replaced
    uint64_t widened;          // half-width katakana written full-width (7-bit JIS)
    uint64_t outsideJisX0208;  // 7-bit JIS codes of NEC's rows (13, 89-92) written
    uint16_t outsideFirst[8];  // the first few of those, as pointers, each once
    uint8_t outsideFirstCount;
    bool stopped;  // the conversion stopped at firstBad
    bool hasBad;
    BadPlace firstBad;
};

// The join's traits, known at compile time for each pair.
struct JoinTraits {
    // The most bytes written per byte read (beyond ENCODING_OUTPUT_RESERVE
    // for the whole conversion): size an output buffer by it.
    unsigned densestOutputPerInputByte;
    // The source has shift states, so a piece cut from its middle starts in
    // a state to be guessed (7-bit JIS).
    bool sourceHasShiftState;
    // Characters of the source may have no place in the target, so a
    // conversion may stop at one or, lossy, count it replaced.
    bool countsReplacements;
};

// Room that ConvertEncodingPiece keeps free at the end of its output: the
// output buffer is at least this large.
constexpr size_t ENCODING_OUTPUT_RESERVE = 32;

struct EncodingJoinTable;

struct EncodingConversion {
    EncodingSettings settings;
    const Mapping* mapping;
    DecoderState decoder;
    EncoderState encoder;
    uint64_t bytesIn;
    uint64_t bytesOut;
    uint64_t replaced;
    uint64_t characters;  // read so far, for the column of a bad place
    uint64_t line;
    uint64_t lineStart;  // characters before the current line
    bool lastWasCr;
    bool started;
    bool stopped;
    bool finished;
    bool hasBad;
    BadPlace firstBad;
    // The joins of the kernel the engine's registry had chosen at the start
    // (kernel_registry.h): a conversion keeps it to its end.
    const EncodingJoinTable* joins;
};

struct PieceResult {
    size_t consumed;  // bytes of the piece taken; the rest (part of a character) comes again with the next piece
    size_t produced;  // bytes written to the output
    bool finished;    // the final piece is wholly converted and the text closed
};

// Starts a conversion, in the kernel the registry uses now. A piece of 7-bit JIS cut from the middle of a text
// starts in the shift it is guessed to be in (JisShift); 0 is ASCII.
void StartEncodingConversion(EncodingConversion* conversion, const EncodingSettings& settings, uint8_t startShift = 0);

// Converts as much of the piece as fits into the output (capacity at least
// ENCODING_OUTPUT_RESERVE; each call writes one character at least). `final` says no bytes follow this piece: a
// character cut by its end is then bad, and the text is closed (7-bit JIS
// returns to ASCII). Call again with the bytes not consumed, and more,
// until finished or the outcome says stopped.
PieceResult ConvertEncodingPiece(EncodingConversion* conversion, const unsigned char* input, size_t length, bool final,
                                 unsigned char* output, size_t capacity);

EncodingOutcome OutcomeOf(const EncodingConversion& conversion);
JoinTraits TraitsOfJoin(EncodingId from, EncodingId to);

const char* EncodingName(EncodingId encoding);
// Finds an encoding by its name or an alias, without regard to case.
bool EncodingByName(const char* name, EncodingId* encoding);
// "shift_jis (sjis, cp932, windows-31j, ms_kanji), jis (iso-2022-jp), ...", for a message.
const char* EncodingNames();

// Reading alone: a source read for what it holds and written nowhere, to
// check text that another conversion converts its own way (the DLL's two
// directions). A piece at a time, from a given start, as a conversion:
// StartEncodingCheck, then CheckEncodingPiece until the text is read.
struct EncodingCheck {
    EncodingId from;
    const Mapping* mapping;
    DecoderState decoder;
    uint64_t bytesIn;
    uint64_t characters;  // read so far, for the column of a bad place
    uint64_t line;        // from 1, lines ended by LF
    uint64_t lineStart;   // characters before the current line
    uint64_t notText;     // places that are not text of the encoding
    // Characters that 7-bit JIS holds only in NEC's row 13 or rows 89-92,
    // as a conversion into jis counts them (IBM's extensions as their twins).
    uint64_t outsideJisX0208;
    bool hasBad;
    BadPlace firstBad;  // the first place that is not text
};

void StartEncodingCheck(EncodingCheck* check, EncodingId from, MappingId mapping, uint8_t startShift = 0);
// Reads as much of the piece as makes whole characters: the bytes taken (a
// character cut by the end comes again with the next piece, unless `final`
// says none follows: it is then not text).
size_t CheckEncodingPiece(EncodingCheck* check, const unsigned char* input, size_t length, bool final);
// The same reading a unit at a time, slow and plain: what the tests hold CheckEncodingPiece to.
size_t CheckEncodingPieceUnitByUnit(EncodingCheck* check, const unsigned char* input, size_t length, bool final);

// Where a text may be cut between two characters: the first place at or
// behind text[target] where the decoder of `from`, in *state at text[0],
// ends a unit, with its state there in *state; NO_CHARACTER_PLACE when the
// bytes end first or inside a character.
constexpr size_t NO_CHARACTER_PLACE = SIZE_MAX;
size_t WalkToCharacter(EncodingId from, DecoderState* state, const unsigned char* text, size_t length, size_t target);

// The character a pointer of the grid reads as under a mapping, 0 for none.
uint32_t UnicodeOfPointer(MappingId mapping, unsigned pointer);

}  // namespace encodings

#endif
