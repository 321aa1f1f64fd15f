// Checks that hold for every input, shared by the fuzz targets, their corpus
// replay and the round-trip tests. Each check returns an empty string, or
// what went wrong with the bytes involved in hex.
#ifndef SLATELOAD_TESTS_CONVERSION_CHECKS_H
#define SLATELOAD_TESTS_CONVERSION_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hex_dump.h"

// Runs ConvertBuffer on the input, collects what it writes, and stores its result in `result`.
Bytes ConvertInMemory(int mode, const Bytes& input, int* result);

// The records of a converted text: the bytes between its CR LF pairs.
std::vector<Bytes> SplitAtCrLf(const Bytes& text);

// Every property of one conversion of arbitrary bytes in `mode`: the result,
// the CR LF framing (no NUL, end-of-file mark, bare CR or bare LF in the
// output), the record bounds, a block boundary of the source stream in the
// middle of the input, the input's first line placed across the cut, the
// bytes behind a NUL in a line changing nothing, and byte for byte agreement
// with the in-place reference converter.
std::string ArbitraryInputFault(int mode, const Bytes& input);

// A conversion of `input` in `mode`, by the engine or another converter.
using ConvertFunction = Bytes (*)(int mode, const Bytes& input);

// Whether `placed` is `alone` with at most one record break of the cut put
// in: CR LF, or in mode 1 also ESC ( B CR LF ESC $ B, the escapes that close
// a run of two-byte characters before it and open it again behind it.
bool SameUpToOneRecordBreak(int mode, const Bytes& alone, const Bytes& placed);

// A line converts the same wherever the 1024-byte cut falls: `input` behind
// `offset` bytes of ASCII converts to the ASCII and the input's own output,
// with at most the cut's record break between. For an input whose first line
// is shorter than `MOST_PLACED_LINE` bytes, does not open with the
// end-of-file mark (which ends the input at a line start) and, in mode 1,
// holds no ESC (one could spell the break's escapes); else no fault.
constexpr size_t MOST_PLACED_LINE = 64;
std::string LinePlaceFault(int mode, const Bytes& input, size_t offset, ConvertFunction convert);

// The block boundary check costs a 64 KB conversion, so fuzzing gives it to
// one input size in 32; the corpus replay sets this to give it to every input.
extern bool checkEveryBlockBoundary;

// One character of JIS text: an ASCII byte, or (row << 8 | cell) of a two-byte code.
using JisCharacters = std::vector<int>;

// Reads JIS lines as mode 1 writes them for valid Shift_JIS: 7-bit printable
// ASCII and TAB, two-byte codes 0x21-0x7E framed by ESC $ B and ESC ( B with
// no escape that changes nothing, every line opening and closing in ASCII.
// Appends the characters; returns an empty string or what breaks the framing.
std::string ReadJisLines(const Bytes& text, JisCharacters& characters);

// Shift_JIS text of printable ASCII, TAB, two-byte characters and perhaps
// half-width katakana, with CR, LF and CR LF line ends.
struct ShiftJisText {
    Bytes bytes;                // the source as a file holds it
    Bytes lines;                // every line followed by CR LF: what a round trip gives back
    size_t longestLine = 0;     // bytes, without the line end
    bool hasHalfWidth = false;  // half-width katakana come back full-width
};

// Appends the line end CR, LF or CR LF (`kind` 0, 1, 2). A lone LF right
// after a CR would pair with it, so an empty line behind a CR ends in CR LF.
void EndLine(ShiftJisText& text, Bytes& line, int kind);

// Fuzz bytes as instructions for building a text (see the source for the encoding).
ShiftJisText ShiftJisFromFuzzBytes(const uint8_t* data, size_t size);

struct RoundTripResult {
    std::string fault;
    bool comparedExactly = false;  // every line stayed under the chunk limit, in both encodings
};

// Converts the text to JIS and back and checks the JIS framing and that the
// text survives: exactly, with CR LF line ends, while no line reaches the
// chunk limit; otherwise with added line breaks as the only change. Text with
// half-width katakana must come back as the same characters in JIS.
RoundTripResult RoundTrip(const ShiftJisText& text);

#endif
