// The loop over direct lines that both passes share, with the line pass of
// the mode inlined into it: one line after another, with the reader's line
// end rules, and nothing but the cursors in the way.
#ifndef SLATELOAD_CONVERT_DIRECT_LINES_H
#define SLATELOAD_CONVERT_DIRECT_LINES_H

#include "passes.h"

// `linePass(state, line, end, out, taken)` converts the direct line at
// `line` into `out` and returns the number of bytes written, with `taken`
// the number of line bytes converted, or NOT_DIRECT having changed nothing;
// a line it cuts sets cutFlag.
template <typename LinePass>
inline bool ConvertLines(ConversionState& state, LinePass linePass) {
    constexpr unsigned char LF = 0x0A;
    constexpr unsigned char CR = 0x0D;
    constexpr unsigned char EOF_MARK = 0x1A;

    ByteSource& source = state.source;
    ByteSink& sink = state.target;
    unsigned char* line = source.buffer + source.position;
    const unsigned char* const end = source.buffer + source.end;
    unsigned char* out = sink.buffer + sink.length;
    const unsigned char* const sinkFull = sink.buffer + STREAM_BUFFER_SIZE;
    int32_t afterCr = state.afterCr;
    bool chunkNext = false;

    while (out < sinkFull && line < end) {
        const unsigned char b = *line;
        if (b == LF && afterCr == 1) {  // the second half of CR LF
            afterCr = 0;
            ++line;
            continue;
        }
        if (b == EOF_MARK) {  // the mark opens a line: the reader ends the input there
            chunkNext = true;
            break;
        }
        int32_t taken = 0;
        const int32_t written = linePass(state, line, end, out, taken);
        if (written == NOT_DIRECT) {
            chunkNext = true;
            break;
        }
        out[written] = CR;
        out[written + 1] = LF;
        out += written + 2;
        line += taken;
        if (state.cutFlag != 0) {  // the line goes on in the next chunk
            afterCr = 0;
            chunkNext = true;
            break;
        }
        // The line end itself; a mark in the middle of a line ends only the line.
        afterCr = *line == CR ? 1 : 0;
        ++line;
    }
    source.position = static_cast<int32_t>(line - source.buffer);
    sink.length = static_cast<int32_t>(out - sink.buffer);
    state.afterCr = afterCr;
    return chunkNext;
}

#endif
