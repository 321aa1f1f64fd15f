// Converting a whole stream in blocks: the source is cut into blocks of
// whole lines, at least BLOCK_SIZE bytes each, that each convert on their own
// (ConvertPiece), on several threads, and the outputs are written in order.
// Every block boundary lies behind an LF, where the one-stream conversion
// starts a new record with nothing carried, so the bytes are those of one
// stream for any number of threads.
//
// JIS text carries its shift state from line to line: a block is converted
// from the state its predecessor's bytes seem to leave (the last shift code
// or escape sequence in them), and converted again, in order, when the
// predecessor in fact ended in another state.
#ifndef SLATELOAD_CLI_BLOCK_CONVERSION_H
#define SLATELOAD_CLI_BLOCK_CONVERSION_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../convert/conversion.h"

// Reads and writes move at least this much at a time, and a block holds at
// least this much of the source (a whole line longer than that, if need be).
constexpr size_t BLOCK_SIZE = size_t{1} << 20;
// The most threads the program uses, and the most it uses unasked: the
// writes into one file are serialised, and past four threads they bound the
// speed, so more would only hold more blocks in memory (about 6 MiB a thread).
constexpr int MOST_THREADS = 8;
constexpr int DEFAULT_THREADS = 4;

struct BlockJob {
    int32_t mode;
    int source;
    int target;
    int threads;  // 1: one stream, on the calling thread
    // Null, or where each block's source bytes are added once the block is
    // written (never per byte): the progress line reads it.
    std::atomic<uint64_t>* progressBytes;
};

struct BlockOutcome {
    bool readFailed;
    bool writeFailed;
    int error;               // an errno value, when one side failed
    uint64_t replacedCount;  // characters written as the geta mark, over all blocks
};

// Converts the job's source into its target; false when a read or a write
// failed (the outcome says which). No thread it started is left running.
bool ConvertBlocks(const BlockJob& job, BlockOutcome* outcome);

// The threads worth using for a source of `size` bytes (-1: unknown, a pipe)
// when `wanted` were asked for (0: as many as help).
int ThreadsFor(int wanted, long long size);

// Runs task(context, i) for every i below count, on `workers` threads at
// most; returns once all ran.
void RunConcurrently(int workers, int count, void (*task)(void* context, int index), void* context);

// The parts the one-stream and the threaded conversion share.

struct Shifts {
    unsigned char kanji;
    unsigned char kana;
};
inline bool operator!=(Shifts a, Shifts b) { return a.kanji != b.kanji || a.kana != b.kana; }

struct ByteBuffer {
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();
    unsigned char* bytes = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};
// Room for `more` bytes behind the length, keeping what is there; false
// when there is no memory for it.
bool Reserve(ByteBuffer& buffer, size_t more);

struct Block {
    uint64_t sequence = 0;
    ByteBuffer input;   // whole lines of the source; the last one may lack its line end
    ByteBuffer output;  // their conversion
    Shifts start{};     // the shift state it was converted from
    Shifts end{};       // the shift state it ends in
    bool markEnded = false;
    bool converted = false;  // false: the conversion could not be held (no memory)
    uint64_t replacedCount = 0;
};

struct BlockReader {
    int source;
    int32_t mode;
    ByteBuffer pending;  // read behind the last cut: the start of the next block
    Shifts nextStart{};  // the guessed start state of the next block
    uint64_t nextSequence = 0;
    bool ended = false;
    bool failed = false;
    int error = 0;
    const std::atomic<bool>* stop;
};
// Fills the block with the next whole lines of the source and the shift
// state to convert them from; false when none are left or a read failed.
bool ReadBlock(BlockReader& reader, Block& block);

// The engine's record for one thread: about 200 KB, kept off the stack.
std::unique_ptr<ConversionState> NewConversionState();
void ConvertBlock(ConversionState& state, int32_t mode, Block& block, Shifts start);

struct BlockWriter {
    int target;
    int32_t mode;
    ConversionState* state;  // for a block converted from a wrong guess
    Shifts actual{};         // where the blocks written so far left the shift state
    uint64_t replacedCount = 0;
    bool ended = false;  // the end-of-file mark ended the input
    bool failed = false;
    int error = 0;
};
// Writes the next block in order, converting it again first when its start
// state was guessed wrong; false once nothing more is to be written.
bool WriteBlock(BlockWriter& writer, Block& block);

// The threaded conversion, where the platform has threads.
bool ConvertBlocksInParallel(const BlockJob& job, BlockOutcome* outcome);

#endif
