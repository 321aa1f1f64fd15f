// The ring the block runner's threads share: the slots a piece is read,
// converted and written in, the pool of output windows, and the functions
// each role (block_ring.cpp: the workers; block_readers.cpp: the reads;
// block_writer.cpp: the writer) offers the others.
//
// Roles: the main thread sets the ring up, then is the writer, the one
// thread that writes the target. A worker claims the next piece, reads it
// into a slot, converts it into the slot's windows and hands the slot on;
// on a stream the workers read in turn, under the read lock. Each field
// below says who writes it and under which lock; "the ring's lock" is
// BlockRing::lock.
#ifndef SLATELOAD_CLI_BLOCK_RING_H
#define SLATELOAD_CLI_BLOCK_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_conversion.h"
#include "platform_files.h"
#include "platform_threads.h"

// The platform's lock (platform_threads.h), lockable as the standard library's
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

struct Memory {
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() { FreeBlockMemory(bytes, capacity); }
    bool Take(size_t size, bool pagesNow = false) {
        capacity = size;
        bytes = AllocateBlockMemory(&capacity, pagesNow);
        return bytes != nullptr;
    }
    unsigned char* bytes = nullptr;
    size_t capacity = 0;
};

// Reads behind a piece's first PIECE_SIZE bytes, to find its end, take this much at a time.
constexpr size_t TAIL_STEP = size_t{64} << 10;
// A slot's input holds the bytes before the piece that the guess reads,
// the piece and this much of a line that runs on behind it; a longer line
// ends the piece inside it, at a place the walk names (where the
// conversion has no walk: converted in turn, read on from the source).
constexpr size_t TAIL_ROOM = size_t{128} << 10;
// The output windows of the pool, for each slot: seven windows (1.75
// times a piece: JIS text grows by about a sixth) on average, one of them
// the slot's own. Nine slots at the default four threads: within 32 MiB.
constexpr size_t WINDOWS_PER_SLOT = 7;

enum class SlotState { FREE, FILLING, FILLED, CONVERTED };

constexpr uint64_t NO_PIECE = UINT64_MAX;

using Window = ByteSpan;  // a window of a slot's output, and how much of it is filled

// Where a piece of a regular file begins when its line runs on from the
// piece before: that piece found the place, with the walk, and hands it on.
struct Handover {
    uint64_t piece = NO_PIECE;  // the piece it is for
    bool none = false;          // the piece before takes the text to its end: this one is empty
    uint64_t place = 0;         // the offset in the text
    ShiftState state{};
};

struct Slot {
    // Set up by the main thread; then the piece's worker's while FILLING or
    // FILLED, or converting; then the writer's once CONVERTED, or while a
    // handover is asked for (handOver).
    Memory input;
    unsigned char* text = nullptr;  // where the slot's bytes start in input: at the file offset's place in a page
    std::vector<Window> output;     // output[0] is the slot's own window; the others come from the pool
    uint64_t sequence = 0;          // the piece's number
    size_t start = 0;               // the piece is text[start, end); before it, bytes for the guess
    size_t end = 0;
    uint64_t after = 0;   // where the source goes on behind text[end] (a long piece reads on from there)
    bool runsOn = false;  // no cut within the slot: the piece goes on in the source, converted in turn
    uint64_t sourceBytes = 0;
    ShiftState guess{};  // the state the piece is converted from; the writer's once it converts again
    ShiftState endState{};
    bool markEnded = false;
    bool converted = false;
    uint64_t replacedCount = 0;
    PieceTally tally{};  // the engine of encodings' counts and first bad place
    // Under the ring's lock.
    SlotState state = SlotState::FREE;  // set by the worker, and FREE again by the writer
    bool handOver = false;     // set by the worker in its turn: the writer writes the windows so far, and clears it
    bool partWritten = false;  // set by the writer once it wrote a handover: the guess held
};

struct BlockRing {
    // Set by the main thread before the workers start, then only read.
    const PieceConversion* conversion = nullptr;
    int source = -1;
    int target = -1;          // set by the main thread before targetOpen
    bool atOffsets = false;   // a regular file, each piece read at its offsets
    uint64_t base = 0;        // where the text starts in it
    uint64_t size = 0;        // and how long it is
    uint64_t pieceCount = 0;  // of a file read at offsets
    size_t inputRoom = 0;     // bytes each slot's input holds from `text` on
    std::atomic<uint64_t>* progressBytes = nullptr;
    const PieceCheck* check = nullptr;

    Lock lock;
    Signal changed{&lock};  // a slot changed state, a window came free, a turn came, or stop
    std::vector<Slot> slots;
    // Under the ring's lock.
    std::vector<Handover> handovers;          // one more than the slots, by piece; set by workers
    std::vector<unsigned char*> freeWindows;  // taken by conversions; back once written, or converted again
    uint64_t claimed = 0;                     // pieces a worker took; set by workers
    uint64_t written = 0;           // pieces written: the piece of that number has its turn; set by the writer
    ShiftState actual{};            // where the pieces written so far left the one stream; set by the writer
    int converting = 0;             // conversions running (a waiting one does not count); set by workers
    int mostConverting = 1;         // set by the main thread
    bool inputDone = false;         // claimed is the number of pieces; set by workers
    bool targetOpen = false;        // until then no piece has its turn; set by the main thread
    std::atomic<bool> stop{false};  // set by anyone who ends the conversion; read without the lock

    // A stream is read by one worker at a time, in order: under the read lock.
    Lock readLock;
    Memory pending;  // read behind the last cut: the start of the next piece
    size_t pendingLength = 0;
    bool streamEnded = false;  // the source ended, or the end-of-file mark did
    ShiftState streamGuess{};  // the guessed start of the next piece

    // A read error ends the input at the piece whose bytes it cut short:
    // the pieces before it are still converted and written, as cp copies
    // what it read before an error; that piece and those behind it are not.
    std::atomic<uint64_t> readFailedAt{NO_PIECE};  // under the ring's lock, read without it
    // Under the ring's lock.
    bool readFailed = false;
    bool writeFailed = false;
    bool markEnded =
        false;  // set by the writer: the end-of-file mark ended the text, a read error behind it does not count
    int error = 0;
    uint64_t replacedCount = 0;               // set by the writer
    PieceTally tally{};                       // set by the writer
    std::atomic<uint64_t> convertedAgain{0};  // pieces whose start missed, converted a second time

    Slot& SlotOf(uint64_t sequence) { return slots[static_cast<size_t>(sequence % slots.size())]; }
    void FailRead(uint64_t sequence, int code);
    void FailWrite(int code);  // a write error ends everything at once
};

// The readers (block_readers.cpp).
// Reads a stream into bytes[*length, room) for piece `sequence`: false on a
// failure, recorded against that piece.
bool ReadStream(BlockRing& ring, uint64_t sequence, unsigned char* bytes, size_t* length, size_t room);
// The next piece of a stream, into the slot; under the read lock.
bool FillFromStream(BlockRing& ring, Slot& slot);
// Piece k of a regular file, read through `reader`; false when a read
// failure left it unknown (recorded against it).
bool FillFromFile(BlockRing& ring, int reader, Slot& slot, uint64_t k);
// How many bytes before a cut the guess reads, with the byte before it.
inline size_t GuessBytes(const PieceConversion& conversion) {
    return (conversion.shiftCarried ? conversion.guessReach : 0) + 1;
}
// Hands the place where piece `piece` begins on to it, and waits for the
// one handed to `piece` (false on stop or when a piece before it failed).
void HandOver(BlockRing& ring, uint64_t piece, const Handover& handover);
bool TakeHandover(BlockRing& ring, uint64_t piece, Handover* handover);
// Where a slot's bytes start in its input for a piece whose first byte
// lies at `fileOffset`: at that offset's place in a page.
size_t PageLead(uint64_t fileOffset);
// The bytes of a piece that runs on past its slot, for convertStream.
struct RunOnReader {
    BlockRing* ring;
    Slot* slot;
    size_t position;  // in the slot's bytes
    uint64_t offset;  // a file's offset to read on from
    bool cutFound;
};
int32_t ReadRunOn(void* context, unsigned char* buffer, int32_t capacity, bool* failed);

// The writer (block_writer.cpp).
// Where a conversion's output goes: the slot's windows.
struct SlotOutput {
    BlockRing* ring;
    Slot* slot;
    bool byWriter;      // converted by the writer itself, in its turn
    bool guessChecked;  // in its turn the guess was checked, and held (or was replaced by the actual state)
    bool guessMissed;   // it came to its turn and found its guess wrong: it ends, to be converted again
    bool released;      // it no longer counts among the conversions running
};
ByteWriter SlotWriter(SlotOutput* output);
// Empties the slot's output to its own window, the others back to the pool.
void ResetOutput(BlockRing& ring, Slot& slot);
// Waits until the slot's piece is the next to be written; false on stop.
bool WaitForTurn(BlockRing& ring, const Slot& slot, bool* released);
// Writes the pieces in order, on the calling thread, until all are written
// or the conversion stops.
void WriteInOrder(BlockRing& ring, PieceWorkspace& workspace);

// The run on `threads` threads (block_ring.cpp), once block_conversion.cpp
// picked how many.
bool ConvertBlocksOnThreads(const BlockJob& job, int threads, BlockOutcome* outcome);

// The one conversion of a slot (block_ring.cpp), by its worker or by the
// writer. Returns whether it converted.
bool ConvertSlot(BlockRing& ring, Slot& slot, PieceWorkspace& workspace, bool byWriter);

#endif
