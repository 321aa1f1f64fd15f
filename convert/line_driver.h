// The line driver: one loop over the lines of the source for both modes,
// over a chunk the reader filled and over the lines that lie whole in the
// source buffer. Each mode supplies its step set (sjis_to_jis.h,
// jis_to_sjis.h); each kernel (kernel_*.cpp) compiles driver and steps over
// its own vector traits (vector_*.h).
//
// A pass reads its text and writes the converted text through a separate
// output cursor, so inserting or removing an escape sequence never moves the
// rest of the chunk: the work stays linear. The bytes that come out are those
// of converting the chunk in place.
//
// A direct line is converted where it stands in the source buffer, ended by
// its line end or the end-of-file mark instead of a NUL: most lines of a text
// lie whole in the buffer, and converting them there saves copying and
// scanning every byte twice. A direct line gives the bytes its chunk would
// give; whatever could differ (a NUL in the line, a line running off the
// buffer, an escape sequence whose bytes the step would rewrite) goes back to
// the chunk reader before anything has changed.
//
// A step set is a struct of static members (kernel_table.h checks them
// when it builds a kernel):
//   MODE                      the mode number it converts
//   Shifts                    the shift state the pass keeps in locals
//   Scan                      the kernel's scans (scans.h) for the runs of ASCII
//   InAscii(shifts)           whether a line of plain ASCII comes out as it stands
//   ConvertCommonLines(p, end, out, full, afterCr, shifts)
//       converts whole lines from the line start p, as many as it takes a
//       block at a time, and returns the line start where it stopped (p
//       itself when it takes none), with out, afterCr and shifts there
//   Load(state), Keep(state, shifts)
//   Convert<DIRECT, CUT>(state, p, nul, out, shifts)
//       converts from p, writing at `out`, until a byte ends the text (a NUL
//       or LF of a chunk, IsTextEnd in a direct line) or, in a chunk that
//       filled up (CUT), until fewer than five bytes are left before `nul`,
//       the first NUL at or behind p (the pass keeps it up to date when a
//       step makes one). Returns where it stopped; a direct line returns
//       nullptr, having changed no byte, where it has to go back to the reader.
//   EndRecord(out, shifts)    what the pass writes at the end of every chunk and line
#ifndef SLATELOAD_CONVERT_LINE_DRIVER_H
#define SLATELOAD_CONVERT_LINE_DRIVER_H

#include <cstring>

#include "chunk_reader.h"
#include "records.h"
#include "runs.h"

namespace {

// Converts the chunk of `length` bytes in state.work, writing at `out`;
// returns the number of bytes written (at most RECORD_CAPACITY - 2).
template <class Steps>
int32_t ConvertChunk(ConversionState& state, int32_t length, unsigned char* out) {
    unsigned char* const start = out;
    unsigned char* const text = state.work;
    typename Steps::Shifts shifts = Steps::Load(state);
    const unsigned char* nul = text + length;
    if (state.cutFlag == 0) {
        Steps::template Convert<false, false>(state, text, nul, out, shifts);
    } else {
        // A chunk that filled up holds no NUL (the reader ends the line's
        // text at one) and no step makes one: the cut rule measures from its end.
        const unsigned char* const stopped = Steps::template Convert<false, true>(state, text, nul, out, shifts);
        if (!EndsText<false>(*stopped)) CarryTail(state, stopped, nul);
    }
    Steps::EndRecord(out, shifts);
    Steps::Keep(state, shifts);
    return static_cast<int32_t>(out - start);
}

// Converts the lines that lie whole in the source buffer, from
// source.position on, one after another, each with CR LF behind it, into the
// target's buffer, and stops once that holds a buffer's worth or the source buffer is
// used up. A line with a whole chunk's worth of bytes in the buffer is cut as
// its chunk would be, its tail carried and cutFlag set. Returns true when the
// next line must go through the chunk reader: a cut line's rest, a line with
// a NUL, one that runs off the buffer, an end-of-file mark opening a line.
template <class Steps>
bool ConvertLines(ConversionState& state) {
    ByteSource& source = state.source;
    ByteSink& sink = state.target;
    unsigned char* const end = source.text + source.end;
    const unsigned char* const sinkFull = sink.buffer + STREAM_BUFFER_SIZE;
    // Locals, not the records' fields: a byte stored through `out` could alias them.
    unsigned char* p = source.text + source.position;
    unsigned char* out = sink.buffer + sink.length;
    int32_t afterCr = state.afterCr;
    typename Steps::Shifts shifts = Steps::Load(state);
    bool chunkNext = false;
    // Lines the steps take before the blocks are tried again: the line that
    // stopped the blocks, and after a line they could not start on, more
    // each time (up to 63), so that text of rare or long lines does not pay
    // for blocks it gives up. Kept in the record: a cut line goes on in a
    // chunk and comes back here.
    int32_t stepLines = state.stepLines, backOff = state.stepBackOff;

    while (out < sinkFull && p < end) {
        // The common lines go a block at a time, as many as there are; the
        // steps below take the one that stopped them. The LF of a CR LF whose
        // CR ended the last line goes first.
        if (stepLines > 0) {
            --stepLines;
        } else if (afterCr == 0 || *p != LF) {
            const unsigned char* const next = Steps::ConvertCommonLines(p, end, out, sinkFull, afterCr, shifts);
            if (next != p) {
                p = const_cast<unsigned char*>(next);
                stepLines = 1;
                backOff = 0;
                continue;
            }
            backOff = backOff < 63 ? 2 * backOff + 1 : 63;
            stepLines = backOff - 1;  // this line, and as many after it
        }
        if (IsLineBreak(*p)) {  // an empty line, or what the line-start rule takes
            const LineByte first = TakeByte(*p, true, afterCr);
            if (first == LineByte::DROPPED) {
                ++p;
                continue;
            }
            if (first == LineByte::INPUT_END) {  // the reader ends the input there
                chunkNext = true;
                break;
            }
        }

        // Half the lines of a text are short lines of ASCII, which come out as
        // they stand while ASCII is in effect: one vector of the scan holds the
        // whole line, its line break the first byte the scan flags.
        if (Steps::InAscii(shifts)) {
            using Scan = typename Steps::Scan;
            const typename Scan::Mask breaks = Scan::RunBreaks(p);
            if (breaks != 0) {
                const int length = Scan::First(breaks);
                if (IsLineBreak(p[length])) {
                    Scan::Copy(out, p);
                    out += length;
                    out[0] = CR;
                    out[1] = LF;
                    out += 2;
                    TakeByte(p[length], false, afterCr);
                    p += length + 1;
                    continue;
                }
            }
        }

        // A line with a whole chunk's worth of bytes in the buffer is converted
        // as if cut; one that ends before the rule would fire stops at its end.
        unsigned char* const line = p;
        unsigned char* const record = out;
        const typename Steps::Shifts before = shifts;
        const uint64_t replacedBefore = state.replacedCount;
        const bool full = end - line >= CHUNK_LIMIT;
        unsigned char* const chunkEnd = line + CHUNK_LIMIT;
        const unsigned char* nul = full ? chunkEnd : end;
        unsigned char* stopped = full ? Steps::template Convert<true, true>(state, p, nul, out, shifts)
                                      : Steps::template Convert<true, false>(state, p, nul, out, shifts);
        if (stopped != nullptr && IsLineBreak(*stopped)) {  // most lines end here
            Steps::EndRecord(out, shifts);
            out[0] = CR;
            out[1] = LF;
            out += 2;
            TakeByte(*stopped, false, afterCr);  // a mark in the middle of a line ends only the line
            p = stopped + 1;
            continue;
        }
        // Else a NUL, the buffer's end, an escape sequence to rewrite, or the
        // cut rule fired: the line's chunk fills up, unless its end or a NUL
        // lies in what is left of it. A line that ends there after all is
        // converted up to its end.
        bool direct = stopped != nullptr && *stopped != NUL;
        bool cut = false;
        if (direct) {
            const unsigned char* lineEnd = stopped;
            while (lineEnd < chunkEnd && !IsTextEnd(*lineEnd)) ++lineEnd;
            if (lineEnd == chunkEnd) {
                CarryTail(state, stopped, chunkEnd);
                state.cutFlag = line[CHUNK_LIMIT - 1];
                cut = true;
            } else if (*lineEnd == NUL) {
                direct = false;
            } else {
                nul = lineEnd;
                stopped = Steps::template Convert<true, false>(state, stopped, nul, out, shifts);
                direct = stopped != nullptr;
            }
        }
        if (!direct) {  // the line goes through the chunk reader, from its start
            shifts = before;
            state.replacedCount = replacedBefore;  // the chunk reader counts the line again
            p = line;
            out = record;
            chunkNext = true;
            break;
        }
        Steps::EndRecord(out, shifts);
        out[0] = CR;
        out[1] = LF;
        out += 2;
        if (cut) {  // the line goes on in the next chunk
            p = chunkEnd;
            afterCr = 0;
            chunkNext = true;
            break;
        }
        TakeByte(*stopped, false, afterCr);
        p = stopped + 1;
    }
    Steps::Keep(state, shifts);
    state.stepLines = stepLines;
    state.stepBackOff = backOff;
    source.position = static_cast<int32_t>(p - source.text);
    sink.length = static_cast<int32_t>(out - sink.buffer);
    state.afterCr = afterCr;
    return chunkNext;
}

}  // namespace

#endif
