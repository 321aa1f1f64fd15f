// The chunk reader: cuts the source into lines of at most CHUNK_LIMIT bytes.
//
// CR, LF and CR LF all end a line; 0x1A (the end-of-file mark) ends a line in
// the middle of one and ends the input at the start of one. A line that fills
// the chunk goes on in the next chunk, behind the bytes the pass carried.
#include <algorithm>
#include <cstring>

#include "passes.h"
#include "words.h"

namespace {

constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char EOF_MARK = 0x1A;

// The bytes that stop a run from being copied as it stands.
struct BreakTable {
    bool stops[256];
    constexpr BreakTable() : stops() {
        stops[LF] = true;
        stops[CR] = true;
        stops[EOF_MARK] = true;
    }
};
constexpr BreakTable BREAKS;

// Copies the run at `run` to `to` up to the first byte that stops it, at
// most `room` bytes, and returns its length. Whole words are copied, so up to
// seven bytes behind the run may be written too, never beyond `room`.
int32_t CopyRun(const unsigned char* run, int32_t room, unsigned char* to) {
    int32_t length = 0;
    while (length <= room - WORD_SIZE) {
        const uint64_t word = LoadWord(run + length);
        StoreWord(to + length, word);
        // The three bytes that stop a run lie below ESC (0x1B), which JIS text
        // is full of; of the other bytes down there, TAB is the one text holds.
        const uint64_t controls = BytesBelow(word, 0x1B);
        if (controls == 0) {
            length += WORD_SIZE;
            continue;
        }
        const int32_t wordEnd = length + WORD_SIZE;
        length += FirstFlagged(controls);
        while (length < wordEnd && !BREAKS.stops[run[length]]) ++length;
        if (length < wordEnd) return length;
    }
    while (length < room && !BREAKS.stops[run[length]]) {
        to[length] = run[length];
        ++length;
    }
    return length;
}

bool Refill(ByteSource& source) {
    if (source.exhausted) return false;
    bool failed = false;
    const int32_t count = source.reader.read(source.reader.context, source.buffer, STREAM_BUFFER_SIZE, &failed);
    source.position = 0;
    source.end = count;
    source.buffer[count] = 0;  // stops a direct line's pass at the block's end
    if (count < STREAM_BUFFER_SIZE || failed) {
        // A short block is the last one: never ask a terminal for a second end of file.
        source.exhausted = true;
        source.failed = failed;
    }
    return count > 0;
}

void StopReading(ByteSource& source) {
    source.position = source.end;
    source.exhausted = true;
}

enum class Taken { STORED, DROPPED, ENDS_LINE, ENDS_INPUT };

// What one line-end-or-other byte does to the chunk being read.
Taken TakeByte(ConversionState& state, unsigned char b, unsigned char* buffer, int32_t& stored) {
    switch (b) {
    case EOF_MARK:
        state.afterCr = 0;
        return Taken::ENDS_INPUT;
    case LF:
        if (state.afterCr == 1 && stored == 0) {  // the second half of CR LF
            state.afterCr = 0;
            return Taken::DROPPED;
        }
        state.afterCr = 0;
        return Taken::ENDS_LINE;
    case CR:
        state.afterCr = 1;
        return Taken::ENDS_LINE;
    default:
        state.afterCr = 0;
        buffer[stored++] = b;
        return Taken::STORED;
    }
}

int32_t EndChunk(ConversionState& state, unsigned char* buffer, int32_t stored) {
    buffer[stored] = 0;
    state.carry[0] = 0;
    return stored;
}

// Takes one byte; returns true when it ended the chunk, with ReadChunk's result in `result`.
bool TakeEnds(ConversionState& state, unsigned char b, unsigned char* buffer, int32_t& stored,
              ByteSource& source, int32_t& result) {
    switch (TakeByte(state, b, buffer, stored)) {
    case Taken::STORED:
    case Taken::DROPPED:
        return false;
    case Taken::ENDS_LINE:
        break;
    case Taken::ENDS_INPUT:
        if (stored == 0) {  // the mark opens a line: nothing after it is read
            StopReading(source);
            result = NO_CHUNK;
            return true;
        }
        break;
    }
    result = EndChunk(state, buffer, stored);
    return true;
}

}  // namespace

int32_t ReadChunk(ConversionState& state, unsigned char* buffer, int32_t limit, ByteSource& source) {
    const bool continuing = state.cutFlag != 0;
    state.cutFlag = 0;
    int32_t stored = 0;

    if (continuing) {
        // The carried bytes come from the converted chunk, where a pass may
        // have made an LF or a mark of them: each goes through TakeByte.
        int32_t result = NO_CHUNK;
        for (const unsigned char* c = state.carry; *c != 0; ++c) {
            if (TakeEnds(state, *c, buffer, stored, source, result)) return result;
        }
    }

    while (stored < limit) {
        if (source.position == source.end && !Refill(source)) {  // end of stream or a read error
            state.afterCr = 0;
            return stored == 0 ? NO_CHUNK : EndChunk(state, buffer, stored);
        }
        const unsigned char* const run = source.buffer + source.position;
        const int32_t room = std::min(limit - stored, source.end - source.position);
        const int32_t length = CopyRun(run, room, buffer + stored);
        stored += length;
        source.position += length;
        if (length > 0) state.afterCr = 0;
        if (length == room) continue;

        // The run stopped at a line end or the end-of-file mark.
        const unsigned char b = run[length];
        source.position += 1;
        if (b == LF && state.afterCr == 1 && stored == 0) {  // the second half of CR LF
            state.afterCr = 0;
            continue;
        }
        state.afterCr = b == CR ? 1 : 0;
        if (b == EOF_MARK && stored == 0) {  // the mark opens a line: nothing after it is read
            StopReading(source);
            return NO_CHUNK;
        }
        return EndChunk(state, buffer, stored);
    }

    // The chunk filled up before a line end: the line goes on in the next chunk.
    state.cutFlag = buffer[limit - 1];
    buffer[limit] = 0;
    state.carry[0] = 0;
    return limit;
}

bool StartLine(ConversionState& state, ByteSource& source) {
    for (;;) {
        if (source.position == source.end && !Refill(source)) {  // end of stream or a read error
            state.afterCr = 0;
            return false;
        }
        switch (StartOfLine(source.buffer[source.position], state.afterCr)) {
        case LineStart::DROPPED_LF:
            source.position += 1;
            continue;
        case LineStart::END_OF_FILE_MARK:  // nothing after it is read
            state.afterCr = 0;
            StopReading(source);
            return false;
        case LineStart::TEXT:
            return true;
        }
        return true;
    }
}

void CarryTail(ConversionState& state, const unsigned char* position, const unsigned char* nul) {
    const size_t count = static_cast<size_t>(nul - position);  // 1 to 4 bytes
    std::memcpy(state.carry, position, count);
    state.carry[count] = 0;
}
