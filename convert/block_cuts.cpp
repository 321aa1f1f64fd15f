// The cuts between pieces, and the guess at the shift state there, read with
// the JIS pass's own shift codes and escape table.
#include "block_cuts.h"

#include <cstring>

#include "jis_to_sjis.h"
#include "mode_conversions.h"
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
