// The entry to the block conversion: how many threads, and which driver.
#include "block_conversion.h"

#include "platform.h"

// The driver, on the platform's threads (parallel_blocks.cpp).
bool ConvertBlocksOnThreads(const BlockJob& job, int threads, BlockOutcome* outcome);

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
    // A file of few blocks keeps few threads busy.
    if (size >= 0) {
        const long long blocks = size / static_cast<long long>(BLOCK_SIZE) + 1;
        if (blocks < threads) threads = static_cast<int>(blocks);
    }
    return threads < 1 ? 1 : threads;
}
