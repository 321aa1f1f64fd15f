// Converting a whole source in pieces, on several threads, with the bytes
// of the one-stream conversion for any number of threads.
//
// The source is cut into pieces of about PIECE_SIZE bytes at the cuts the
// engine names (behind a line end: block_cuts.h), each converted on its own
// from the state the engine guesses for its start, and the conversions are
// written in order; a piece whose guess the engine's check rejects, once the
// piece before it is converted, is converted again before it is written.
// The runner knows no text format: where to cut, the guess, the check and
// the conversion come from the job's PieceConversion.
//
// A regular file is read by the workers themselves, each its own piece
// (piece k: from the first cut after its k-th PIECE_SIZE to the first cut
// after the next); a pipe or a terminal by the workers in turn. Pieces wait
// in a ring of two slots a thread: a slot's input is of fixed size, and its
// output a chain of windows from one pool, so memory stays within the ring
// whatever the input. A line that runs past its slot ends its piece at a
// place inside it that the engine's walk names (block_cuts.h), run in order
// as the pieces are read, which gives the next piece its exact start; where
// the job's conversion has no walk, such a piece is converted when its turn
// to be written comes, read on from the source. A conversion that takes more windows
// than the pool has left hands what it made to the writer in its turn.
//
// The spans of bytes, by name (the engine's and the runner's):
//   group 8 bytes, block 64 bytes (a kernel's step), chunk at most 1 KiB (a
//   line or part of one), buffer 64 KiB (a stream read or write), window
//   256 KiB (of a text in memory; of a slot's output), piece 1 MiB (the
//   unit the runner cuts and converts apart), slot (the ring's memory for
//   one piece and its conversion).
#ifndef SLATELOAD_CLI_BLOCK_CONVERSION_H
#define SLATELOAD_CLI_BLOCK_CONVERSION_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "../convert/block_cuts.h"
#include "../convert/encodings/encoding_conversion.h"

// A piece holds about this much of the source.
constexpr size_t PIECE_SIZE = size_t{1} << 20;
// A slot's output grows by this much at a time.
constexpr size_t OUTPUT_WINDOW = size_t{256} << 10;
// The most threads the program uses, and the most it uses unasked: into a
// file the writes are serialised and bound the speed past four threads, and
// into the null device or a pipe more measured no faster (paired runs), so
// more would only hold more slots in memory.
constexpr int MOST_THREADS = 8;
constexpr int DEFAULT_THREADS = 4;

// What the conversion of a piece counted, for a conversion of the engine
// of encodings: its outcome, with the first bad place's line, column and
// offset counted from the piece's start, and what the writer needs to
// place the next piece's first line. The writer joins the pieces' tallies
// in order (JoinTally).
struct PieceTally {
    encodings::EncodingOutcome outcome;
    uint64_t lines;           // line ends (LF) in the piece
    uint64_t openCharacters;  // characters behind its last LF
};
// Adds `piece`, the piece behind those that made `whole`.
void JoinTally(PieceTally* whole, const PieceTally& piece);

// One worker's memory for the conversions: the DLL engine's record, and the
// engine of encodings' record with its piece's tally.
struct PieceWorkspace {
    ConversionState engine;
    encodings::EncodingConversion encodings;
    PieceTally tally;
    // The engine of encodings' buffers: a piece read from a reader, and the
    // output where the writer lends no memory for it.
    unsigned char encodingInput[64 * 1024];
    unsigned char encodingOutput[64 * 1024];
};

// What the runner needs of a conversion: how to convert a piece from the
// state the one stream is in at its start, how to guess that state, and
// how much a piece may grow.
struct PieceConversion {
    int32_t mode;  // the DLL's mode, or 0 for the engine of encodings
    // A piece in memory, and one too long to hold, read from a reader.
    int32_t (*convertText)(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                           const unsigned char* text, size_t length, ByteWriter writer, ShiftState* end);
    int32_t (*convertStream)(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                             ByteReader reader, ByteWriter writer, ShiftState* end);
    // The state at a cut, from the guessReach bytes before it.
    bool (*guessState)(int32_t mode, const unsigned char* before, size_t length, ShiftState* state);
    size_t guessReach;
    // The source has shift state that outlives a line: a piece's guess may
    // miss, and the piece is then converted again.
    bool shiftCarried;
    size_t densestOutput;  // the most output bytes one input byte makes
    // The end-of-file mark (0x1A) opening a line ends the input (the DLL's
    // conversions); the engine of encodings converts it as text.
    bool endsAtMark = true;
    // When not null: what the text's end adds behind the last piece, from
    // the state the pieces left (into bytes, at most 8): its count.
    size_t (*closeText)(const PieceConversion& conversion, const ShiftState& end, unsigned char* bytes) = nullptr;
    encodings::EncodingSettings settings{};  // the engine of encodings' conversion
    // Where a piece may end inside a line, and the state there; null: a
    // piece whose line runs past its slot is converted in turn, read on.
    size_t (*walk)(const PieceConversion& conversion, const ShiftState& start, const unsigned char* text, size_t length,
                   size_t target, ShiftState* at) = nullptr;
    // Converts what the last piece left open once the source has ended.
    int32_t (*finish)(ConversionState& state, int32_t mode, const ShiftState& last, ByteWriter writer) = nullptr;
};

// The record of a converting mode (IsConvertingMode), from the engine's
// registry; null for any other mode.
const PieceConversion* PieceConversionOf(int32_t mode);

// A second reading of every piece beside its conversion, for a check of the
// source (is it text of its encoding?). read runs on the thread that
// converts the piece, over its text, from the state the conversion starts
// from; a piece read on from the source in its turn comes in parts as they
// are read (`more`: a part, and more may follow). taken runs on the writer
// in order, once the piece is written, with the piece's text where it is
// held (null for a piece read on), so the check can join what the pieces
// found and read a piece again from where the one before left it.
struct PieceCheck {
    void* context;
    void (*read)(void* context, uint64_t sequence, const ShiftState& start, const unsigned char* text, size_t length,
                 bool more);
    void (*taken)(void* context, uint64_t sequence, const unsigned char* text, size_t length);
};

struct BlockJob {
    const PieceConversion* conversion;
    int source;
    // The target, or -1: then openTarget opens it once the source gave its
    // first bytes (or its end), so a source that cannot be read at all
    // leaves the target as it was. openTarget reports its own failure.
    int target;
    int threads;  // 0: as many as help
    bool (*openTarget)(void* context, int* target);
    void* openContext;
    // When not null, each piece's source bytes are added once the piece is written.
    std::atomic<uint64_t>* progressBytes;
    const PieceCheck* check = nullptr;  // when not null, every piece is read by it too
    // A stream's first bytes, read before the run (to guess its encoding):
    // the run starts with them, and prefixEnded says they were all.
    const unsigned char* prefix = nullptr;
    size_t prefixLength = 0;
    bool prefixEnded = false;
};

struct BlockOutcome {
    bool readFailed;
    bool writeFailed;
    bool targetNotOpened;     // openTarget failed and said so
    bool outOfMemory;         // the slots could not be held
    int error;                // an errno value, when one side failed
    uint64_t replacedCount;   // characters written as the geta mark, over all pieces
    uint64_t pieces;          // pieces written
    uint64_t convertedAgain;  // of them, converted a second time: their start state missed
    PieceTally tally;         // the pieces written, joined (the engine of encodings)
};

// Converts the job's source into its target, on as many threads as help;
// false when a side failed (the outcome says which). No thread it started
// is left running.
bool ConvertBlocks(const BlockJob& job, BlockOutcome* outcome);

// The threads worth using for a source of `size` bytes (-1: unknown, a pipe)
// when `wanted` were asked for (0: as many as help).
int ThreadsFor(int wanted, long long size);

// Runs task(context, i) for every i below count, on `workers` threads at
// most; returns once all ran.
void RunConcurrently(int workers, int count, void (*task)(void* context, int index), void* context);

#endif
