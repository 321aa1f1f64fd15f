// A conversion of the engine of encodings in the block runner's pieces
// (block_conversion.h): each piece converted from the state the one stream
// is in at its cut, with the bytes, counts and first bad place the one
// stream gives, whatever the number of threads.
//
// Behind a line end only the 7-bit JIS source's shift (its escape sequence
// and SO or SI) goes on, and whether the line end was a CR; the text's
// start alone skips a byte order mark and writes one. The target's state
// needs nothing carried: 7-bit JIS is written back in ASCII before every
// line end, and a katakana held for its sound mark goes out before it.
// With --line-ends lf a CR that ends a piece waits for the next piece's
// first byte (an LF makes it one line end) or for the text's end.
#ifndef SLATELOAD_CLI_ENCODING_PIECES_H
#define SLATELOAD_CLI_ENCODING_PIECES_H

#include "block_conversion.h"

// The runner's record of the conversion these settings ask for.
PieceConversion EncodingPieceConversion(const encodings::EncodingSettings& settings);

#endif
