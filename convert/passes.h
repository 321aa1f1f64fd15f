// Internal pieces of the engine: the chunk reader, the two passes with their
// step routines, and the katakana widening.
//
// Each pass reads its text and writes the converted text through a separate
// output cursor, so inserting or removing an escape sequence never moves the
// rest of the chunk: the work stays linear in the chunk. The bytes that come
// out are those of converting the chunk in place.
//
// A pass runs over one of two views of a line. A chunk is a line (or the part
// of a line that fits) copied into `work` with a NUL behind it. A direct line
// is converted where it stands in the source block, ended by its line end or
// end-of-file mark instead of a NUL: most lines of a text lie whole in the
// block, and converting them there saves copying and scanning every byte
// twice. A direct line gives the bytes its chunk would give; whatever could
// differ (a NUL in the line, a line running off the block, an escape sequence
// whose bytes the pass would rewrite) goes back to the chunk reader before
// anything has changed.
#ifndef SLATELOAD_CONVERT_PASSES_H
#define SLATELOAD_CONVERT_PASSES_H

#include "conversion.h"
#include "kana_to_wide.h"  // Kana2Wide

constexpr unsigned char KANJI_IN[3] = {0x1B, 0x24, 0x42};   // ESC $ B
constexpr unsigned char KANJI_OUT[3] = {0x1B, 0x28, 0x42};  // ESC ( B

constexpr int32_t NO_CHUNK = -1;

// The bytes that end the text a pass converts: the NUL behind a chunk, and
// behind a direct line its line end (CR, LF) or the end-of-file mark 0x1A.
// A chunk never holds the last three, which end lines before the reader
// stores them.
struct TextEndTable {
    bool ends[256];
    constexpr TextEndTable() : ends() {
        ends[0x00] = true;
        ends[0x0A] = true;
        ends[0x0D] = true;
        ends[0x1A] = true;
    }
};
constexpr TextEndTable TEXT_END;

inline bool IsTextEnd(unsigned char b) { return TEXT_END.ends[b]; }

// Fills `buffer` with the next chunk: the carried bytes of a cut line, then
// stream bytes up to the next line end, the end-of-file mark 0x1A or `limit`
// bytes. Stores a NUL behind the chunk and returns its length, or NO_CHUNK
// when no input is left. `buffer` holds at least limit + 1 bytes.
int32_t ReadChunk(ConversionState& state, unsigned char* buffer, int32_t limit, ByteSource& source);

// Readies the source for a direct line: refills an empty block, drops the LF
// of a CR LF whose CR ended the last line, and stops at an end-of-file mark
// that opens a line. Returns false when no input is left. Only when no
// carried bytes wait (cutFlag is 0).
bool StartLine(ConversionState& state, ByteSource& source);

// What the reader does at the start of a line, before it stores anything:
// the LF of a CR LF whose CR ended the last line is dropped, and an
// end-of-file mark ends the input.
enum class LineStart { TEXT, DROPPED_LF, END_OF_FILE_MARK };

inline LineStart StartOfLine(unsigned char first, int32_t& afterCr) {
    if (first == 0x0A && afterCr == 1) {  // the second half of CR LF
        afterCr = 0;
        return LineStart::DROPPED_LF;
    }
    return first == 0x1A ? LineStart::END_OF_FILE_MARK : LineStart::TEXT;
}

// The cut rule: in a chunk that filled up, once fewer than five bytes are left
// before a NUL, those bytes move to `carry` to open the next chunk, so no
// character or escape sequence is split between two output lines.
void CarryTail(ConversionState& state, const unsigned char* position, const unsigned char* nul);

// Step routines: convert the character at p, write it at `out` and advance
// `out`; return the number of input bytes taken. The passes apply the cut
// rule before each step. p[0] never ends the text. In `directLine`, p stands
// in a direct line, whose end behind p ends the text as a NUL does.
int Sjis2Jis(ConversionState& state, const unsigned char* p, unsigned char*& out);
int Jis2Sjis(ConversionState& state, unsigned char* p, unsigned char*& out, bool directLine);

// The passes convert the chunk of `length` bytes in state.work and write the
// result at `out`, returning the number of bytes written (at most
// RECORD_CAPACITY - 2).
int32_t SjisToJisPass(ConversionState& state, int32_t length, unsigned char* out);
int32_t JisToSjisPass(ConversionState& state, int32_t length, unsigned char* out);

// The passes over direct lines: they convert the lines that lie whole in the
// source block, from source.position on, one after another, each with CR LF
// behind it, into the target's buffer, and stop once that holds a block or
// the source block is used up. A line that fills a chunk is cut as its chunk
// would be, its tail carried and cutFlag set. They return true when the next
// line must go through the chunk reader: a cut line's rest, a line with a
// NUL, one that runs off the block, an end-of-file mark opening a line.
bool SjisToJisLines(ConversionState& state);
bool JisToSjisLines(ConversionState& state);

#endif
