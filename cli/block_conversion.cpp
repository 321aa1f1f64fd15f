// The entry to the block runner: the conversion's record, how many
// threads, and the run (block_ring.cpp).
#include "block_conversion.h"

#include "../convert/kernel_registry.h"
#include "block_ring.h"
#include "platform_files.h"
#include "platform_threads.h"

namespace {

// Binds the block runner to the engine's conversions and settles how many threads a run gets.
// PieceConversionOf looks a mode up in a table filled once from the best kernel's passes, whose
// function pointers lead through the thin adapters here into the engine. ConvertBlocks clears the
// outcome, sizes the source, and hands the job to the ring with the count from ThreadsFor.
// JoinTally adds up the pieces' counts and must be called in source order.
struct ConversionTable {
    PieceConversion records[MODE_COUNT];  // by mode - 1, as the engine's registry keeps its passes
};

// The DLL's conversions of a piece, over the engine's record.
int32_t ConvertDllPiece(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                        const unsigned char* text, size_t length, ByteWriter writer, ShiftState* end) {
    return ConvertPiece(workspace.engine, conversion.mode, start, text, length, writer, end);
}

int32_t ConvertDllPieceFrom(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                            ByteReader reader, ByteWriter writer, ShiftState* end) {
    return ConvertPieceFrom(workspace.engine, conversion.mode, start, reader, writer, end);
}

size_t WalkDllLine(const PieceConversion& conversion, const ShiftState& start, const unsigned char* text, size_t length,
                   size_t target, ShiftState* at) {
    return WalkToPlace(conversion.mode, start, text, length, target, at);
}

// A record for each mode the registry's kernels convert.
ConversionTable MakeConversionTable() {
    ConversionTable table{};
    for (const ModePasses& passes : BestKernel().table()->modes) {
        const int32_t mode = passes.mode;
        const size_t reach = CutGuessReach(mode);
        // The initialiser is positional, so its values must keep the order of PieceConversion's
        // fields. A mode with a guess reach of 0 is marked as carrying no shift state across
        // lines.
        table.records[mode - 1] = PieceConversion{mode,
                                                  ConvertDllPiece,
                                                  ConvertDllPieceFrom,
                                                  GuessCutState,
                                                  reach,
                                                  reach > 0,
                                                  DensestOutput(mode),
                                                  true,
                                                  nullptr,
                                                  {},
                                                  WalkDllLine,
                                                  FinishPieces};
    }
    return table;
}

}  // namespace

const PieceConversion* PieceConversionOf(int32_t mode) {
    if (!IsConvertingMode(mode)) return nullptr;
    // Built on the first call, once even when threads race, and kept until the program ends, so
    // the returned pointers stay valid.
    static const ConversionTable table = MakeConversionTable();
    return &table.records[mode - 1];
}

void JoinTally(PieceTally* whole, const PieceTally& piece) {
    encodings::EncodingOutcome& joined = whole->outcome;
    const encodings::EncodingOutcome& part = piece.outcome;
    // Only the earliest bad place is kept. This runs before the sums below, since the piece's
    // place is shifted by the bytes, lines and open characters that came before it.
    if (!joined.hasBad && part.hasBad) {
        joined.hasBad = true;
        joined.firstBad = encodings::InWholeSource(part.firstBad, joined.bytesIn, whole->lines, whole->openCharacters);
    }
    joined.stopped = joined.stopped || part.stopped;
    joined.bytesIn += part.bytesIn;
    joined.bytesOut += part.bytesOut;
    joined.replaced += part.replaced;
    joined.widened += part.widened;
    joined.outsideJisX0208 += part.outsideJisX0208;
    for (unsigned i = 0; i < part.outsideFirstCount; ++i) {
        const size_t most = sizeof joined.outsideFirst / sizeof joined.outsideFirst[0];
        bool seen = false;
        for (unsigned j = 0; j < joined.outsideFirstCount; ++j)
            seen = seen || joined.outsideFirst[j] == part.outsideFirst[i];
        // Once the list is full further distinct characters are dropped, though outsideJisX0208
        // still counts them.
        if (!seen && joined.outsideFirstCount < most)
            joined.outsideFirst[joined.outsideFirstCount++] = part.outsideFirst[i];
    }
    // With 5 characters open, a piece with no LF and 3 characters leaves 8; one with an LF and 3
    // behind its last leaves 3.
    whole->openCharacters = piece.lines != 0 ? piece.openCharacters : whole->openCharacters + piece.openCharacters;
    whole->lines += piece.lines;
}

bool ConvertBlocks(const BlockJob& job, BlockOutcome* outcome) {
    *outcome = BlockOutcome{};
    const long long size = RegularFileSize(job.source);
    return ConvertBlocksOnThreads(job, ThreadsFor(job.threads, size), outcome);
}

int ThreadsFor(int wanted, long long size) {
    int threads = wanted;
    if (threads <= 0) {
        threads = ProcessorCount();
        if (threads > DEFAULT_THREADS) threads = DEFAULT_THREADS;
    }
    if (threads > MOST_THREADS) threads = MOST_THREADS;
    // A file of few pieces keeps few threads busy.
    if (size >= 0) {
        // 2.5 MiB gives 2 + 1 = 3 pieces, so 4 threads become 3. A negative size skips this cap.
        const long long pieces = size / static_cast<long long>(PIECE_SIZE) + 1;
        if (pieces < threads) threads = static_cast<int>(pieces);
    }
    return threads < 1 ? 1 : threads;
}
