// The ring's workers, and the run that sets the ring up, starts them and
// writes on the main thread. Workers take the pieces in order: each reads
// its piece (a regular file: its own, at its offsets; a stream: the next
// bytes, in turn), converts it into its slot and hands the slot on to the
// writer. There is one worker more than conversions may run at once, so one
// can read while the others convert: on one thread too, reads and writes
// overlap the conversion. A file of one piece is read, converted and
// written on the main thread alone, in memory sized to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "block_ring.h"
#include "platform_files.h"
#include "platform_threads.h"

bool ConvertSlot(BlockRing& ring, Slot& slot, PieceWorkspace& workspace, bool byWriter) {
    const PieceConversion& conversion = *ring.conversion;
    // The writer converts in its turn, from the actual state; a worker from its guess, checked when it must.
    SlotOutput out{&ring, &slot, byWriter, byWriter, false, byWriter};
    ResetOutput(ring, slot);
    slot.sourceBytes = slot.end - slot.start;
    slot.converted = false;
    if (slot.runsOn) {
        // Read on from the source in its turn, when the state at its start is known.
        if (WaitForTurn(ring, slot, &out.released)) {
            {
                std::lock_guard<Lock> held(ring.lock);
                slot.guess = ring.actual;
            }
            out.guessChecked = true;
            RunOnReader reader{&ring, &slot, slot.start, slot.after, false};
            slot.converted = conversion.convertStream(workspace, conversion, slot.guess, ByteReader{ReadRunOn, &reader},
                                                      SlotWriter(&out), &slot.endState) == 0;
        }
    } else {
        for (;;) {
            slot.converted = conversion.convertText(workspace, conversion, slot.guess, slot.text + slot.start,
                                                    slot.end - slot.start, SlotWriter(&out), &slot.endState) == 0;
            if (!out.guessMissed || ring.stop) break;
            // Its turn came with the start known: again, from there.
            out.guessMissed = false;
            ResetOutput(ring, slot);
        }
        if (slot.converted && ring.check != nullptr)
            ring.check->read(ring.check->context, slot.sequence, slot.guess, slot.text + slot.start,
                             slot.end - slot.start, false);
    }
    // A conversion of the engine of encodings that stopped at a bad place
    // ends the text there, as the end-of-file mark does.
    slot.tally = workspace.tally;
    slot.markEnded = workspace.engine.markEnded || slot.tally.outcome.stopped;
    slot.replacedCount = workspace.engine.replacedCount;
    const bool converted = slot.converted;  // once handed on, the slot is the writer's
    if (!byWriter) {
        std::lock_guard<Lock> held(ring.lock);
        if (!out.released) --ring.converting;
        slot.state = SlotState::CONVERTED;
        ring.changed.notify_all();
    }
    return converted;
}

namespace {

struct WorkerStart {
    BlockRing* ring;
    PieceWorkspace* workspace;
};

void Worker(void* context) {
    BlockRing& ring = *static_cast<WorkerStart*>(context)->ring;
    PieceWorkspace* const workspace = static_cast<WorkerStart*>(context)->workspace;
    // The worker's own descriptor of the file, closed behind the loop, whichever way it ends.
    const int reader = ring.atOffsets ? OpenReaderOf(ring.source) : ring.source;
    for (;;) {
        std::unique_lock<Lock> readHeld(ring.readLock, std::defer_lock);
        if (!ring.atOffsets) readHeld.lock();  // a stream's pieces are read one after another
        std::unique_lock<Lock> held(ring.lock);
        // The next piece is taken once its slot is free, by one worker alone.
        ring.changed.wait(held, [&] {
            return ring.stop || ring.inputDone || ring.claimed >= ring.readFailedAt ||
                   (ring.atOffsets && ring.claimed >= ring.pieceCount) ||
                   ring.SlotOf(ring.claimed).state == SlotState::FREE;
        });
        if (ring.stop || ring.inputDone || ring.claimed >= ring.readFailedAt) break;
        const uint64_t sequence = ring.claimed;
        if (ring.atOffsets && sequence >= ring.pieceCount) {
            ring.inputDone = true;
            ring.changed.notify_all();
            break;
        }
        Slot& slot = ring.SlotOf(sequence);
        ++ring.claimed;
        slot.state = SlotState::FILLING;
        slot.sequence = sequence;
        held.unlock();

        const bool filled = ring.atOffsets ? FillFromFile(ring, reader, slot, sequence) : FillFromStream(ring, slot);
        if (!filled) break;
        if (!ring.atOffsets && !slot.runsOn) {
            if (ring.streamEnded && ring.pendingLength == 0) {
                std::lock_guard<Lock> input(ring.lock);
                ring.inputDone = true;
                ring.changed.notify_all();
            }
            readHeld.unlock();
        }

        held.lock();
        slot.state = SlotState::FILLED;
        ring.changed.wait(held, [&] { return ring.stop || ring.converting < ring.mostConverting; });
        if (ring.stop) break;
        ++ring.converting;
        held.unlock();
        const bool converted = ConvertSlot(ring, slot, *workspace, false);
        if (readHeld.owns_lock()) {
            // A stream's long line was read on to its end: the next piece
            // starts behind it, from the state it left.
            ring.streamGuess = slot.endState;
            if (ring.streamEnded && ring.pendingLength == 0) {
                std::lock_guard<Lock> input(ring.lock);
                ring.inputDone = true;
                ring.changed.notify_all();
            }
            readHeld.unlock();
        }
        if (!converted && !ring.stop) ring.FailRead(sequence, 0);
    }
    if (ring.atOffsets) CloseReaderOf(reader, ring.source);
}

// The slots' memory: each slot's input, and the output windows, one of them
// each slot's own and the rest the pool. On the main thread, before
// anything is read: a worker that allocated would get a heap of its own.
// With pagesNow all of it is used at once.
bool MakeSlots(BlockRing& ring, Memory& windows, size_t slotCount, size_t inputCapacity, size_t windowCount,
               bool pagesNow) {
    ring.slots = std::vector<Slot>(slotCount);
    ring.handovers = std::vector<Handover>(slotCount + 1);
    ring.inputRoom = inputCapacity - MEMORY_PAGE;  // a slot's bytes start up to a page in
    if (!windows.Take(windowCount * OUTPUT_WINDOW, pagesNow)) return false;
    ring.freeWindows.reserve(windowCount);
    for (size_t i = slotCount; i < windowCount; ++i) ring.freeWindows.push_back(windows.bytes + i * OUTPUT_WINDOW);
    for (size_t i = 0; i < slotCount; ++i) {
        Slot& slot = ring.slots[i];
        if (!slot.input.Take(inputCapacity, pagesNow)) return false;
        slot.output.reserve(windowCount);
        slot.output.push_back(Window{windows.bytes + i * OUTPUT_WINDOW, 0});
    }
    return true;
}

void NoMemory(BlockOutcome* outcome) {
    outcome->outOfMemory = true;
    outcome->error = ENOMEM;
}

bool OpenTarget(BlockRing& ring, const BlockJob& job) {
    ring.target = job.target;
    if (ring.target < 0 && !job.openTarget(job.openContext, &ring.target)) return false;
    WidenPipe(ring.target);
    std::lock_guard<Lock> held(ring.lock);
    ring.targetOpen = true;
    ring.changed.notify_all();
    return true;
}

// The outcome once the writer is done.
bool Finish(const BlockRing& ring, const BlockJob& job, BlockOutcome* outcome) {
    if (ring.atOffsets && job.source == STANDARD_INPUT)
        SetOffset(job.source, static_cast<long long>(ring.base + ring.size));
    // The one stream stops reading at the end-of-file mark: a read error
    // behind it is never met.
    const bool readFailed = ring.readFailed && !ring.markEnded;
    outcome->readFailed = readFailed;
    outcome->writeFailed = ring.writeFailed;
    outcome->error = readFailed || ring.writeFailed ? ring.error : 0;
    outcome->replacedCount = ring.replacedCount;
    outcome->tally = ring.tally;
    outcome->pieces = ring.written;
    outcome->convertedAgain = ring.convertedAgain;
    // A test's look at how often a piece's start missed.
    if (std::getenv("SLATELOAD_PIECE_COUNTS") != nullptr)
        std::fprintf(stderr, "slateload: %llu pieces, %llu converted again\n",
                     static_cast<unsigned long long>(outcome->pieces),
                     static_cast<unsigned long long>(outcome->convertedAgain));
    return !readFailed && !ring.writeFailed;
}

// A file of one piece: one slot, its input as large as the file, one
// output window written whenever it fills, and no thread. A small file
// pays little: few pages, made at once.
bool ConvertOnePiece(BlockRing& ring, const BlockJob& job, BlockOutcome* outcome) {
    Memory windows;
    std::unique_ptr<PieceWorkspace> workspace(new (std::nothrow) PieceWorkspace());
    if (workspace == nullptr ||
        !MakeSlots(ring, windows, 1, static_cast<size_t>(ring.size) + 2 * MEMORY_PAGE, 1, true)) {
        NoMemory(outcome);
        return false;
    }
    Slot& slot = ring.slots[0];
    // Read whole before the target is opened: a source that cannot be read leaves it as it was.
    if (!FillFromFile(ring, ring.source, slot, 0)) {
        outcome->readFailed = true;
        outcome->error = ring.error;
        return false;
    }
    if (!OpenTarget(ring, job)) {
        outcome->targetNotOpened = true;
        return false;
    }
    ring.claimed = 1;
    ring.inputDone = true;
    ConvertSlot(ring, slot, *workspace, true);
    slot.state = SlotState::CONVERTED;
    WriteInOrder(ring, *workspace);
    return Finish(ring, job, outcome);
}

}  // namespace

bool ConvertBlocksOnThreads(const BlockJob& job, int threads, BlockOutcome* outcome) {
    BlockRing ring;
    ring.conversion = job.conversion;
    ring.source = job.source;
    ring.progressBytes = job.progressBytes;
    ring.check = job.check;
    ring.mostConverting = threads;
    const long long size = RegularFileSize(job.source);
    const long long offset = size > 0 ? CurrentOffset(job.source) : -1;
    // An empty regular file may still give bytes (a file of /proc): read as a stream.
    ring.atOffsets = size > 0 && offset >= 0 && offset < size;
    if (ring.atOffsets) {
        ring.base = static_cast<uint64_t>(offset);
        ring.size = static_cast<uint64_t>(size - offset);
        ring.pieceCount = (ring.size + PIECE_SIZE - 1) / PIECE_SIZE;
    } else {
        WidenPipe(job.source);
    }
    if (!ring.lock.Made() || !ring.readLock.Made()) {
        NoMemory(outcome);
        return false;
    }
    if (ring.atOffsets && ring.pieceCount == 1) return ConvertOnePiece(ring, job, outcome);

    // Two slots a thread, and one more, so that on one thread a piece can be
    // read while one converts and one is written.
    Memory windows;
    const size_t slotCount = 2 * static_cast<size_t>(threads) + 1;
    const size_t inputCapacity = GuessBytes(*job.conversion) + 2 * MEMORY_PAGE + PIECE_SIZE + TAIL_ROOM;
    // A slot's share of the pool: its piece at the densest output, within WINDOWS_PER_SLOT.
    size_t share = (PIECE_SIZE + TAIL_ROOM) * job.conversion->densestOutput / OUTPUT_WINDOW + 1;
    if (share > WINDOWS_PER_SLOT) share = WINDOWS_PER_SLOT;
    bool allocated = (ring.atOffsets || ring.pending.Take(PIECE_SIZE + TAIL_ROOM)) &&
                     MakeSlots(ring, windows, slotCount, inputCapacity, slotCount * share, false);
    // One engine record for the writer and one for each worker.
    std::vector<std::unique_ptr<PieceWorkspace>> states;
    for (int i = 0; allocated && i <= threads + 1; ++i) {
        states.emplace_back(new (std::nothrow) PieceWorkspace());
        allocated = states.back() != nullptr;
    }
    if (!allocated) {
        NoMemory(outcome);
        return false;
    }

    // The first read, before the target is opened: a source that cannot be
    // read leaves the target as it was.
    if (ring.atOffsets) {
        unsigned char* const probe = ring.slots[0].input.bytes + PageLead(ring.base);
        const size_t want = ring.size < TAIL_STEP ? static_cast<size_t>(ring.size) : TAIL_STEP;
        int failure = 0;
        const long got = ReadAt(ring.source, probe, want, ring.base, &failure);
        if (failure != 0 && (!job.conversion->endsAtMark || FindInputEnd(probe, 0, static_cast<size_t>(got)) == 0))
            ring.FailRead(0, failure);
    } else if (job.prefix != nullptr) {
        // Read already (for a guess of its encoding): the first piece starts with them.
        std::memcpy(ring.pending.bytes, job.prefix, job.prefixLength);
        ring.pendingLength = job.prefixLength;
        ring.streamEnded = job.prefixEnded;
    } else {
        ReadStream(ring, 0, ring.pending.bytes, &ring.pendingLength, PIECE_SIZE);
    }
    if (ring.readFailed) {
        outcome->readFailed = true;
        outcome->error = ring.error;
        return false;
    }
    // The workers start before the target is opened (they only read and
    // convert until it is): with fewer threads than asked, the conversion
    // goes on with those it got.
    std::vector<WorkerStart> starts(static_cast<size_t>(threads) + 1);
    std::vector<Thread*> workers;
    for (size_t i = 0; i < starts.size(); ++i) {
        starts[i] = WorkerStart{&ring, states[i + 1].get()};
        Thread* const worker = StartThread(Worker, &starts[i]);
        if (worker == nullptr) break;
        workers.push_back(worker);
    }
    {
        std::lock_guard<Lock> held(ring.lock);
        const int most = static_cast<int>(workers.size()) - 1;
        ring.mostConverting = most < 1 ? 1 : most < threads ? most : threads;
    }
    const bool targetOpen = !workers.empty() && OpenTarget(ring, job);
    if (targetOpen) {
        WriteInOrder(ring, *states[0]);
    } else {
        std::lock_guard<Lock> held(ring.lock);
        ring.stop = true;
        ring.changed.notify_all();
    }
    StopReads(&ring.stop);  // a worker may wait on a pipe that its writer keeps open
    for (Thread* worker : workers) JoinThread(worker);
    if (workers.empty()) {
        NoMemory(outcome);
        return false;
    }
    if (!targetOpen) {
        outcome->targetNotOpened = true;
        return false;
    }
    return Finish(ring, job, outcome);
}
