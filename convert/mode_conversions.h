// The DLL's conversions, by mode number: what each one is, and what a caller
// needs to know of it. A mode converts as the join of two encodings of the
// engine of encodings (convert/encodings/) under the DLL's line rules; the
// passes of the kernels (kernel_table.h) are how it runs. Callers read the
// description rather than test the number: the block cuts, the program's
// check of the source, and the DLL's clipboard and counts.
//
// The mode numbers themselves are the public header's (include/slateload.h).
#ifndef SLATELOAD_CONVERT_MODE_CONVERSIONS_H
#define SLATELOAD_CONVERT_MODE_CONVERSIONS_H

#include <cstdint>

#include "encodings/encoding_conversion.h"
#include "records.h"

// How the DLL's conversions cut and end lines, the same for both.
struct LineRules {
    int32_t chunkLimit;   // a longer line is cut into chunks of at most this many bytes, a character kept whole
    bool crLfOut;         // every line end and every chunk's end is written as CR LF
    bool endOfFileMark;   // 0x1A at the start of a chunk ends the input
    bool nulEndsText;     // a NUL ends its line's text: the rest of the line is dropped
    bool widensKatakana;  // half-width katakana are written full-width (there are none in JIS X 0208)
};

struct ModeConversion {
    int32_t mode;  // its number, SLATELOAD_MODE_*
    encodings::EncodingId from;
    encodings::EncodingId to;
    LineRules lines;
    // The densest output per input byte, beyond the close of the text (its
    // last record's ESC ( B and CR LF, TEXT_CLOSE_BYTES); whether the source
    // has shift state that outlives a line (so a cut between lines guesses
    // it); whether the conversion counts the characters it replaces (the geta
    // mark, ConversionState::replacedCount).
    encodings::JoinTraits traits;
};

// The most bytes the close of a converted text adds beyond its bytes'
// densest output: ESC ( B and CR LF.
constexpr unsigned TEXT_CLOSE_BYTES = 3 + 2;

// The conversion of `mode`, or nullptr for a mode that converts nothing.
const ModeConversion* ConversionOfMode(int32_t mode);

#endif
