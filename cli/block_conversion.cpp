// The blocks of a conversion: cutting the source behind line ends, guessing a
// block's start state, converting a block, writing the blocks in order; and
// the one-stream conversion over them.
#include "block_conversion.h"

#include <cerrno>
#include <cstring>

#include "../include/slateload.h"
#include "commands.h"

ByteBuffer::~ByteBuffer() { FreeBlockMemory(bytes, capacity); }

bool Reserve(ByteBuffer& buffer, size_t more) {
    if (buffer.capacity - buffer.length >= more) return true;
    size_t capacity = buffer.capacity == 0 ? more : buffer.capacity;
    while (capacity - buffer.length < more) capacity *= 2;
    unsigned char* const bytes = AllocateBlockMemory(&capacity);
    if (bytes == nullptr) return false;
    if (buffer.length > 0) std::memcpy(bytes, buffer.bytes, buffer.length);
    FreeBlockMemory(buffer.bytes, buffer.capacity);
    buffer.bytes = bytes;
    buffer.capacity = capacity;
    return true;
}

namespace {

constexpr unsigned char LINE_FEED = 0x0A;
constexpr unsigned char SHIFT_OUT = 0x0E;
constexpr unsigned char SHIFT_IN = 0x0F;
constexpr unsigned char ESCAPE = 0x1B;

// The shift state that the last shift code or escape sequence in the bytes
// selects, the high bits dropped as the JIS pass drops them. Only a guess:
// which role a byte plays depends on what comes before it, and a cut chunk
// moves things. The block after is checked against the truth anyway.
bool LastShift(const unsigned char* bytes, size_t length, Shifts* shifts) {
    for (size_t i = length; i-- > 0;) {
        const unsigned char b = bytes[i] & 0x7F;
        if (b == SHIFT_OUT || b == SHIFT_IN) {
            *shifts = {0, static_cast<unsigned char>(b == SHIFT_OUT ? 0x80 : 0)};
            return true;
        }
        if (b != ESCAPE || i + 2 >= length) continue;
        const unsigned char set = bytes[i + 1] & 0x7F;
        const unsigned char selector = bytes[i + 2] & 0x7F;
        if (set == '$' && (selector == '@' || selector == 'B')) {
            *shifts = {0x80, 0};
            return true;
        }
        if (set == '(' && (selector == 'B' || selector == 'H' || selector == 'J' || selector == 'I')) {
            *shifts = {0, static_cast<unsigned char>(selector == 'I' ? 0x80 : 0)};
            return true;
        }
    }
    return false;
}

bool ReadMore(BlockReader& reader, ByteBuffer& buffer) {
    if (!Reserve(buffer, BLOCK_SIZE)) {
        reader.failed = true;
        reader.error = ENOMEM;
        return false;
    }
    const long got = ReadSome(reader.source, buffer.bytes + buffer.length, BLOCK_SIZE, reader.stop, &reader.error);
    if (got < 0) {
        // Asked to stop (the conversion ended elsewhere) is no failure of ours.
        if (*reader.stop) reader.ended = true;
        else reader.failed = true;
        return false;
    }
    if (got == 0) reader.ended = true;
    buffer.length += static_cast<size_t>(got);
    return true;
}

}  // namespace

bool ReadBlock(BlockReader& reader, Block& block) {
    ByteBuffer& input = block.input;
    input.length = 0;
    if (reader.pending.length > 0) {
        if (!Reserve(input, reader.pending.length)) {
            reader.failed = true;
            reader.error = ENOMEM;
            return false;
        }
        std::memcpy(input.bytes, reader.pending.bytes, reader.pending.length);
        input.length = reader.pending.length;
        reader.pending.length = 0;
    }
    // The block ends behind the first LF from its BLOCK_SIZE-th byte on.
    size_t searched = BLOCK_SIZE - 1;
    size_t cut = 0;
    for (;;) {
        if (input.length > searched) {
            const void* const lineEnd = std::memchr(input.bytes + searched, LINE_FEED, input.length - searched);
            if (lineEnd != nullptr) {
                cut = static_cast<size_t>(static_cast<const unsigned char*>(lineEnd) - input.bytes) + 1;
                break;
            }
            searched = input.length;
        }
        if (reader.ended) {
            cut = input.length;
            break;
        }
        if (!ReadMore(reader, input)) return false;
    }
    if (cut == 0) return false;
    if (cut < input.length) {
        if (!Reserve(reader.pending, input.length - cut)) {
            reader.failed = true;
            reader.error = ENOMEM;
            return false;
        }
        std::memcpy(reader.pending.bytes, input.bytes + cut, input.length - cut);
        reader.pending.length = input.length - cut;
        input.length = cut;
    }
    block.sequence = reader.nextSequence++;
    block.start = reader.nextStart;
    // Mode 1 starts every line in ASCII; JIS leaves what its last code selected.
    if (reader.mode == SLATELOAD_MODE_JIS_TO_SJIS) LastShift(input.bytes, input.length, &reader.nextStart);
    return true;
}

namespace {

bool AppendOutput(void* context, const unsigned char* bytes, int32_t count) {
    ByteBuffer& output = *static_cast<ByteBuffer*>(context);
    const size_t length = static_cast<size_t>(count);
    if (!Reserve(output, length)) return false;
    std::memcpy(output.bytes + output.length, bytes, length);
    output.length += length;
    return true;
}

// The records ConvertPiece starts from: only their shift state is read.
struct StartRecords {
    ConversionState records[4];
    StartRecords() {
        for (int i = 0; i < 4; ++i) {
            records[i].kanjiShift = static_cast<unsigned char>((i & 1) != 0 ? 0x80 : 0);
            records[i].kanaShift = static_cast<unsigned char>((i & 2) != 0 ? 0x80 : 0);
        }
    }
};

const ConversionState& StartRecord(Shifts shifts) {
    static const StartRecords starts;
    return starts.records[(shifts.kanji != 0 ? 1 : 0) | (shifts.kana != 0 ? 2 : 0)];
}

}  // namespace

std::unique_ptr<ConversionState> NewConversionState() {
    // Not value-initialised: the engine sets what it reads, and pages it
    // never touches cost no memory.
    return std::unique_ptr<ConversionState>(new ConversionState);
}

void ConvertBlock(ConversionState& state, int32_t mode, Block& block, Shifts start) {
    block.output.length = 0;
    // JIS grows Shift_JIS by about a sixth; reserving that spares most
    // regrowth (and should it fail, the first write says so).
    Reserve(block.output, block.input.length + block.input.length / 4 + 64);
    block.start = start;
    block.converted = ConvertPiece(state, mode, StartRecord(start), block.input.bytes, block.input.length,
                                   ByteWriter{AppendOutput, &block.output}) == 0;
    block.end = {state.kanjiShift, state.kanaShift};
    block.markEnded = state.markEnded;
    block.replacedCount = state.replacedCount;
}

bool WriteBlock(BlockWriter& writer, Block& block) {
    if (block.start != writer.actual) ConvertBlock(*writer.state, writer.mode, block, writer.actual);
    if (!block.converted) {
        writer.failed = true;
        writer.error = ENOMEM;
        return false;
    }
    if (!WriteAll(writer.target, block.output.bytes, block.output.length, &writer.error)) {
        writer.failed = true;
        return false;
    }
    writer.actual = block.end;
    writer.replacedCount += block.replacedCount;
    writer.ended = block.markEnded;
    return !writer.ended;
}

namespace {

// One thread converts as one stream, through the engine's own reader and
// writer, with reads and writes of BLOCK_SIZE: blocks handed over whole
// would leave the cache before the kernel copied them.
struct BufferedFile {
    int file;
    ByteBuffer buffer;
    size_t position = 0;
    bool ended = false;
    bool failed = false;
    int error = 0;
    std::atomic<uint64_t>* progressBytes = nullptr;  // a source's: its buffer counted once converted
};

void CountConverted(BufferedFile& source) {
    if (source.progressBytes != nullptr) source.progressBytes->fetch_add(source.buffer.length);
}

int32_t ReadBuffered(void* context, unsigned char* bytes, int32_t capacity, bool* failed) {
    static const std::atomic<bool> neverStop{false};
    BufferedFile& source = *static_cast<BufferedFile*>(context);
    size_t copied = 0;
    const size_t wanted = static_cast<size_t>(capacity);
    while (copied < wanted) {
        if (source.position == source.buffer.length) {
            if (source.ended) break;
            CountConverted(source);
            source.position = source.buffer.length = 0;
            const long got = ReadSome(source.file, source.buffer.bytes, BLOCK_SIZE, &neverStop, &source.error);
            if (got <= 0) {
                source.ended = true;
                source.failed = got < 0;
                *failed = source.failed;
                break;
            }
            source.buffer.length = static_cast<size_t>(got);
        }
        size_t count = source.buffer.length - source.position;
        if (count > wanted - copied) count = wanted - copied;
        std::memcpy(bytes + copied, source.buffer.bytes + source.position, count);
        source.position += count;
        copied += count;
    }
    return static_cast<int32_t>(copied);
}

bool FlushBuffered(BufferedFile& target) {
    if (target.failed) return false;
    if (!WriteAll(target.file, target.buffer.bytes, target.buffer.length, &target.error)) target.failed = true;
    target.buffer.length = 0;
    return !target.failed;
}

bool WriteBuffered(void* context, const unsigned char* bytes, int32_t count) {
    BufferedFile& target = *static_cast<BufferedFile*>(context);
    const size_t length = static_cast<size_t>(count);
    if (target.buffer.length + length > target.buffer.capacity && !FlushBuffered(target)) return false;
    if (length > target.buffer.capacity) {
        if (!WriteAll(target.file, bytes, length, &target.error)) target.failed = true;
        return !target.failed;
    }
    std::memcpy(target.buffer.bytes + target.buffer.length, bytes, length);
    target.buffer.length += length;
    return target.buffer.length < BLOCK_SIZE || FlushBuffered(target);
}

bool ConvertAsOneStream(const BlockJob& job, BlockOutcome* outcome) {
    const std::unique_ptr<ConversionState> state = NewConversionState();
    BufferedFile source{};
    BufferedFile target{};
    source.file = job.source;
    source.progressBytes = job.progressBytes;
    target.file = job.target;
    if (!Reserve(source.buffer, BLOCK_SIZE) || !Reserve(target.buffer, 2 * BLOCK_SIZE)) {
        outcome->readFailed = true;
        outcome->error = ENOMEM;
        return false;
    }
    const bool converted =
        ConvertWith(*state, job.mode, ByteReader{ReadBuffered, &source}, ByteWriter{WriteBuffered, &target}) == 0;
    const bool written = FlushBuffered(target);
    if (written) CountConverted(source);
    outcome->writeFailed = !written;
    outcome->readFailed = written && (source.failed || !converted);
    outcome->error = !written ? target.error : source.failed ? source.error : ENOMEM;
    outcome->replacedCount = state->replacedCount;
    return converted && written;
}

}  // namespace

bool ConvertBlocks(const BlockJob& job, BlockOutcome* outcome) {
    *outcome = BlockOutcome{};
    return job.threads <= 1 ? ConvertAsOneStream(job, outcome) : ConvertBlocksInParallel(job, outcome);
}

int ThreadsFor(int wanted, long long size) {
    int threads = wanted;
    if (threads <= 0) {
        threads = ProcessorCount();
        if (threads > DEFAULT_THREADS) threads = DEFAULT_THREADS;
    }
    // A file of few blocks keeps few threads busy.
    if (size >= 0) {
        const long long blocks = size / static_cast<long long>(BLOCK_SIZE) + 1;
        if (blocks < threads) threads = static_cast<int>(blocks);
    }
    return threads < 1 ? 1 : threads;
}
