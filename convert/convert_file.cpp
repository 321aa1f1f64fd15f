// ConvertFile and its kin: the reader and the active kernel's passes over the
// source, each line converted where it stands in the source buffer when it
// can, else as a chunk, and written with CR LF behind it; the streams, files
// and memory they read and write.
#include <cstring>

#include "block_cuts.h"
#include "chunk_reader.h"
#include "conversion.h"
#include "kernel_registry.h"
#include "slateload.h"

// The engine's modes are the public header's: the one place that ties them.
static_assert(MODE_SJIS_TO_JIS == SLATELOAD_MODE_SJIS_TO_JIS && MODE_JIS_TO_SJIS == SLATELOAD_MODE_JIS_TO_SJIS &&
                  MODE_COUNT == 2,
              "the engine's modes are those of include/slateload.h, numbered 1 to MODE_COUNT");

// The modes of the registry, 1 to MODE_COUNT; any other converts nothing.
bool IsConvertingMode(int32_t mode) { return mode >= 1 && mode <= MODE_COUNT; }

namespace {

void ResetState(ConversionState& state) {
    EmptyCarry(state);
    state.cutFlag = 0;
    state.afterCr = 0;
    state.kanaShift = 0;
    state.kanjiShift = 0;
    state.markEnded = false;
    state.stepLines = 0;
    state.stepBackOff = 0;
    state.replacedCount = 0;
}

bool Write(ByteSink& sink, int32_t length) {
    if (length > 0 && !sink.failed && !sink.writer.write(sink.writer.context, sink.buffer, length)) sink.failed = true;
    return !sink.failed;
}

// Writes a whole buffer's worth and moves what is left behind it to the
// front: whole buffers go from this buffer to the file in one write, without stdio's copy.
bool FlushBuffer(ByteSink& sink) {
    const bool written = Write(sink, STREAM_BUFFER_SIZE);
    sink.length -= STREAM_BUFFER_SIZE;
    std::memmove(sink.buffer, sink.buffer + STREAM_BUFFER_SIZE, static_cast<size_t>(sink.length));
    return written;
}

bool Flush(ByteSink& sink) {
    const bool written = Write(sink, sink.length);
    sink.length = 0;
    return written;
}

// Converts from the state as it stands at a line start: the shift flags as
// they are, nothing carried.
int32_t ConvertFromLineStart(ConversionState& state, int32_t mode, ByteReader reader, ByteWriter writer) {
    const ModePasses& passes = ActivePasses(mode);
    bool (*const convertLines)(ConversionState&) = passes.lines;
    int32_t (*const convertChunk)(ConversionState&, int32_t, unsigned char*) = passes.chunk;
    state.source.reader = reader;
    state.source.position = state.source.end = 0;
    state.source.exhausted = state.source.failed = false;
    state.target.writer = writer;
    state.target.length = 0;
    state.target.failed = false;

    for (;;) {
        if (state.cutFlag == 0) {
            if (!StartLine(state, state.source)) break;
            const bool chunkNext = convertLines(state);
            if (state.target.length >= STREAM_BUFFER_SIZE && !FlushBuffer(state.target)) break;
            if (!chunkNext) continue;
        }
        const int32_t length = ReadChunk(state, state.work, CHUNK_LIMIT, state.source);
        if (length == NO_CHUNK) break;
        // Records go straight into the sink's buffer, which always has room for one more.
        unsigned char* const record = state.target.buffer + state.target.length;
        const int32_t converted = convertChunk(state, length, record);
        record[converted] = CR;
        record[converted + 1] = LF;
        state.target.length += converted + 2;
        if (state.target.length >= STREAM_BUFFER_SIZE && !FlushBuffer(state.target)) break;
    }
    // A failed write, or a source that ended in a read error, is a failed
    // conversion: the target would hold less than the source.
    const bool written = Flush(state.target);
    return written && !state.source.failed ? 0 : 1;
}

}  // namespace

int32_t ConvertWith(ConversionState& state, int32_t mode, ByteReader reader, ByteWriter writer) {
    if (!IsConvertingMode(mode)) return 1;
    ResetState(state);
    return ConvertFromLineStart(state, mode, reader, writer);
}

namespace {

int32_t ReadStream(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    FILE* const stream = static_cast<FILE*>(context);
    const size_t count = fread(buffer, 1, static_cast<size_t>(capacity), stream);
    if (count < static_cast<size_t>(capacity) && ferror(stream) != 0) *failed = true;
    return static_cast<int32_t>(count);
}

bool WriteStream(void* context, const unsigned char* bytes, int32_t count) {
    const size_t length = static_cast<size_t>(count);
    return fwrite(bytes, 1, length, static_cast<FILE*>(context)) == length;
}

struct MemorySource {
    const unsigned char* text;
    size_t left;
};

int32_t ReadMemory(void* context, unsigned char* buffer, int32_t capacity, bool*) {
    MemorySource& memory = *static_cast<MemorySource*>(context);
    const size_t count = memory.left < static_cast<size_t>(capacity) ? memory.left : static_cast<size_t>(capacity);
    if (count > 0) std::memcpy(buffer, memory.text, count);
    memory.text += count;
    memory.left -= count;
    return static_cast<int32_t>(count);
}

}  // namespace

int32_t ConvertStream(ConversionState& state, int32_t mode, FILE* source, FILE* target) {
    if (source == nullptr || target == nullptr) return 1;
    const int32_t result = ConvertWith(state, mode, ByteReader{ReadStream, source}, ByteWriter{WriteStream, target});
    return result == 0 && fflush(target) == 0 ? 0 : 1;
}

int32_t ConvertBuffer(ConversionState& state, int32_t mode, const unsigned char* text, size_t length,
                      ByteWriter writer) {
    if (text == nullptr && length > 0) return 1;
    MemorySource memory{text, length};
    return ConvertWith(state, mode, ByteReader{ReadMemory, &memory}, writer);
}

namespace {

// A reader that notes the last byte it gave: a piece's end state says
// whether it ended behind a CR.
struct NotingReader {
    ByteReader reader;
    int lastByte;  // -1 until a byte came
};

int32_t ReadNoting(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    NotingReader& noting = *static_cast<NotingReader*>(context);
    const int32_t count = noting.reader.read(noting.reader.context, buffer, capacity, failed);
    if (count > 0) noting.lastByte = buffer[count - 1];
    return count;
}

}  // namespace

int32_t ConvertPieceFrom(ConversionState& state, int32_t mode, const ShiftState& start, ByteReader reader,
                         ByteWriter writer, ShiftState* end) {
    *end = start;
    if (!IsConvertingMode(mode)) return 1;
    ResetState(state);
    state.kanjiShift = start.kanjiShift;
    state.kanaShift = start.kanaShift;
    state.afterCr = start.afterCr ? 1 : 0;
    NotingReader noting{reader, -1};
    const int32_t result = ConvertFromLineStart(state, mode, ByteReader{ReadNoting, &noting}, writer);
    *end = {state.kanjiShift, state.kanaShift, noting.lastByte < 0 ? start.afterCr : noting.lastByte == CR};
    return result;
}

int32_t ConvertPiece(ConversionState& state, int32_t mode, const ShiftState& start, const unsigned char* text,
                     size_t length, ByteWriter writer, ShiftState* end) {
    *end = start;
    if (text == nullptr && length > 0) return 1;
    MemorySource memory{text, length};
    return ConvertPieceFrom(state, mode, start, ByteReader{ReadMemory, &memory}, writer, end);
}

int32_t ConvertFile(ConversionState& state, int32_t mode, const char* sourcePath, const char* targetPath) {
    if (!IsConvertingMode(mode)) return 1;
    if (sourcePath == nullptr || targetPath == nullptr) return 1;
    FILE* const source = fopen(sourcePath, "rb");
    if (source == nullptr) return 1;
    FILE* const target = fopen(targetPath, "wb");
    if (target == nullptr) {
        fclose(source);
        return 1;
    }
    // The engine reads and writes whole buffers of its own: stdio's
    // buffers would only add a copy, and split each buffer in two writes.
    setvbuf(source, nullptr, _IONBF, 0);
    setvbuf(target, nullptr, _IONBF, 0);
    int32_t result = ConvertStream(state, mode, source, target);
    fclose(source);
    if (fclose(target) != 0) result = 1;
    return result;
}
