// The chunk reader: the source cut into chunks, a buffer of the stream at a
// time, and the tail of a cut chunk carried into the next.
#include <algorithm>
#include <cstring>

#include "chunk_reader.h"
#include "words.h"

namespace {

// The bytes that stop a run from being copied as it stands.
constexpr bool StopsRun(unsigned char b) { return b == LF || b == CR || b == EOF_MARK; }

// Copies the run at `run` to `to` up to the first byte that stops it, at
// most `room` bytes, and returns its length. Whole words are copied, so up to
// seven bytes behind the run may be written too, never beyond `room`.
int32_t CopyLineRun(const unsigned char* run, int32_t room, unsigned char* to) {
    int32_t length = 0;
    while (length <= room - WORD_SIZE) {
        const uint64_t word = LoadWord(run + length);
        StoreWord(to + length, word);
        // The three bytes that stop a run lie below ESC (0x1B), which JIS text
        // is full of; of the other bytes down there, TAB is the one text holds.
        const uint64_t controls = BytesBelow(word, ESC);
        if (controls == 0) {
            length += WORD_SIZE;
            continue;
        }
        const int32_t wordEnd = length + WORD_SIZE;
        length += FirstFlagged(controls);
        while (length < wordEnd && !StopsRun(run[length])) ++length;
        if (length < wordEnd) return length;
    }
    while (length < room && !StopsRun(run[length])) {
        to[length] = run[length];
        ++length;
    }
    return length;
}

// The next window of a text in memory, where it stands: up to the last line
// end before MEMORY_WINDOW bytes, so that each line in it lies whole in it
// and the passes stop at its lines' ends without a NUL behind them, and the
// text's own bytes behind it hold the passes' reads. False when none is
// there: the text's last bytes, or no line end near the window's end.
bool TakeWindow(ByteSource& source) {
    if (source.memoryLeft <= static_cast<size_t>(SOURCE_PADDING)) return false;
    const size_t reach = source.memoryLeft - static_cast<size_t>(SOURCE_PADDING);
    const int32_t span = reach < static_cast<size_t>(MEMORY_WINDOW) ? static_cast<int32_t>(reach) : MEMORY_WINDOW;
    const unsigned char* const bytes = source.memory;
    const int32_t floor = span > WINDOW_LINE_REACH ? span - WINDOW_LINE_REACH : 0;
    int32_t end = span;
    while (end > floor && !IsLineBreak(bytes[end - 1])) --end;
    if (end == floor) return false;
    // The passes read the window and never write to it: a direct line goes
    // back to the chunk reader before a step would change a byte.
    source.text = const_cast<unsigned char*>(bytes);
    source.end = end;
    source.memory += end;
    source.memoryLeft -= static_cast<size_t>(end);
    return true;
}

bool Refill(ByteSource& source) {
    if (source.exhausted) return false;
    source.position = 0;
    if (source.reader.read == nullptr) {  // a text in memory
        if (TakeWindow(source)) return true;
        // Copied: a NUL has to stand behind these.
        const int32_t count = source.memoryLeft < static_cast<size_t>(STREAM_BUFFER_SIZE)
                                  ? static_cast<int32_t>(source.memoryLeft)
                                  : STREAM_BUFFER_SIZE;
        if (count > 0) std::memcpy(source.buffer, source.memory, static_cast<size_t>(count));
        source.memory += count;
        source.memoryLeft -= static_cast<size_t>(count);
        source.text = source.buffer;
        source.end = count;
        source.buffer[count] = 0;
        source.exhausted = source.memoryLeft == 0;
        return count > 0;
    }
    bool failed = false;
    const int32_t count = source.reader.read(source.reader.context, source.buffer, STREAM_BUFFER_SIZE, &failed);
    source.text = source.buffer;
    source.end = count;
    source.buffer[count] = 0;  // stops a direct line's pass at the buffer's end
    if (count < STREAM_BUFFER_SIZE || failed) {
        // A short read is the last one: never ask a terminal for a second end of file.
        source.exhausted = true;
        source.failed = failed;
    }
    return count > 0;
}

// The end-of-file mark opened a line: nothing behind it is read or converted.
int32_t EndInputAtMark(ConversionState& state, ByteSource& source) {
    source.position = source.end;
    source.exhausted = true;
    state.markEnded = true;
    return NO_CHUNK;
}

// Reads the rest of the line up to its line end (or the end of the input)
// and drops it; the line end is taken as ending a line.
void SkipLineRest(ConversionState& state, ByteSource& source) {
    for (;;) {
        if (source.position == source.end && !Refill(source)) {
            state.afterCr = 0;
            state.lineDropped = true;
            return;
        }
        const unsigned char b = source.text[source.position++];
        if (IsLineBreak(b)) {
            TakeByte(b, false, state.afterCr);
            return;
        }
    }
}

int32_t EndChunk(ConversionState& state, unsigned char* buffer, int32_t stored) {
    buffer[stored] = 0;
    EmptyCarry(state);
    return stored;
}

}  // namespace

int32_t ReadChunk(ConversionState& state, unsigned char* buffer, int32_t limit, ByteSource& source) {
    const bool continuing = state.cutFlag != 0;
    state.cutFlag = 0;
    state.lineOpen = false;
    int32_t stored = 0;

    if (continuing) {
        // The carried bytes are text of the line that goes on: none is a line
        // end or the end-of-file mark, whatever a pass made of them.
        for (const unsigned char* c = state.carry; *c != 0; ++c) buffer[stored++] = *c;
        if (stored > 0) state.afterCr = 0;
    }

    while (stored < limit) {
        if (source.position == source.end && !Refill(source)) {  // end of stream or a read error
            state.afterCr = 0;
            state.lineOpen = continuing || stored > 0;
            return stored == 0 ? NO_CHUNK : EndChunk(state, buffer, stored);
        }
        const unsigned char* const run = source.text + source.position;
        const int32_t room = std::min(limit - stored, source.end - source.position);
        const int32_t length = CopyLineRun(run, room, buffer + stored);
        stored += length;
        source.position += length;
        if (length > 0) state.afterCr = 0;
        if (length == room) continue;

        // The run stopped at a line end or the end-of-file mark.
        source.position += 1;
        switch (TakeByte(run[length], stored == 0, state.afterCr)) {
        case LineByte::TEXT:  // CopyLineRun stops at no such byte
        case LineByte::DROPPED: continue;
        case LineByte::LINE_END: return EndChunk(state, buffer, stored);
        case LineByte::INPUT_END: return EndInputAtMark(state, source);
        }
    }

    // The chunk filled up before a line end. A NUL in it ends the line's
    // text, as in a shorter line: the rest of the line is read and dropped,
    // and the chunk is converted up to the NUL. Else the line goes on in the
    // next chunk.
    if (std::memchr(buffer, NUL, static_cast<size_t>(limit)) != nullptr) {
        SkipLineRest(state, source);
        return EndChunk(state, buffer, limit);
    }
    state.cutFlag = buffer[limit - 1];
    return EndChunk(state, buffer, limit);
}

bool StartLine(ConversionState& state, ByteSource& source) {
    for (;;) {
        if (source.position == source.end && !Refill(source)) {  // end of stream or a read error
            state.afterCr = 0;
            return false;
        }
        const unsigned char first = source.text[source.position];
        if (first != LF && first != EOF_MARK) return true;  // a CR ends an empty line, as text would not
        switch (TakeByte(first, true, state.afterCr)) {
        case LineByte::DROPPED: source.position += 1; continue;
        case LineByte::INPUT_END: return EndInputAtMark(state, source) != NO_CHUNK;
        case LineByte::TEXT:
        case LineByte::LINE_END: return true;
        }
        return true;
    }
}

void DropLineRest(ConversionState& state, ByteSource& source) {
    state.lineDropped = false;
    SkipLineRest(state, source);
}

void CarryTail(ConversionState& state, const unsigned char* position, const unsigned char* nul) {
    const size_t count = static_cast<size_t>(nul - position);  // 1 to 4 bytes
    std::memcpy(state.carry, position, count);
    state.carry[count] = 0;
}
