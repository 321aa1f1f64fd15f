// The entry to the block runner: the conversion's record, how many
// threads, and the run (block_ring.cpp).
#include "block_conversion.h"

#include "../convert/kernel_registry.h"
#include "block_ring.h"
#include "platform_files.h"
#include "platform_threads.h"

namespace {

struct ConversionTable {
    PieceConversion records[MODE_COUNT];  // by mode - 1, as the engine's registry keeps its passes
};

// A record for each mode the registry's kernels convert.
ConversionTable MakeConversionTable() {
    ConversionTable table{};
    for (const ModePasses& passes : BestKernel().table()->modes) {
        const int32_t mode = passes.mode;
        const size_t reach = CutGuessReach(mode);
        table.records[mode - 1] =
            PieceConversion{mode,      ConvertPiece,        ConvertPieceFrom, GuessCutState, reach,
                            reach > 0, DensestOutput(mode), WalkToPlace,      FinishPieces};
    }
    return table;
}

}  // namespace

const PieceConversion* PieceConversionOf(int32_t mode) {
    if (!IsConvertingMode(mode)) return nullptr;
    static const ConversionTable table = MakeConversionTable();
    return &table.records[mode - 1];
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
        const long long pieces = size / static_cast<long long>(PIECE_SIZE) + 1;
        if (pieces < threads) threads = static_cast<int>(pieces);
    }
    return threads < 1 ? 1 : threads;
}
