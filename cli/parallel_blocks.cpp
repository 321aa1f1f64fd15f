// The threaded block conversion. Workers take the blocks in order: each
// reads its block (a regular file: its own slice, with pread; a pipe: the
// next bytes, in turn), converts it into its slot of the ring, and one
// writer thread writes the slots in order. There is one worker more than
// conversions may run at once, so one can read while the others convert:
// on one thread too, reads and writes overlap the conversion.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "../convert/block_cuts.h"
#include "block_conversion.h"
#include "platform.h"

namespace {

// The platform's lock (platform.h), lockable as the standard library's
// locks expect; and its signal, which wakes every waiter.
class Lock {
public:
    Lock() : monitor(MakeMonitor()) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { FreeMonitor(monitor); }
    bool Made() const { return monitor != nullptr; }
    void lock() { Enter(monitor); }
    void unlock() { Leave(monitor); }
    Monitor* monitor;
};

struct Signal {
    Lock* lock;
    template <typename Held, typename Ready>
    void wait(Held&, Ready ready) {
        while (!ready()) Wait(lock->monitor);
    }
    void notify_all() { WakeAll(lock->monitor); }
};

// Reads behind the first BLOCK_SIZE bytes, to find the block's end, take this much at a time.
constexpr size_t TAIL_STEP = size_t{64} << 10;
// A slot holds the bytes before the block that the engine's guess reads,
// the block and this much of a line that runs on behind it; its conversion
// holds 1.75 times the block (JIS text grows by about a sixth). A longer
// line, or a conversion that grows more, is converted in turn, straight
// into the target. Nine slots at the default four threads: within 32 MiB.
constexpr size_t TAIL_ROOM = size_t{128} << 10;
constexpr size_t OUTPUT_ROOM = BLOCK_SIZE / 4 * 7;

struct Memory {
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() { FreeBlockMemory(bytes, capacity); }
    bool Take(size_t size) {
        capacity = size;
        bytes = AllocateBlockMemory(&capacity);
        return bytes != nullptr;
    }
    unsigned char* bytes = nullptr;
    size_t capacity = 0;
};

enum class SlotState { FREE, FILLING, FILLED, CONVERTED, WRITTEN };

constexpr uint64_t NO_BLOCK = UINT64_MAX;

struct Slot {
    Memory input;
    Memory output;
    SlotState state = SlotState::FREE;
    uint64_t sequence = 0;
    size_t start = 0;  // the block is input[start, end); before it, bytes for the guess
    size_t end = 0;
    uint64_t after = 0;   // where the source goes on behind input[end] (a long block reads on from there)
    bool runsOn = false;  // no cut within the slot: the block goes on in the source, converted in turn
    uint64_t sourceBytes = 0;
    size_t outputLength = 0;
    ShiftState guess{};
    ShiftState endState{};
    bool markEnded = false;
    bool converted = false;
    uint64_t replacedCount = 0;
};

struct Pipeline {
    int32_t mode = 0;
    int source = -1;
    int target = -1;
    bool slices = false;      // a regular file, read in slices at known offsets
    uint64_t base = 0;        // where the text starts in it
    uint64_t size = 0;        // and how long it is
    uint64_t blockCount = 0;  // for slices; for a stream known once the input ended
    std::atomic<uint64_t>* progressBytes = nullptr;

    Lock lock;
    Signal changed{&lock};  // a slot changed state, a turn came, or stop
    std::vector<Slot> slots;
    uint64_t claimed = 0;  // blocks a worker took
    uint64_t written = 0;  // blocks written: the block of that number has its turn
    ShiftState actual{};   // where the blocks written so far left the one stream
    int converting = 0;    // conversions running
    int mostConverting = 1;
    bool inputDone = false;   // claimed is the number of blocks
    bool targetOpen = false;  // until then no block has its turn
    std::atomic<bool> stop{false};

    // A stream is read by one worker at a time, in order.
    Lock readLock;
    Memory pending;  // read behind the last cut: the start of the next block
    size_t pendingLength = 0;
    bool streamEnded = false;
    ShiftState streamGuess{};  // the guessed start of the next block

    // A read error ends the input at the block whose bytes it cut short:
    // the blocks before it are still converted and written, as cp copies
    // what it read before an error; that block and those behind it are not.
    std::atomic<uint64_t> readFailedAt{NO_BLOCK};
    bool readFailed = false;
    bool writeFailed = false;
    bool markEnded = false;  // the end-of-file mark ended the text: a read error behind it does not count
    int error = 0;
    uint64_t replacedCount = 0;

    Slot& SlotOf(uint64_t sequence) { return slots[static_cast<size_t>(sequence % slots.size())]; }
    void FailRead(uint64_t sequence, int code) {
        std::lock_guard<Lock> held(lock);
        if (sequence < readFailedAt) {
            readFailedAt = sequence;
            // The earliest block's reason, unless a write failed first.
            if (!writeFailed) {
                readFailed = true;
                error = code;
            }
        }
        changed.notify_all();
    }
    // A write error ends everything at once.
    void FailWrite(int code) {
        std::lock_guard<Lock> held(lock);
        if (!readFailed && !writeFailed) {
            writeFailed = true;
            error = code;
        }
        stop = true;
        changed.notify_all();
    }
};

// Reads a stream into bytes[*length, room) for block `sequence`: false on a
// failure (recorded against that block: a stream's bytes come in order, so
// the block being read is the one the failure cuts short).
bool ReadStream(Pipeline& pipeline, uint64_t sequence, unsigned char* bytes, size_t* length, size_t room) {
    if (pipeline.streamEnded || *length >= room) return true;
    int error = 0;
    const long got = ReadSome(pipeline.source, bytes + *length, room - *length, &pipeline.stop, &error);
    if (got < 0) {
        if (!pipeline.stop) pipeline.FailRead(sequence, error);
        return false;
    }
    if (got == 0) pipeline.streamEnded = true;
    *length += static_cast<size_t>(got);
    return true;
}

// The next block of a stream, into the slot: the bytes read behind the last
// cut, then reads up to the first cut behind its BLOCK_SIZE-th byte.
// Called with the read lock held.
bool FillFromStream(Pipeline& pipeline, Slot& slot) {
    unsigned char* const bytes = slot.input.bytes;
    const size_t room = BLOCK_SIZE + TAIL_ROOM;
    size_t length = pipeline.pendingLength;
    if (length > 0) std::memcpy(bytes, pipeline.pending.bytes, length);
    pipeline.pendingLength = 0;
    size_t searched = BLOCK_SIZE - 1;  // the cut lies behind this byte or later
    size_t cut = 0;
    size_t markSearched = 0;  // the bytes before this hold no mark that ends the input
    while (cut == 0) {
        // Behind the end-of-file mark nothing is read: a pipe's writer may
        // keep it open, and a read error there is never met.
        const size_t markEnd = FindInputEnd(bytes, markSearched, length);
        markSearched = length;
        if (markEnd != 0 && (markEnd <= searched || FindCut(bytes + searched, markEnd - searched) == 0)) {
            slot.start = 0;
            slot.end = markEnd;
            slot.runsOn = false;
            slot.guess = pipeline.streamGuess;
            pipeline.streamEnded = true;
            return true;
        }
        if (length > searched) {
            const size_t found = FindCut(bytes + searched, length - searched);
            if (found != 0) {
                cut = searched + found;
                break;
            }
            searched = length;
        }
        if (pipeline.streamEnded || length == room) break;
        const size_t want = length < BLOCK_SIZE ? BLOCK_SIZE : length + TAIL_STEP;
        if (!ReadStream(pipeline, slot.sequence, bytes, &length, want < room ? want : room)) return false;
    }
    slot.start = 0;
    slot.runsOn = cut == 0 && !pipeline.streamEnded;
    slot.end = cut != 0 ? cut : length;
    if (cut != 0 && cut < length) {
        pipeline.pendingLength = length - cut;
        std::memcpy(pipeline.pending.bytes, bytes + cut, pipeline.pendingLength);
    }
    slot.guess = pipeline.streamGuess;
    const size_t reach = CutGuessReach(pipeline.mode) + 1;
    const size_t from = slot.end > reach ? slot.end - reach : 0;
    if (slot.end > 0) GuessCutState(pipeline.mode, bytes + from, slot.end - from, &pipeline.streamGuess);
    return true;
}

// Reads the file at `offset` into bytes[*length, room). On a failure the
// bytes that came before it are kept, its reason goes to *failure, and the
// caller decides whether the block needed more than those.
void ReadSlice(Pipeline& pipeline, int reader, unsigned char* bytes, size_t* length, size_t room, uint64_t offset,
               int* failure) {
    if (*length >= room) return;
    const long got = ReadAt(reader, bytes + *length, room - *length, pipeline.base + offset, failure);
    *length += static_cast<size_t>(got);
}

// Block k of a regular file, read by its worker: from the first cut behind
// byte k * BLOCK_SIZE - 1 to the first cut behind byte (k + 1) * BLOCK_SIZE - 1,
// with the bytes before it that the guess reads; empty when no cut falls
// in its own BLOCK_SIZE bytes (a line runs through them). A read that fails
// behind the block's cut costs it nothing (the next block meets it); one
// that fails before it is recorded against the block, and false returned.
bool FillFromSlice(Pipeline& pipeline, int reader, Slot& slot, uint64_t k) {
    unsigned char* const bytes = slot.input.bytes;
    const uint64_t nominal = k * BLOCK_SIZE;
    const size_t reach = k == 0 ? 0 : CutGuessReach(pipeline.mode) + 1;
    const uint64_t first = nominal - (nominal < reach ? nominal : reach);     // the file offset of bytes[0]
    const size_t ownEnd = static_cast<size_t>(nominal - first) + BLOCK_SIZE;  // behind the block's own bytes
    const size_t room = ownEnd + TAIL_ROOM;
    const uint64_t fileLeft = pipeline.size - first;
    size_t length = 0;
    size_t want = ownEnd + TAIL_STEP;
    if (want > fileLeft) want = static_cast<size_t>(fileLeft);
    int failure = 0;
    ReadSlice(pipeline, reader, bytes, &length, want, first, &failure);
    const bool fileEnds = failure != 0 || first + length >= pipeline.size;
    slot.guess = ShiftState{};
    slot.start = 0;
    if (k > 0) {
        // A cut behind one of the block's own bytes, or behind the last byte before them.
        const size_t from = static_cast<size_t>(nominal - first) - 1;
        const size_t limit = length < ownEnd - 1 ? length : ownEnd - 1;
        const size_t found = limit > from ? FindCut(bytes + from, limit - from) : 0;
        if (found == 0) {
            if (failure != 0 && limit < ownEnd - 1) {
                pipeline.FailRead(k, failure);  // the bytes that could hold its cut were not all read
                return false;
            }
            slot.start = slot.end = limit;
            slot.runsOn = false;
            slot.after = first + slot.end;
            return true;
        }
        slot.start = from + found;
        GuessCutState(pipeline.mode, bytes, slot.start, &slot.guess);
    }
    size_t searched = ownEnd - 1;
    size_t cut = 0;
    bool ended = fileEnds;
    while (length > searched || !ended) {
        if (length > searched) {
            const size_t found = FindCut(bytes + searched, length - searched);
            if (found != 0) {
                cut = searched + found;
                break;
            }
            searched = length;
        }
        if (ended || length == room) break;
        const size_t before = length;
        size_t more = length + TAIL_STEP < room ? length + TAIL_STEP : room;
        if (more - length > pipeline.size - (first + length))
            more = length + static_cast<size_t>(pipeline.size - (first + length));
        ReadSlice(pipeline, reader, bytes, &length, more, first + length, &failure);
        ended = failure != 0 || first + length >= pipeline.size || length == before;
    }
    if (cut == 0 && failure != 0) {
        // What the one stream does: it never reads behind the end-of-file mark.
        const size_t markEnd = length > slot.start ? FindInputEnd(bytes + slot.start, 0, length - slot.start) : 0;
        if (markEnd == 0) {
            pipeline.FailRead(k, failure);
            return false;
        }
        cut = slot.start + markEnd;
        ended = true;
    }
    slot.end = cut != 0 ? cut : length;
    if (slot.end < slot.start) slot.end = slot.start;
    slot.runsOn = cut == 0 && !ended;
    slot.after = first + slot.end;
    return true;
}

struct OutputContext {
    Pipeline* pipeline;
    Slot* slot;
    ConversionState* state;
    bool inTurn;       // the blocks before are written: this one may go straight to the target
    bool wroteAny;     // it did
    bool guessMissed;  // it waited for its turn and found its guess wrong
    bool released;     // it no longer counts among the conversions running
};

// Waits until the slot's block is the next to be written; false on stop.
bool WaitForTurn(Pipeline& pipeline, const Slot& slot, bool* released) {
    std::unique_lock<Lock> held(pipeline.lock);
    if (!*released) {
        // Waiting while counted as converting could starve the block whose turn comes first.
        *released = true;
        --pipeline.converting;
        pipeline.changed.notify_all();
    }
    pipeline.changed.wait(held,
                          [&] { return pipeline.stop || (pipeline.targetOpen && pipeline.written == slot.sequence); });
    return !pipeline.stop;
}

bool WriteOutput(Pipeline& pipeline, const unsigned char* bytes, size_t count) {
    int error = 0;
    if (WriteAll(pipeline.target, bytes, count, &error)) return true;
    pipeline.FailWrite(error);
    return false;
}

bool AppendOutput(void* context, const unsigned char* bytes, int32_t count) {
    OutputContext& out = *static_cast<OutputContext*>(context);
    Slot& slot = *out.slot;
    const size_t length = static_cast<size_t>(count);
    if (slot.outputLength + length > slot.output.capacity) {
        // The conversion outgrew its slot: it goes on in its turn, straight
        // into the target, once its start is known to be right.
        // Once the block's own read failed, its conversion ends unwritten:
        // what the engine flushes then is not the text's.
        if (out.pipeline->readFailedAt <= slot.sequence) return false;
        if (!out.inTurn) {
            if (!WaitForTurn(*out.pipeline, slot, &out.released)) return false;
            out.inTurn = true;
            std::lock_guard<Lock> held(out.pipeline->lock);
            if (!CutGuessHeld(slot.guess, out.pipeline->actual)) {
                slot.guess = out.pipeline->actual;
                out.guessMissed = true;
                return false;
            }
        }
        if (!WriteOutput(*out.pipeline, slot.output.bytes, slot.outputLength)) return false;
        out.wroteAny = true;
        slot.outputLength = 0;
        if (length > slot.output.capacity) return WriteOutput(*out.pipeline, bytes, length);
    }
    // Bytes the engine built in the memory LendOutput lent stand where they belong.
    if (bytes != slot.output.bytes + slot.outputLength)
        std::memcpy(slot.output.bytes + slot.outputLength, bytes, length);
    slot.outputLength += length;
    return true;
}

// The rest of the slot's output room, for the engine to build its output in
// without a copy.
unsigned char* LendOutput(void* context, size_t* room) {
    Slot& slot = *static_cast<OutputContext*>(context)->slot;
    *room = slot.output.capacity - slot.outputLength;
    return slot.output.bytes + slot.outputLength;
}

// The bytes of a block that runs on past its slot: those in the slot, then
// the source from where they end up to the first cut (a stream's bytes
// behind it wait for the next block).
struct RunOnReader {
    Pipeline* pipeline;
    Slot* slot;
    size_t position;  // in the slot's bytes
    uint64_t offset;  // a file's offset to read on from
    bool cutFound;
};

int32_t ReadRunOn(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    RunOnReader& reader = *static_cast<RunOnReader*>(context);
    Slot& slot = *reader.slot;
    Pipeline& pipeline = *reader.pipeline;
    const size_t wanted = static_cast<size_t>(capacity);
    size_t length = 0;
    if (reader.position < slot.end) {
        length = slot.end - reader.position;
        if (length > wanted) length = wanted;
        std::memcpy(buffer, slot.input.bytes + reader.position, length);
        reader.position += length;
    }
    // Fewer bytes than asked end the piece: the buffer is filled up to the cut.
    while (length < wanted && !reader.cutFound) {
        const size_t before = length;
        int failure = 0;
        if (pipeline.slices) {
            const uint64_t left = pipeline.size > reader.offset ? pipeline.size - reader.offset : 0;
            const size_t want = left < wanted - length ? static_cast<size_t>(left) : wanted - length;
            // In its turn alone: the shared descriptor has no other reader then.
            ReadSlice(pipeline, pipeline.source, buffer, &length, length + want, reader.offset, &failure);
        } else if (!ReadStream(pipeline, slot.sequence, buffer, &length, wanted)) {
            *failed = true;
            return 0;
        }
        const size_t found = FindCut(buffer + before, length - before);
        if (failure != 0 && found == 0) {  // the bytes before the failure do not end the block
            pipeline.FailRead(slot.sequence, failure);
            *failed = true;
            return 0;
        }
        if (length == before) break;  // the source ended
        if (found != 0) {
            reader.cutFound = true;
            if (!pipeline.slices && before + found < length) {
                pipeline.pendingLength = length - (before + found);
                std::memcpy(pipeline.pending.bytes, buffer + before + found, pipeline.pendingLength);
            }
            length = before + found;
        }
        reader.offset += length - before;
        slot.sourceBytes += length - before;
    }
    return static_cast<int32_t>(length);
}

// Converts the slot's block; a block that runs on, or outgrows its slot,
// goes straight into the target in its turn.
// Returns whether it converted: once the slot is handed on, the writer owns it.
bool ConvertSlot(Pipeline& pipeline, Slot& slot, ConversionState& state) {
    OutputContext out{&pipeline, &slot, &state, false, false, false, false};
    slot.outputLength = 0;
    slot.sourceBytes = slot.end - slot.start;
    if (slot.runsOn) {
        if (!WaitForTurn(pipeline, slot, &out.released)) return false;
        out.inTurn = true;
        {
            std::lock_guard<Lock> held(pipeline.lock);
            slot.guess = pipeline.actual;
        }
        RunOnReader reader{&pipeline, &slot, slot.start, slot.after, false};
        slot.converted = ConvertPieceFrom(state, pipeline.mode, slot.guess, ByteReader{ReadRunOn, &reader},
                                          ByteWriter{AppendOutput, &out, LendOutput}, &slot.endState) == 0;
    } else {
        slot.converted =
            ConvertPiece(state, pipeline.mode, slot.guess, slot.input.bytes + slot.start, slot.end - slot.start,
                         ByteWriter{AppendOutput, &out, LendOutput}, &slot.endState) == 0;
        if (out.guessMissed && !pipeline.stop) {
            // Its turn came with the start known: again, from there.
            slot.outputLength = 0;
            slot.converted =
                ConvertPiece(state, pipeline.mode, slot.guess, slot.input.bytes + slot.start, slot.end - slot.start,
                             ByteWriter{AppendOutput, &out, LendOutput}, &slot.endState) == 0;
        }
    }
    slot.markEnded = state.markEnded;
    slot.replacedCount = state.replacedCount;
    if (out.inTurn && slot.converted && !pipeline.stop) {
        // In its turn the block is written here, and the writer only counts it.
        if (WriteOutput(pipeline, slot.output.bytes, slot.outputLength)) slot.outputLength = 0;
    }
    const bool converted = slot.converted;
    std::lock_guard<Lock> held(pipeline.lock);
    if (!out.released) --pipeline.converting;
    slot.state = out.inTurn ? SlotState::WRITTEN : SlotState::CONVERTED;
    pipeline.changed.notify_all();
    return converted;
}

struct WorkerStart {
    Pipeline* pipeline;
    ConversionState* state;
};

void Worker(void* context) {
    Pipeline& pipeline = *static_cast<WorkerStart*>(context)->pipeline;
    ConversionState* const state = static_cast<WorkerStart*>(context)->state;
    // The worker's own descriptor of the file, closed behind the loop, whichever way it ends.
    const int reader = pipeline.slices ? OpenReaderOf(pipeline.source) : pipeline.source;
    for (;;) {
        std::unique_lock<Lock> readHeld(pipeline.readLock, std::defer_lock);
        if (!pipeline.slices) readHeld.lock();  // a stream's blocks are read one after another
        std::unique_lock<Lock> held(pipeline.lock);
        // The next block is taken once its slot is free, by one worker alone.
        pipeline.changed.wait(held, [&] {
            return pipeline.stop || pipeline.inputDone || pipeline.claimed >= pipeline.readFailedAt ||
                   (pipeline.slices && pipeline.claimed >= pipeline.blockCount) ||
                   pipeline.SlotOf(pipeline.claimed).state == SlotState::FREE;
        });
        if (pipeline.stop || pipeline.inputDone || pipeline.claimed >= pipeline.readFailedAt) break;
        const uint64_t sequence = pipeline.claimed;
        if (pipeline.slices && sequence >= pipeline.blockCount) {
            pipeline.inputDone = true;
            pipeline.changed.notify_all();
            break;
        }
        Slot& slot = pipeline.SlotOf(sequence);
        ++pipeline.claimed;
        slot.state = SlotState::FILLING;
        slot.sequence = sequence;
        held.unlock();

        const bool filled =
            pipeline.slices ? FillFromSlice(pipeline, reader, slot, sequence) : FillFromStream(pipeline, slot);
        if (!filled) break;
        if (!pipeline.slices && !slot.runsOn) {
            if (pipeline.streamEnded && pipeline.pendingLength == 0) {
                std::lock_guard<Lock> input(pipeline.lock);
                pipeline.inputDone = true;
                pipeline.changed.notify_all();
            }
            readHeld.unlock();
        }

        held.lock();
        slot.state = SlotState::FILLED;
        pipeline.changed.wait(held, [&] { return pipeline.stop || pipeline.converting < pipeline.mostConverting; });
        if (pipeline.stop) break;
        ++pipeline.converting;
        held.unlock();
        const bool converted = ConvertSlot(pipeline, slot, *state);
        if (readHeld.owns_lock()) {
            // A stream's long line was read on to its end: the next block
            // starts behind it, from the state it left.
            pipeline.streamGuess = slot.endState;
            if (pipeline.streamEnded && pipeline.pendingLength == 0) {
                std::lock_guard<Lock> input(pipeline.lock);
                pipeline.inputDone = true;
                pipeline.changed.notify_all();
            }
            readHeld.unlock();
        }
        if (!converted && !pipeline.stop) pipeline.FailRead(slot.sequence, 0);
    }
    if (pipeline.slices) CloseReaderOf(reader, pipeline.source);
}

void Writer(Pipeline& pipeline, ConversionState& state) {
    std::unique_lock<Lock> held(pipeline.lock);
    for (;;) {
        const uint64_t sequence = pipeline.written;
        Slot& slot = pipeline.SlotOf(sequence);
        pipeline.changed.wait(held, [&] {
            return pipeline.stop || (pipeline.inputDone && sequence >= pipeline.claimed) ||
                   sequence >= pipeline.readFailedAt ||
                   (sequence < pipeline.claimed && slot.sequence == sequence &&
                    (slot.state == SlotState::CONVERTED || slot.state == SlotState::WRITTEN));
        });
        // The blocks before a failed read are all written: it ends here.
        if (pipeline.stop || sequence >= pipeline.claimed || sequence >= pipeline.readFailedAt) break;
        const bool empty = slot.end == slot.start && !slot.runsOn;
        if (slot.state == SlotState::CONVERTED && !empty) {
            held.unlock();
            if (!CutGuessHeld(slot.guess, pipeline.actual)) {
                OutputContext out{&pipeline, &slot, &state, true, false, false, true};
                slot.guess = pipeline.actual;
                slot.outputLength = 0;
                slot.converted =
                    ConvertPiece(state, pipeline.mode, slot.guess, slot.input.bytes + slot.start, slot.end - slot.start,
                                 ByteWriter{AppendOutput, &out, LendOutput}, &slot.endState) == 0;
                slot.markEnded = state.markEnded;
                slot.replacedCount = state.replacedCount;
            }
            const bool written = slot.converted && WriteOutput(pipeline, slot.output.bytes, slot.outputLength);
            held.lock();
            if (!written) break;
        }
        if (!empty) pipeline.actual = slot.endState;
        pipeline.replacedCount += slot.replacedCount;
        if (pipeline.progressBytes != nullptr) *pipeline.progressBytes += slot.sourceBytes;
        slot.state = SlotState::FREE;
        pipeline.written = sequence + 1;
        pipeline.changed.notify_all();
        if (slot.markEnded) {  // the end-of-file mark: nothing behind it is converted
            pipeline.markEnded = true;
            break;
        }
    }
    pipeline.stop = true;  // also when all is written: workers may wait on a pipe
    pipeline.changed.notify_all();
}

}  // namespace

bool ConvertBlocksOnThreads(const BlockJob& job, int threads, BlockOutcome* outcome) {
    Pipeline pipeline;
    pipeline.mode = job.mode;
    pipeline.source = job.source;
    pipeline.progressBytes = job.progressBytes;
    pipeline.mostConverting = threads;
    const long long size = RegularFileSize(job.source);
    const long long offset = size > 0 ? CurrentOffset(job.source) : -1;
    // An empty regular file may still give bytes (a file of /proc): read as a stream.
    pipeline.slices = size > 0 && offset >= 0 && offset < size;
    if (pipeline.slices) {
        pipeline.base = static_cast<uint64_t>(offset);
        pipeline.size = static_cast<uint64_t>(size - offset);
        pipeline.blockCount = (pipeline.size + BLOCK_SIZE - 1) / BLOCK_SIZE;
    } else {
        WidenPipe(job.source);
    }

    // Everything is allocated before anything is read or written, on this
    // thread: a worker that allocated would get a heap of its own.
    if (!pipeline.lock.Made() || !pipeline.readLock.Made()) {
        outcome->outOfMemory = true;
        outcome->error = ENOMEM;
        return false;
    }
    // Two slots a thread, and one more, so that on one thread a block can be
    // read while one converts and one is written.
    pipeline.slots = std::vector<Slot>(2 * static_cast<size_t>(threads) + 1);
    const size_t inputRoom = CutGuessReach(job.mode) + 1 + BLOCK_SIZE + TAIL_ROOM;
    bool allocated = pipeline.slices || pipeline.pending.Take(BLOCK_SIZE + TAIL_ROOM);
    for (Slot& slot : pipeline.slots)
        allocated = allocated && slot.input.Take(inputRoom) && slot.output.Take(OUTPUT_ROOM);
    // One engine record for the writer and one for each worker.
    std::vector<std::unique_ptr<ConversionState>> states;
    for (int i = 0; allocated && i <= threads + 1; ++i) {
        states.emplace_back(new (std::nothrow) ConversionState);
        allocated = states.back() != nullptr;
    }
    if (!allocated) {
        outcome->outOfMemory = true;
        outcome->error = ENOMEM;
        return false;
    }

    // The first read, before the target is opened: a source that cannot be
    // read leaves the target as it was.
    if (pipeline.slices) {
        unsigned char* const probe = pipeline.slots[0].input.bytes;
        size_t length = 0;
        const size_t want = pipeline.size < TAIL_STEP ? static_cast<size_t>(pipeline.size) : TAIL_STEP;
        int failure = 0;
        ReadSlice(pipeline, pipeline.source, probe, &length, want, 0, &failure);
        if (failure != 0 && FindInputEnd(probe, 0, length) == 0) pipeline.FailRead(0, failure);
    } else {
        ReadStream(pipeline, 0, pipeline.pending.bytes, &pipeline.pendingLength, BLOCK_SIZE);
    }
    if (pipeline.readFailed) {
        outcome->readFailed = true;
        outcome->error = pipeline.error;
        return false;
    }
    // The workers start before the target is opened (they only read and
    // convert until it is): with fewer threads than asked, the conversion
    // goes on with those it got.
    std::vector<WorkerStart> starts(static_cast<size_t>(threads) + 1);
    std::vector<Thread*> workers;
    for (size_t i = 0; i < starts.size(); ++i) {
        starts[i] = WorkerStart{&pipeline, states[i + 1].get()};
        Thread* const worker = StartThread(Worker, &starts[i]);
        if (worker == nullptr) break;
        workers.push_back(worker);
    }
    {
        std::lock_guard<Lock> held(pipeline.lock);
        const int most = static_cast<int>(workers.size()) - 1;
        pipeline.mostConverting = most < 1 ? 1 : most < threads ? most : threads;
    }
    pipeline.target = job.target;
    const bool targetOpen =
        !workers.empty() && (pipeline.target >= 0 || job.openTarget(job.openContext, &pipeline.target));
    if (targetOpen) {
        WidenPipe(pipeline.target);
        {
            std::lock_guard<Lock> held(pipeline.lock);
            pipeline.targetOpen = true;
            pipeline.changed.notify_all();
        }
        Writer(pipeline, *states[0]);
    } else {
        std::lock_guard<Lock> held(pipeline.lock);
        pipeline.stop = true;
        pipeline.changed.notify_all();
    }
    StopReads(&pipeline.stop);  // a worker may wait on a pipe that its writer keeps open
    for (Thread* worker : workers) JoinThread(worker);
    if (workers.empty()) {
        outcome->outOfMemory = true;
        outcome->error = ENOMEM;
        return false;
    }
    if (!targetOpen) {
        outcome->targetNotOpened = true;
        return false;
    }
    if (pipeline.slices && pipeline.source == STANDARD_INPUT)
        SetOffset(pipeline.source, static_cast<long long>(pipeline.base + pipeline.size));

    // The one stream stops reading at the end-of-file mark: a read error
    // behind it is never met.
    const bool readFailed = pipeline.readFailed && !pipeline.markEnded;
    outcome->readFailed = readFailed;
    outcome->writeFailed = pipeline.writeFailed;
    outcome->error = readFailed || pipeline.writeFailed ? pipeline.error : 0;
    outcome->replacedCount = pipeline.replacedCount;
    return !readFailed && !pipeline.writeFailed;
}

namespace {

struct Batch {
    Lock lock;
    int next;
    int count;
    void (*task)(void* context, int index);
    void* context;
};

void RunBatch(void* context) {
    Batch& batch = *static_cast<Batch*>(context);
    for (;;) {
        int index;
        {
            std::lock_guard<Lock> held(batch.lock);
            if (batch.next >= batch.count) return;
            index = batch.next++;
        }
        batch.task(batch.context, index);
    }
}

}  // namespace

void RunConcurrently(int workers, int count, void (*task)(void* context, int index), void* context) {
    Batch batch;
    batch.next = 0;
    batch.count = count;
    batch.task = task;
    batch.context = context;
    if (!batch.lock.Made()) {
        for (int i = 0; i < count; ++i) task(context, i);
        return;
    }
    std::vector<Thread*> threads;
    for (int i = 1; i < workers && i < count; ++i) {
        Thread* const thread = StartThread(RunBatch, &batch);
        if (thread == nullptr) break;  // the threads there are share the files
        threads.push_back(thread);
    }
    RunBatch(&batch);
    for (Thread* thread : threads) JoinThread(thread);
}
