// Converting a whole source in blocks, on several threads, with the bytes of
// the one-stream conversion for any number of threads.
//
// The source is cut into blocks of about BLOCK_SIZE bytes at the cuts the
// engine names (behind a line end: block_cuts.h), each converted on its own
// from the state the engine guesses for its start, and the conversions are
// written in order; a block whose guess the engine's check rejects, once the
// block before it is converted, is converted again before it is written.
// The driver knows no text format: where to cut, the guess and the check
// are the engine's.
//
// A regular file is read by the workers themselves, each its own slice
// (block k: from the first cut after its k-th BLOCK_SIZE to the first cut
// after the next); a pipe or a terminal by the workers in turn. Blocks wait
// in a ring of two slots a thread, of fixed size, so memory stays within the
// ring whatever the input: a block whose line runs past its slot, or whose
// conversion outgrows its slot, is converted when its turn to be written
// comes, as one stream straight into the target.
#ifndef SLATELOAD_CLI_BLOCK_CONVERSION_H
#define SLATELOAD_CLI_BLOCK_CONVERSION_H

#include <atomic>
#include <cstddef>
#include <cstdint>

// A block holds about this much of the source; reads move this much at a time.
constexpr size_t BLOCK_SIZE = size_t{1} << 20;
// The most threads the program uses, and the most it uses unasked: the
// writes into one file are serialised, and past four threads they bound the
// speed, so more would only hold more blocks in memory.
constexpr int MOST_THREADS = 8;
constexpr int DEFAULT_THREADS = 4;

struct BlockJob {
    int32_t mode;
    int source;
    // The target, or -1: then openTarget opens it once the source gave its
    // first bytes (or its end), so a source that cannot be read at all
    // leaves the target as it was. openTarget reports its own failure.
    int target;
    int threads;  // 0: as many as help
    bool (*openTarget)(void* context, int* target);
    void* openContext;
    // When not null, each block's source bytes are added once the block is written.
    std::atomic<uint64_t>* progressBytes;
};

struct BlockOutcome {
    bool readFailed;
    bool writeFailed;
    bool targetNotOpened;    // openTarget failed and said so
    bool outOfMemory;        // the blocks could not be held
    int error;               // an errno value, when one side failed
    uint64_t replacedCount;  // characters written as the geta mark, over all blocks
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
