// The chunk reader: cuts the source into lines of at most CHUNK_LIMIT bytes,
// and carries the tail of a chunk that filled up into the next one.
//
// CR, LF and CR LF all end a line; the end-of-file mark ends a line in the
// middle of one and the input at the start of one. A line that fills the
// chunk goes on in the next chunk, behind the bytes the pass carried.
#ifndef SLATELOAD_CONVERT_CHUNK_READER_H
#define SLATELOAD_CONVERT_CHUNK_READER_H

#include "records.h"
#include "text_bytes.h"

constexpr int32_t NO_CHUNK = -1;

// What a byte does to the line being read.
enum class LineByte {
    TEXT,       // belongs to the line
    DROPPED,    // the LF of a CR LF whose CR ended the previous line
    LINE_END,   // CR, LF, or the end-of-file mark inside a line: ends the line
    INPUT_END,  // the end-of-file mark at the start of a line: nothing after it is read
};

// The line-start rule, and the line end: the one place that says what CR, LF
// and the end-of-file mark do. `afterCr` notes a CR that ended a line, so
// that an LF opening the next one is taken as its pair. (In an unnamed
// namespace, as every function the kernels share: words.h says why.)
namespace {
inline LineByte TakeByte(unsigned char b, bool lineStart, int32_t& afterCr) {
    if (!IsLineBreak(b)) {
        afterCr = 0;
        return LineByte::TEXT;
    }
    if (lineStart && b == LF && afterCr == 1) {
        afterCr = 0;
        return LineByte::DROPPED;
    }
    afterCr = b == CR ? 1 : 0;
    return lineStart && b == EOF_MARK ? LineByte::INPUT_END : LineByte::LINE_END;
}
}  // namespace

// Empties `carry`: once a chunk took the carried bytes, and when a conversion starts.
inline void EmptyCarry(ConversionState& state) { state.carry[0] = 0; }

// Fills `buffer` with the next chunk: the carried bytes of a cut line, then
// stream bytes up to the next line end, the end-of-file mark or `limit`
// bytes. Stores a NUL behind the chunk, empties `carry` and returns its
// length, or NO_CHUNK when no input is left. `buffer` holds at least
// limit + 1 bytes. A chunk that fills up sets cutFlag to its last byte,
// unless it holds a NUL: that ends the line's text, as in a shorter line, and
// the rest of the line is read and dropped. Carried bytes are always text.
int32_t ReadChunk(ConversionState& state, unsigned char* buffer, int32_t limit, ByteSource& source);

// Where the source ran out inside a line, ReadChunk sets lineOpen: the chunk
// holds the line's bytes so far (none, when only a cut chunk's empty tail
// went before), and a piece of a longer text hands them on to the next.

// Reads the rest of a line whose text a NUL ended, up to its line end, and
// drops it, as ReadChunk does; sets lineDropped when the source runs out first.
void DropLineRest(ConversionState& state, ByteSource& source);

// Readies the source for a line converted where it stands: refills an empty
// block, drops the LF of a CR LF whose CR ended the last line, and stops at an
// end-of-file mark that opens a line. Returns false when no input is left.
// Only when no carried bytes wait (cutFlag is 0).
bool StartLine(ConversionState& state, ByteSource& source);

// The cut rule: in a chunk that filled up, once fewer than five bytes are
// left before a NUL, those bytes (1 to 4, from `position` up to `nul`) move to
// `carry` to open the next chunk, so no character or escape sequence is split
// between two output lines.
void CarryTail(ConversionState& state, const unsigned char* position, const unsigned char* nul);

#endif
