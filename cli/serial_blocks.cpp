// Where the toolchain has no threads (MinGW's win32 thread model): every
// conversion is one stream, and files are converted one after another.
#include "block_conversion.h"

bool ConvertBlocksInParallel(const BlockJob& job, BlockOutcome* outcome) {
    BlockJob single = job;
    single.threads = 1;
    return ConvertBlocks(single, outcome);
}

void RunConcurrently(int, int count, void (*task)(void* context, int index), void* context) {
    for (int i = 0; i < count; ++i) task(context, i);
}
