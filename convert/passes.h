// Internal pieces of the engine: the chunk reader, the two passes with their
// step routines, and the katakana widening.
//
// Each pass reads the chunk in `work` and writes the converted text through a
// separate output cursor, so inserting or removing an escape sequence never
// moves the rest of the chunk: the work stays linear in the chunk. The bytes
// that come out are those of converting the chunk in place.
#ifndef SLATELOAD_CONVERT_PASSES_H
#define SLATELOAD_CONVERT_PASSES_H

#include "conversion.h"

constexpr unsigned char KANJI_IN[3] = {0x1B, 0x24, 0x42};   // ESC $ B
constexpr unsigned char KANJI_OUT[3] = {0x1B, 0x28, 0x42};  // ESC ( B

constexpr int32_t NO_CHUNK = -1;

// Fills `buffer` with the next chunk: the carried bytes of a cut line, then
// stream bytes up to the next line end, the end-of-file mark 0x1A or `limit`
// bytes. Stores a NUL behind the chunk and returns its length, or NO_CHUNK
// when no input is left. `buffer` holds at least limit + 1 bytes.
int32_t ReadChunk(ConversionState& state, unsigned char* buffer, int32_t limit, ByteSource& source);

// The cut rule: in a chunk that filled up, once fewer than five bytes are left
// before a NUL, those bytes move to `carry` to open the next chunk, so no
// character or escape sequence is split between two output lines.
void CarryTail(ConversionState& state, const unsigned char* position, const unsigned char* nul);

// Converts the half-width katakana p[0] (0xA1-0xDF) to its 7-bit JIS X 0208
// code at code[0], code[1], folding a following sound mark p[1] into
// the character where JIS X 0208 has the combined form. Returns the number of
// input bytes taken: 2 when the mark was folded in, else 1.
int Kana2Wide(const unsigned char* p, unsigned char* code);

// Step routines: convert the character at p, write it at `out` and advance
// `out`; return the number of input bytes taken. The passes apply the cut
// rule before each step. p[0] is never NUL.
int Sjis2Jis(ConversionState& state, const unsigned char* p, unsigned char*& out);
int Jis2Sjis(ConversionState& state, unsigned char* p, unsigned char*& out);

// The passes convert the chunk of `length` bytes in state.work and write the
// result at `out`, returning the number of bytes written (at most
// RECORD_CAPACITY - 2).
int32_t SjisToJisPass(ConversionState& state, int32_t length, unsigned char* out);
int32_t JisToSjisPass(ConversionState& state, int32_t length, unsigned char* out);

#endif
