// Converting a text in pieces that convert apart (on several threads, say)
// and still give the bytes of the one-stream conversion: where a piece may
// end, the small state the one stream is in there, a guess at that state
// from the bytes before the cut, and the check of a guess once the piece
// before it is converted.
//
// Behind a CR or an LF the one stream starts a new line with nothing
// carried: only the shift state and whether the line end was a CR (so that
// an LF opening the next piece is the second half of a CR LF) go on. Mode 1
// opens every line in ASCII, so there the state at a cut is known from the
// byte before it; mode 2 carries the sets its last shift code or escape
// sequence selected, which only the bytes before the cut can suggest.
#ifndef SLATELOAD_CONVERT_BLOCK_CUTS_H
#define SLATELOAD_CONVERT_BLOCK_CUTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion.h"

struct ShiftState {
    unsigned char kanjiShift = 0;  // 0 or 0x80, as in ConversionState
    unsigned char kanaShift = 0;
    bool afterCr = false;  // the cut follows a CR: an LF that opens the piece is its pair
    // A piece may also begin inside a line longer than a chunk. Then the
    // line's open chunk holds pending[0, pendingLength), the bytes read into
    // it so far (the tail a cut chunk carried, and the line's bytes behind
    // it), and the shifts are those the chunk starts in; or the line's text
    // ended at a NUL, and the piece drops its bytes up to the line's end.
    bool inLine = false;
    bool lineDropped = false;
    uint16_t pendingLength = 0;
    unsigned char pending[CHUNK_LIMIT];
};
inline bool operator==(const ShiftState& a, const ShiftState& b) {
    return a.kanjiShift == b.kanjiShift && a.kanaShift == b.kanaShift && a.afterCr == b.afterCr &&
           a.inLine == b.inLine && a.lineDropped == b.lineDropped && a.pendingLength == b.pendingLength &&
           std::memcmp(a.pending, b.pending, a.pendingLength) == 0;
}

// The first place among bytes[0, length) where a piece may end: the
// position behind its first CR or LF, or 0 when it holds neither.
size_t FindCut(const unsigned char* bytes, size_t length);

// Where the end-of-file mark surely ends the input among piece[from,
// length), piece[0] standing at a cut or at the text's start: the position
// behind the first mark that opens a line (piece[0] itself, or one behind a
// CR, an LF or another mark), or 0 when there is none. A mark that opens
// the next chunk of a line longer than a chunk may end it too; that one
// only the conversion sees.
size_t FindInputEnd(const unsigned char* piece, size_t from, size_t length);

// How many bytes before a cut GuessCutState can use in `mode`: more would
// not change its guess in text that selects a set now and then; none where
// the source has no shift state (the conversion's traits, mode_conversions.h).
size_t CutGuessReach(int32_t mode);

// The most bytes the conversion of `mode` writes for one byte of its source,
// as its traits give it (mode_conversions.h).
size_t DensestOutput(int32_t mode);

// Guesses the state at the cut behind before[length - 1] (length >= 1, the
// byte a CR or an LF): whether it follows a CR, and in mode 2 the sets that
// the last shift code or escape sequence among the bytes selects, read as
// the JIS pass reads them. Only a guess: which role a byte plays depends on
// what comes before it, and a cut chunk moves things. Returns false, leaving
// the shifts of *state as they were, when the bytes select no set.
bool GuessCutState(int32_t mode, const unsigned char* before, size_t length, ShiftState* state);

// The walk from place to place of a line: where the one stream, in state
// `start` at text[0], reaches the first place at or behind text[target]
// where a piece may begin, and its state there (*at). The places are the
// line starts (behind a CR, an LF or the end-of-file mark), the start of
// the tail a cut chunk carries (a character starts there), and, while the
// rest of a line ended by a NUL is dropped, any byte. The walk reads what
// decides where each chunk ends and what it carries: the line ends, the NUL,
// and the passes' own steps over the bytes the cut rule looks at (in mode 2
// over the whole chunk, whose escape sequences and shift codes carry over);
// it writes nothing. Returns NO_PLACE when the text ends before such a place.
constexpr size_t NO_PLACE = SIZE_MAX;
size_t WalkToPlace(int32_t mode, const ShiftState& start, const unsigned char* text, size_t length, size_t target,
                   ShiftState* at);

// Whether a piece converted from the state `guessed` gave the one stream's
// bytes, now that the piece before it is known to have ended in `actual`;
// if not, it is to be converted again from `actual`.
bool CutGuessHeld(const ShiftState& guessed, const ShiftState& actual);

// Converts a piece of a longer text: `text` begins at the text's start or
// at a place (a cut, or a place WalkToPlace names), and is converted from
// `start` (the state the one stream is in there) as the one stream would
// convert it. A line that runs on behind the piece is converted up to its
// open chunk, which *end hands on to the next piece (FinishPieces converts
// it once the text has ended). On return *end holds the state at the
// piece's end (the start of the next),
// state.markEnded whether the end-of-file mark ended the input inside the
// piece (nothing behind it is to be converted) and state.replacedCount the
// piece's own count. Returns 0 or 1 as ConvertWith does.
int32_t ConvertPiece(ConversionState& state, int32_t mode, const ShiftState& start, const unsigned char* text,
                     size_t length, ByteWriter writer, ShiftState* end);
// The same over a reader, for a piece too long to hold.
int32_t ConvertPieceFrom(ConversionState& state, int32_t mode, const ShiftState& start, ByteReader reader,
                         ByteWriter writer, ShiftState* end);

// Converts what the last piece of a text left open (`last`: its end
// state), as the one stream converts a line that the text's end cuts off.
int32_t FinishPieces(ConversionState& state, int32_t mode, const ShiftState& last, ByteWriter writer);

#endif
