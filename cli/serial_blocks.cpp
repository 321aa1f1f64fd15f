// Where the toolchain has no threads: the source converts as one stream on
// the calling thread, read and written a block at a time, and files are
// converted one after another. The first read comes before the target is
// opened, as on every platform.
#include <cerrno>
#include <cstring>
#include <new>

#include "../convert/conversion.h"
#include "block_conversion.h"
#include "commands.h"

namespace {

// One end of the conversion. For the source, bytes from position up to length are read but not yet
// handed out; the target uses only file, failed and error.
struct Side {
    int file;
    unsigned char* bytes;
    size_t length;
    size_t position;
    bool ended;
    bool failed;
    int error;
};

// Fills the buffer across block borders, so a short count means the source ended or failed. With
// 30 bytes left in the block and 100 wanted, it copies 30, reads the next block and copies up to
// 70 from it.
int32_t ReadSide(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    static const std::atomic<bool> neverStop{false};
    Side& source = *static_cast<Side*>(context);
    size_t copied = 0;
    const size_t wanted = static_cast<size_t>(capacity);
    while (copied < wanted) {
        if (source.position == source.length) {
            if (source.ended) break;
            source.position = source.length = 0;
            const long got = ReadSome(source.file, source.bytes, BLOCK_SIZE, &neverStop, &source.error);
            if (got <= 0) {
                // A failure ends the source too, so no later call reads again. Bytes copied before
                // it are still returned, and source.failed keeps the failure for the outcome.
                source.ended = true;
                source.failed = got < 0;
                *failed = source.failed;
                break;
            }
            source.length = static_cast<size_t>(got);
        }
        size_t count = source.length - source.position;
        if (count > wanted - copied) count = wanted - copied;
        std::memcpy(buffer + copied, source.bytes + source.position, count);
        source.position += count;
        copied += count;
    }
    return static_cast<int32_t>(copied);
}

// The failed flag is never cleared here, so after one failed write every later call returns false
// as well.
bool WriteSide(void* context, const unsigned char* bytes, int32_t count) {
    Side& target = *static_cast<Side*>(context);
    if (!WriteAll(target.file, bytes, static_cast<size_t>(count), &target.error)) target.failed = true;
    return !target.failed;
}

}  // namespace

bool ConvertBlocksOnThreads(const BlockJob& job, int, BlockOutcome* outcome) {
    size_t capacity = BLOCK_SIZE;
    unsigned char* const bytes = AllocateBlockMemory(&capacity);
    // The state is tried only if the block was allocated, so one null test covers both failures.
    ConversionState* const state = bytes != nullptr ? new (std::nothrow) ConversionState : nullptr;
    if (state == nullptr) {
        FreeBlockMemory(bytes, capacity);
        outcome->outOfMemory = true;
        outcome->error = ENOMEM;
        return false;
    }
    Side source{job.source, bytes, 0, 0, false, false, 0};
    // The first read fills the buffer before the target is opened.
    source.length = 0;
    const long got = ReadSome(source.file, bytes, BLOCK_SIZE, nullptr, &source.error);
    bool done = false;
    if (got < 0) {
        outcome->readFailed = true;
        outcome->error = source.error;
        done = true;
    } else {
        source.length = static_cast<size_t>(got);
        // An empty source is marked as ended here, so ReadSide asks for nothing more; the target
        // is still opened and the conversion still runs.
        source.ended = got == 0;
    }
    Side target{job.target, nullptr, 0, 0, false, false, 0};
    // A failed first read skips this, so the target is not opened for a source that cannot be
    // read. A descriptor of 0 or more in the job is used as it is.
    if (!done && target.file < 0 && !job.openTarget(job.openContext, &target.file)) {
        outcome->targetNotOpened = true;
        done = true;
    }
    if (!done) {
        const bool converted =
            ConvertWith(*state, job.mode, ByteReader{ReadSide, &source}, ByteWriter{WriteSide, &target}) == 0;
        outcome->writeFailed = target.failed;
        // A write failure takes precedence, so at most one of the two flags is set and the error
        // comes from the matching side.
        outcome->readFailed = !target.failed && (source.failed || !converted);
        outcome->error = target.failed ? target.error : source.error;
        outcome->replacedCount = state->replacedCount;
    }
    delete state;
    FreeBlockMemory(bytes, capacity);
    return !outcome->readFailed && !outcome->writeFailed && !outcome->targetNotOpened;
}

// Each task ends before the next begins, in index order, so a task must not wait for a later one.
// A count of 0 runs none.
void RunConcurrently(int, int count, void (*task)(void* context, int index), void* context) {
    for (int i = 0; i < count; ++i) task(context, i);
}
