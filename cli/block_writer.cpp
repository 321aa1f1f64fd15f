// The writer: the one thread that writes the target, piece after piece in
// order, and the output side of a conversion, which fills a slot's chain
// of windows from the ring's pool.
//
// A conversion that wants a window when the pool has none waits: for a
// window the writer frees, or for its turn. In its turn its guess is
// checked; if it held, the writer writes the windows so far (handed over:
// the converting thread waits meanwhile) and the conversion goes on in the
// slot's own window; if not, it ends, to be converted again from the
// actual state. So a piece of any size, whatever it grows to, is converted
// within the pool.
#include <cstring>
#include <mutex>

#include "block_ring.h"
#include "platform_files.h"

void BlockRing::FailRead(uint64_t sequence, int code) {
    std::lock_guard<Lock> held(lock);
    if (sequence < readFailedAt) {
        readFailedAt = sequence;
        // The earliest piece's reason, unless a write failed first.
        if (!writeFailed) {
            readFailed = true;
            error = code;
        }
    }
    changed.notify_all();
}

void BlockRing::FailWrite(int code) {
    std::lock_guard<Lock> held(lock);
    if (!readFailed && !writeFailed) {
        writeFailed = true;
        error = code;
    }
    stop = true;
    changed.notify_all();
}

namespace {

// Writes the slot's windows, and keeps its own window, empty, for what
// follows. On the writer's thread alone.
bool WriteWindows(BlockRing& ring, Slot& slot) {
    int error = 0;
    if (!WriteSpans(ring.target, slot.output.data(), slot.output.size(), &error)) {
        ring.FailWrite(error);
        return false;
    }
    ResetOutput(ring, slot);
    return true;
}

// Writes to the target straight away, on the writer's thread.
bool WriteTarget(void* context, const unsigned char* bytes, int32_t count) {
    BlockRing& ring = *static_cast<BlockRing*>(context);
    const ByteSpan span{const_cast<unsigned char*>(bytes), static_cast<size_t>(count)};
    int error = 0;
    if (WriteSpans(ring.target, &span, 1, &error)) return true;
    ring.FailWrite(error);
    return false;
}

// Whether the slot's piece is the next to be written; under the ring's lock.
bool InTurn(const BlockRing& ring, const Slot& slot) { return ring.targetOpen && ring.written == slot.sequence; }

// Gives the conversion a further window: from the pool, or, in its turn,
// its own once the windows so far are written. False when the conversion
// is to end (a stop, a read failure in its piece, a guess that missed).
bool NextWindow(SlotOutput& out) {
    BlockRing& ring = *out.ring;
    Slot& slot = *out.slot;
    std::unique_lock<Lock> held(ring.lock);
    for (;;) {
        if (ring.stop || ring.readFailedAt <= slot.sequence) return false;
        if (!ring.freeWindows.empty()) {
            slot.output.push_back(Window{ring.freeWindows.back(), 0});
            ring.freeWindows.pop_back();
            return true;
        }
        if (out.byWriter || InTurn(ring, slot)) break;
        if (!out.released) {
            // Waiting while counted as converting could starve the piece whose turn comes first.
            out.released = true;
            --ring.converting;
            ring.changed.notify_all();
        }
        Wait(ring.lock.monitor);
    }
    if (!out.guessChecked) {
        // Known once the piece before is written: a miss converts it again.
        out.guessChecked = true;
        if (!CutGuessHeld(slot.guess, ring.actual)) {
            slot.guess = ring.actual;
            out.guessMissed = true;
            ++ring.convertedAgain;
            return false;
        }
    }
    if (out.byWriter) {
        held.unlock();
        return WriteWindows(ring, slot);
    }
    slot.handOver = true;
    ring.changed.notify_all();
    ring.changed.wait(held, [&] { return ring.stop || !slot.handOver; });
    return !ring.stop;
}

// What the text's end adds behind the last piece, once every piece is written.
void CloseText(BlockRing& ring) {
    if (ring.conversion->closeText == nullptr) return;
    unsigned char bytes[8];
    const size_t count = ring.conversion->closeText(*ring.conversion, ring.actual, bytes);
    const ByteSpan span{bytes, count};
    int error = 0;
    if (count != 0 && !WriteSpans(ring.target, &span, 1, &error)) ring.FailWrite(error);
    ring.tally.outcome.bytesOut += count;
}

bool AppendOutput(void* context, const unsigned char* bytes, int32_t count) {
    SlotOutput& out = *static_cast<SlotOutput*>(context);
    Slot& slot = *out.slot;
    size_t left = static_cast<size_t>(count);
    Window* window = &slot.output.back();
    // Bytes the engine built in the memory LendOutput lent stand where they belong.
    if (bytes == window->bytes + window->length) {
        window->length += left;
        return true;
    }
    while (left > 0) {
        if (window->length == OUTPUT_WINDOW) {
            if (!NextWindow(out)) return false;
            window = &slot.output.back();
        }
        const size_t room = OUTPUT_WINDOW - window->length;
        const size_t part = left < room ? left : room;
        std::memcpy(window->bytes + window->length, bytes, part);
        window->length += part;
        bytes += part;
        left -= part;
    }
    return true;
}

// The rest of the slot's last window, for the engine to build its output in
// without a copy; null (the engine's own buffer, copied from) when less is
// left than the engine builds at once, so every window fills up.
unsigned char* LendOutput(void* context, size_t* room) {
    Window& window = static_cast<SlotOutput*>(context)->slot->output.back();
    *room = OUTPUT_WINDOW - window.length;
    return *room >= static_cast<size_t>(SINK_CAPACITY) ? window.bytes + window.length : nullptr;
}

}  // namespace

ByteWriter SlotWriter(SlotOutput* output) { return ByteWriter{AppendOutput, output, LendOutput}; }

void ResetOutput(BlockRing& ring, Slot& slot) {
    if (slot.output.size() > 1) {
        std::lock_guard<Lock> held(ring.lock);
        for (size_t i = 1; i < slot.output.size(); ++i) ring.freeWindows.push_back(slot.output[i].bytes);
        slot.output.resize(1);
        ring.changed.notify_all();
    }
    slot.output[0].length = 0;
}

bool WaitForTurn(BlockRing& ring, const Slot& slot, bool* released) {
    std::unique_lock<Lock> held(ring.lock);
    if (!*released) {
        *released = true;
        --ring.converting;
        ring.changed.notify_all();
    }
    ring.changed.wait(held, [&] { return ring.stop || InTurn(ring, slot); });
    return !ring.stop;
}

void WriteInOrder(BlockRing& ring, PieceWorkspace& workspace) {
    std::unique_lock<Lock> held(ring.lock);
    for (;;) {
        const uint64_t sequence = ring.written;
        Slot& slot = ring.SlotOf(sequence);
        ring.changed.wait(held, [&] {
            return ring.stop || (ring.inputDone && sequence >= ring.claimed) || sequence >= ring.readFailedAt ||
                   (sequence < ring.claimed && slot.sequence == sequence &&
                    (slot.state == SlotState::CONVERTED || slot.handOver));
        });
        // The pieces before a failed read are all written: it ends here.
        if (ring.stop || sequence >= ring.readFailedAt) break;
        if (sequence >= ring.claimed) {
            held.unlock();
            CloseText(ring);
            held.lock();
            break;
        }
        if (slot.handOver) {
            held.unlock();
            const bool written = WriteWindows(ring, slot);
            held.lock();
            slot.handOver = false;
            slot.partWritten = true;
            ring.changed.notify_all();
            if (!written) break;
            continue;
        }
        const bool empty = slot.end == slot.start && !slot.runsOn;
        if (!empty) {
            held.unlock();
            if (!slot.partWritten && !CutGuessHeld(slot.guess, ring.actual)) {
                slot.guess = ring.actual;
                ++ring.convertedAgain;
                ConvertSlot(ring, slot, workspace, true);
            }
            const bool written = slot.converted && WriteWindows(ring, slot);
            if (written && ring.check != nullptr)
                ring.check->taken(ring.check->context, sequence, slot.runsOn ? nullptr : slot.text + slot.start,
                                  slot.runsOn ? 0 : slot.end - slot.start);
            held.lock();
            if (!written) break;
            ring.actual = slot.endState;
        }
        ring.replacedCount += slot.replacedCount;
        JoinTally(&ring.tally, slot.tally);
        if (ring.progressBytes != nullptr) *ring.progressBytes += slot.sourceBytes;
        slot.state = SlotState::FREE;
        slot.partWritten = false;
        ring.written = sequence + 1;
        ring.changed.notify_all();
        if (slot.markEnded) {  // the end-of-file mark: nothing behind it is converted
            ring.markEnded = true;
            break;
        }
    }
    // The last piece may leave a line open that the source's end cut off: it
    // is converted last. Not behind a read error: what was written stays
    // what the one stream writes before it.
    if (!ring.stop && !ring.markEnded && ring.readFailedAt == NO_PIECE && ring.actual.inLine &&
        ring.conversion->finish != nullptr) {
        held.unlock();
        if (ring.conversion->finish(workspace.engine, ring.conversion->mode, ring.actual,
                                    ByteWriter{WriteTarget, &ring}) == 0)
            ring.replacedCount += workspace.engine.replacedCount;
        held.lock();
    }
    ring.stop = true;  // also when all is written: workers may wait on a pipe
    ring.changed.notify_all();
}
