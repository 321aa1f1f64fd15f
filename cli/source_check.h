// The check of --to-jis and --to-sjis: beside the block runner's
// conversion, every piece of the source is read as the engine of encodings
// reads Shift_JIS (--to-jis) or 7-bit JIS (--to-sjis), for the places that
// are not text of it (UTF-8 given to --to-jis, say), which the DLL's
// conversion converts all the same, and for the characters that --to-jis
// writes outside JIS X 0208 (NEC's row 13, IBM's extensions as their twins).
#ifndef SLATELOAD_CLI_SOURCE_CHECK_H
#define SLATELOAD_CLI_SOURCE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "block_conversion.h"
#include "encoding_conversion.h"

struct SourceCheck {
    // Each piece's own reading, by its number: written by the thread that
    // reads the piece, then by the writer in order (the ring's hand-over of
    // the slot orders the two). More than the ring has slots.
    struct PieceReading {
        bool used;
        uint64_t sequence;
        uint8_t startShift;
        encodings::EncodingCheck check;
        unsigned char held[8];  // a character cut between two parts of a piece read on
        uint8_t heldLength;
    };
    PieceReading pieces[64];
    encodings::EncodingId from;
    // The writer's, in order: the whole source so far.
    uint8_t shift;  // where the pieces taken left the shift of 7-bit JIS
    uint64_t bytes;
    uint64_t lines;           // LFs
    uint64_t sinceLineStart;  // characters behind the last LF
    uint64_t notText;
    uint64_t outsideJisX0208;  // counted for --to-jis
    bool hasBad;
    encodings::BadPlace firstBad;
    unsigned char carry[8];  // a character the last piece taken left cut, read with the next
    uint8_t carryLength;
};

// For a converting mode: the check of its source. The record is large; the caller owns it.
void StartSourceCheck(SourceCheck* check, int32_t mode);
PieceCheck PieceCheckOf(SourceCheck* check);

// Once the last piece is taken: reads what it left cut as the text's end.
void FinishSourceCheck(SourceCheck* check);

// Once the conversion is done: warns of what the check found (with strict,
// places that are not text are an error instead); gives the exit status.
int ReportSourceCheck(const SourceCheck& check, int32_t mode, bool strict, const char* sourceName,
                      const char* targetName);

// A bad place's bytes as the messages show them: "82 A0".
std::string BytesInHex(const unsigned char* bytes, size_t count);

#endif
