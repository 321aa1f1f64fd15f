// The cuts between pieces, and the guess at the shift state there, read with
// the JIS pass's own shift codes and escape table; and the walk from place
// to place of a long line, with the passes' own steps.
#include "block_cuts.h"

#include <cstring>

#include "jis_to_sjis.h"
#include "mode_conversions.h"
#include "sjis_to_jis.h"
#include "text_bytes.h"

size_t FindCut(const unsigned char* bytes, size_t length) {
    // Two scans of the C library, which outrun a loop over both bytes.
    const void* const lineFeed = std::memchr(bytes, LF, length);
    const size_t before =
        lineFeed == nullptr ? length : static_cast<size_t>(static_cast<const unsigned char*>(lineFeed) - bytes);
    const void* const carriageReturn = std::memchr(bytes, CR, before);
    if (carriageReturn != nullptr)
        return static_cast<size_t>(static_cast<const unsigned char*>(carriageReturn) - bytes) + 1;
    return lineFeed == nullptr ? 0 : before + 1;
}

size_t FindInputEnd(const unsigned char* piece, size_t from, size_t length) {
    while (from < length) {
        const void* const found = std::memchr(piece + from, EOF_MARK, length - from);
        if (found == nullptr) return 0;
        const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(found) - piece);
        // Every CR, LF and mark ends a line, so the byte behind one opens a line.
        if (at == 0 || IsLineBreak(piece[at - 1])) return at + 1;
        from = at + 1;
    }
    return 0;
}

size_t CutGuessReach(int32_t mode) { return ConversionOfMode(mode)->traits.sourceHasShiftState ? 16 * 1024 : 0; }

size_t DensestOutput(int32_t mode) { return ConversionOfMode(mode)->traits.densestOutputPerInputByte; }

bool GuessCutState(int32_t mode, const unsigned char* before, size_t length, ShiftState* state) {
    // Behind a line end no line is open.
    state->inLine = state->lineDropped = false;
    state->pendingLength = 0;
    if (length > 0) state->afterCr = before[length - 1] == CR;
    if (!ConversionOfMode(mode)->traits.sourceHasShiftState) {
        // Every line of a source without shift state opens in ASCII.
        state->kanjiShift = state->kanaShift = 0;
        return true;
    }
    for (size_t i = length; i-- > 0;) {
        jis::Shifts shifts;
        if (jis::SelectShiftCode(shifts, before[i]) ||
            ((before[i] & 0x7F) == ESC && i + 2 < length &&
             jis::SelectCharacterSet(shifts, before[i + 1] & 0x7F, before[i + 2] & 0x7F))) {
            state->kanjiShift = shifts.kanji;
            state->kanaShift = shifts.kana;
            return true;
        }
    }
    return false;
}

bool CutGuessHeld(const ShiftState& guessed, const ShiftState& actual) { return guessed == actual; }

namespace {

// The cut rule: a pass stops once fewer than five bytes are left in a full chunk.
constexpr int CUT_REACH = 4;

// The first CR, LF or end-of-file mark among bytes[0, length), or length.
size_t LineBreakAt(const unsigned char* bytes, size_t length) {
    static constexpr unsigned char BREAKS[] = {LF, CR, EOF_MARK};
    size_t first = length;
    for (const unsigned char b : BREAKS) {
        const void* const found = std::memchr(bytes, b, first);
        if (found != nullptr) first = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes);
    }
    return first;
}

// A chunk as the reader fills it, the NUL behind it and zeros for the steps' reads past it.
struct WalkChunk {
    unsigned char bytes[CHUNK_LIMIT + 16];
    int length;
};

// Where the carried tail of a full chunk of mode 1 starts: the first step
// boundary of the pass at or behind CHUNK_LIMIT - CUT_REACH. A byte that is
// no lead byte ends the character it belongs to (alone or as a trail byte),
// unless it is a katakana and a sound mark follows, which may fold into it:
// the steps start from the last such place before the rule's, the chunk's
// start when there is none close by.
int ShiftJisTailStart(const unsigned char* chunk) {
    constexpr int stop = CHUNK_LIMIT - CUT_REACH;
    int p = 0;
    for (int q = stop; q > 0 && q > stop - 64; --q) {
        const unsigned char before = chunk[q - 1];
        const bool markFollows = chunk[q] == kana::VOICED_MARK || chunk[q] == kana::SEMI_VOICED_MARK;
        if (!IsLeadByte(before) && !(sjis::IsKana(before) && markFollows)) {
            p = q;
            break;
        }
    }
    unsigned char shift = 0;
    uint64_t replaced = 0;
    unsigned char out[16];
    while (p < stop) {
        unsigned char* written = out;
        p += sjis::Sjis2Jis(shift, chunk + p, written, replaced);
    }
    return p;
}

// The JIS pass over a chunk of mode 2 with its output taken out: its runs
// and steps from `shifts`, the ESC step clearing the bytes it clears, up to
// the NUL, or in a full chunk (`cut`) up to the cut rule. Returns where the
// pass stops; `shifts` ends as the pass leaves them.
int JisSteps(unsigned char* chunk, int length, bool cut, jis::Shifts& shifts) {
    const int stop = cut ? length - CUT_REACH : length;
    uint64_t replaced = 0;
    unsigned char out[16];
    int p = 0;
    // The bytes of a word that end a run of codes (outside 0x21-0x7E), and
    // a run of plain bytes (from 0x80 up, and below 0x1C: NUL, LF, SO, SI, ESC).
    const auto codeEnds = [](uint64_t word) {
        return HighBytes(word) | BytesBelow(word, 0x21) | (((word & LOW_BITS) + EACH_BYTE) & HIGH_BITS);
    };
    const auto plainEnds = [](uint64_t word) { return HighBytes(word) | BytesBelow(word, ESC + 1); };
    for (;;) {
        // The run of the set in effect, eight bytes at a time where a word
        // holds nothing that could end it, else a step at a time.
        if (shifts.kanji) {
            for (;;) {
                if (p + WORD_SIZE <= stop) {
                    const uint64_t ends = codeEnds(LoadWord(chunk + p));
                    if (ends == 0) {
                        p += WORD_SIZE;
                        continue;
                    }
                    p += FirstFlagged(ends) & ~1;  // the whole codes before the byte
                }
                if (p >= stop || jis::GridCode(chunk + p) == 0) break;
                p += 2;
            }
        } else if (!shifts.kana) {
            for (;;) {
                if (p + WORD_SIZE <= stop) {
                    const uint64_t ends = plainEnds(LoadWord(chunk + p));
                    if (ends == 0) {
                        p += WORD_SIZE;
                        continue;
                    }
                    p += FirstFlagged(ends);
                }
                if (p >= stop || jis::CHUNK_PLAIN_ENDS.ends[chunk[p]]) break;
                ++p;
            }
        } else {
            while (p < stop && !jis::CHUNK_KANA.stops[chunk[p]]) ++p;
        }
        if (p >= stop) break;
        // What ended the run, as the pass takes it.
        const unsigned char b = chunk[p];
        if (b == ESC && jis::SelectCharacterSet(shifts, chunk[p + 1], chunk[p + 2])) {
            p += 3;
            continue;
        }
        if (b == NUL || b == LF) break;
        if (jis::SelectShiftCode(shifts, b)) {
            ++p;
            continue;
        }
        unsigned char* written = out;
        p += jis::Jis2Sjis(shifts, chunk + p, written, false, replaced);
    }
    return p;
}

void Terminate(WalkChunk& chunk) { std::memset(chunk.bytes + chunk.length, 0, sizeof chunk.bytes - chunk.length); }

}  // namespace

size_t WalkToPlace(int32_t mode, const ShiftState& start, const unsigned char* text, size_t length, size_t target,
                   ShiftState* at) {
    ShiftState state = start;
    jis::Shifts shifts{start.kanjiShift, start.kanaShift};
    const auto place = [&](size_t where) {
        *at = state;
        at->kanjiShift = shifts.kanji;
        at->kanaShift = shifts.kana;
        return where;
    };
    if (target == 0) return place(0);
    const bool jisSource = mode == MODE_JIS_TO_SJIS;
    WalkChunk chunk;
    size_t position = 0;
    for (;;) {
        if (state.lineDropped) {
            // The rest of a line whose text a NUL ended: every byte of it is a place.
            const size_t lineEnd = position + LineBreakAt(text + position, length - position);
            if (target <= lineEnd && target <= length) return place(target > position ? target : position);
            if (lineEnd == length) return NO_PLACE;
            state.lineDropped = false;
            state.afterCr = text[lineEnd] == CR;
            position = lineEnd + 1;
        }
        if (!state.inLine && position >= target) return place(position);  // a line start

        // The next chunk, as ReadChunk fills it.
        size_t chunkStart = position;  // where the chunk's bytes from the text start
        const int carried = state.inLine ? state.pendingLength : 0;
        std::memcpy(chunk.bytes, state.pending, static_cast<size_t>(carried));
        chunk.length = carried;
        bool lineEnded = false;
        bool inputEnded = false;
        while (chunk.length < CHUNK_LIMIT && position < length) {
            size_t room = static_cast<size_t>(CHUNK_LIMIT - chunk.length);
            if (room > length - position) room = length - position;
            const size_t run = LineBreakAt(text + position, room);
            std::memcpy(chunk.bytes + chunk.length, text + position, run);
            chunk.length += static_cast<int>(run);
            position += run;
            if (run > 0) state.afterCr = false;
            if (run == room) continue;
            const unsigned char b = text[position++];
            if (chunk.length == 0 && b == LF && state.afterCr) {  // the LF of a CR LF whose CR ended a line
                state.afterCr = false;
                chunkStart = position;
                continue;
            }
            state.afterCr = b == CR;
            if (chunk.length == 0 && b == EOF_MARK) inputEnded = true;
            else lineEnded = true;
            break;
        }
        if (inputEnded) {  // nothing behind the mark is converted: any place will do
            state.inLine = false;
            state.pendingLength = 0;
            return target <= length ? place(target > position ? target : position) : NO_PLACE;
        }
        if (!lineEnded && chunk.length < CHUNK_LIMIT) return NO_PLACE;  // the text ends inside the chunk
        Terminate(chunk);
        if (lineEnded || std::memchr(chunk.bytes, NUL, CHUNK_LIMIT) != nullptr) {
            // The chunk converts whole; a full one with a NUL ends its line's text there.
            if (jisSource) JisSteps(chunk.bytes, chunk.length, false, shifts);
            state.lineDropped = !lineEnded;
            state.inLine = false;
            state.pendingLength = 0;
            continue;
        }
        // A cut chunk: the pass stops at `tail`, and the bytes from there on go on in the next chunk.
        const jis::Shifts chunkShifts = shifts;
        const int tail = jisSource ? JisSteps(chunk.bytes, CHUNK_LIMIT, true, shifts) : ShiftJisTailStart(chunk.bytes);
        const size_t tailAt = position - static_cast<size_t>(CHUNK_LIMIT - tail);
        if (tail >= carried && tailAt >= target) {
            // The chunk is open there, as the source read up to the tail leaves it.
            state.inLine = true;
            std::memcpy(state.pending + carried, text + chunkStart, tailAt - chunkStart);
            state.pendingLength = static_cast<uint16_t>(tail);
            shifts = chunkShifts;
            return place(tailAt);
        }
        state.inLine = true;
        state.pendingLength = static_cast<uint16_t>(CHUNK_LIMIT - tail);
        std::memcpy(state.pending, chunk.bytes + tail, state.pendingLength);
    }
}
