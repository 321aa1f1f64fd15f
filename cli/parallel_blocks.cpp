// The threaded conversion: this thread reads blocks into a ring of slots,
// workers convert them, and one writer thread writes them in order. A slot
// is read into again only once its block is written, so memory stays within
// the ring, whatever the size of the input.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../include/slateload.h"
#include "block_conversion.h"

namespace {

enum class SlotState { FREE, READ, CONVERTING, CONVERTED };

struct Slot {
    Block block;
    SlotState state = SlotState::FREE;
};

struct Pipeline {
    explicit Pipeline(size_t slotCount) : slots(slotCount) {}
    std::mutex lock;
    // Each side waits on its own signal: a wake-up for everyone at every
    // step cost a tenth of the time on four threads.
    std::condition_variable blockRead;       // the workers wait for a block to convert
    std::condition_variable blockConverted;  // the writer waits for the next block
    std::condition_variable slotFreed;       // the reader waits for room
    std::vector<Slot> slots;
    uint64_t readCount = 0;         // blocks read so far
    uint64_t takenCount = 0;        // blocks a worker took
    bool inputDone = false;         // readCount is the number of blocks
    std::atomic<bool> stop{false};  // a failure or the end-of-file mark: everyone ends
    int32_t mode = 0;

    Slot& SlotOf(uint64_t sequence) { return slots[sequence % slots.size()]; }
    void Stop() {
        stop = true;
        blockRead.notify_all();
        blockConverted.notify_all();
        slotFreed.notify_all();
    }
};

void ConvertWorker(Pipeline& pipeline) {
    const std::unique_ptr<ConversionState> state = NewConversionState();
    std::unique_lock<std::mutex> held(pipeline.lock);
    for (;;) {
        pipeline.blockRead.wait(
            held, [&] { return pipeline.stop || pipeline.takenCount < pipeline.readCount || pipeline.inputDone; });
        if (pipeline.stop || pipeline.takenCount >= pipeline.readCount) return;
        Slot& slot = pipeline.SlotOf(pipeline.takenCount++);
        slot.state = SlotState::CONVERTING;
        held.unlock();
        ConvertBlock(*state, pipeline.mode, slot.block, slot.block.start);
        held.lock();
        slot.state = SlotState::CONVERTED;
        pipeline.blockConverted.notify_one();
    }
}

void WriteWorker(Pipeline& pipeline, BlockWriter& writer, std::atomic<uint64_t>* progressBytes) {
    std::unique_lock<std::mutex> held(pipeline.lock);
    for (uint64_t sequence = 0;; ++sequence) {
        Slot& slot = pipeline.SlotOf(sequence);
        pipeline.blockConverted.wait(held, [&] {
            return pipeline.stop || (pipeline.inputDone && sequence >= pipeline.readCount) ||
                   (sequence < pipeline.readCount && slot.state == SlotState::CONVERTED);
        });
        if (pipeline.stop || sequence >= pipeline.readCount) break;
        held.unlock();
        const bool more = WriteBlock(writer, slot.block);
        if (progressBytes != nullptr && !writer.failed) progressBytes->fetch_add(slot.block.input.length);
        held.lock();
        slot.state = SlotState::FREE;
        pipeline.slotFreed.notify_one();
        if (!more) break;
    }
    pipeline.Stop();  // also when all is written: the reader may wait on a pipe
}

bool DropBytes(void*, const unsigned char*, int32_t) { return true; }

// The engine picks its kernel at its first conversion, in a variable of its
// own: that first conversion is made here, before any thread could race it.
void PickKernelBeforeThreads(ConversionState& state) {
    ConvertBuffer(state, SLATELOAD_MODE_SJIS_TO_JIS, nullptr, 0, ByteWriter{DropBytes, nullptr});
}

}  // namespace

bool ConvertBlocksInParallel(const BlockJob& job, BlockOutcome* outcome) {
    // Two blocks more than workers: one being read, one being written.
    Pipeline pipeline(static_cast<size_t>(job.threads) + 2);
    pipeline.mode = job.mode;
    BlockReader reader{};
    reader.source = job.source;
    reader.mode = job.mode;
    reader.stop = &pipeline.stop;
    const std::unique_ptr<ConversionState> writerState = NewConversionState();
    BlockWriter writer{};
    writer.target = job.target;
    writer.mode = job.mode;
    writer.state = writerState.get();
    PickKernelBeforeThreads(*writerState);

    std::vector<std::thread> workers;
    for (int i = 0; i < job.threads; ++i) workers.emplace_back(ConvertWorker, std::ref(pipeline));
    std::thread writing(WriteWorker, std::ref(pipeline), std::ref(writer), job.progressBytes);

    std::unique_lock<std::mutex> held(pipeline.lock);
    for (uint64_t sequence = 0;; ++sequence) {
        Slot& slot = pipeline.SlotOf(sequence);
        pipeline.slotFreed.wait(held, [&] { return pipeline.stop || slot.state == SlotState::FREE; });
        if (pipeline.stop) break;
        held.unlock();
        const bool read = ReadBlock(reader, slot.block);
        held.lock();
        if (!read) {
            pipeline.inputDone = true;
            if (reader.failed) pipeline.stop = true;
            pipeline.blockRead.notify_all();
            pipeline.blockConverted.notify_all();
            break;
        }
        slot.state = SlotState::READ;
        ++pipeline.readCount;
        pipeline.blockRead.notify_one();
    }
    held.unlock();
    writing.join();
    pipeline.Stop();
    for (std::thread& worker : workers) worker.join();

    outcome->readFailed = reader.failed && !writer.failed;
    outcome->writeFailed = writer.failed;
    outcome->error = writer.failed ? writer.error : reader.error;
    outcome->replacedCount = writer.replacedCount;
    return !outcome->readFailed && !outcome->writeFailed;
}

void RunConcurrently(int workers, int count, void (*task)(void* context, int index), void* context) {
    PickKernelBeforeThreads(*NewConversionState());
    std::mutex lock;
    int next = 0;
    auto work = [&] {
        for (;;) {
            int index;
            {
                std::lock_guard<std::mutex> held(lock);
                if (next >= count) return;
                index = next++;
            }
            task(context, index);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers && i < count; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}
