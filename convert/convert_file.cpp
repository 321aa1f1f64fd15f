// ConvertFile and its kin: the reader and the active kernel's passes over the
// source, each line converted where it stands in the source buffer when it
// can, else as a chunk, and written with CR LF behind it; the streams, files
// and memory they read and write.
#include <cstring>

#include "block_cuts.h"
#include "chunk_reader.h"
#include "conversion.h"
#include "kernel_registry.h"
#include "mode_conversions.h"

// The modes that have a conversion; any other converts nothing.
bool IsConvertingMode(int32_t mode) { return ConversionOfMode(mode) != nullptr; }

namespace {

void ResetState(ConversionState& state) {
    EmptyCarry(state);
    state.cutFlag = 0;
    state.afterCr = 0;
    state.kanaShift = 0;
    state.kanjiShift = 0;
    state.markEnded = false;
    state.lineOpen = false;
    state.lineDropped = false;
    state.stepLines = 0;
    state.stepBackOff = 0;
    state.replacedCount = 0;
}

bool Write(ByteSink& sink, int32_t length) {
    if (length > 0 && !sink.failed && !sink.writer.write(sink.writer.context, sink.buffer, length)) sink.failed = true;
    return !sink.failed;
}

// Where the next records go: memory the writer lends, when it holds a whole
// target buffer, else the sink's own.
void TakeSinkBuffer(ByteSink& sink) {
    sink.buffer = sink.own;
    if (sink.writer.lend == nullptr) return;
    size_t room = 0;
    unsigned char* const lent = sink.writer.lend(sink.writer.context, &room);
    if (lent != nullptr && room >= static_cast<size_t>(SINK_CAPACITY)) sink.buffer = lent;
}

// Writes a whole buffer's worth: from the sink's own buffer, whole buffers go
// to the file in one write, without stdio's copy, and what is left moves to
// the front; from lent memory, everything goes, as it stands where the
// writer keeps it, and the writer lends the memory behind it.
bool FlushBuffer(ByteSink& sink) {
    if (sink.buffer != sink.own) {
        const bool written = Write(sink, sink.length);
        sink.length = 0;
        TakeSinkBuffer(sink);
        return written;
    }
    const bool written = Write(sink, STREAM_BUFFER_SIZE);
    sink.length -= STREAM_BUFFER_SIZE;
    std::memmove(sink.buffer, sink.buffer + STREAM_BUFFER_SIZE, static_cast<size_t>(sink.length));
    if (sink.writer.lend != nullptr && sink.length == 0) TakeSinkBuffer(sink);
    return written;
}

bool Flush(ByteSink& sink) {
    const bool written = Write(sink, sink.length);
    sink.length = 0;
    return written;
}

// Where a conversion's bytes come from: a reader, or a text in memory, read
// where it stands.
struct Origin {
    ByteReader reader;
    const unsigned char* text;  // with `length` bytes, when `reader` is none
    size_t length;
    // Bytes read ahead of the others: a line's open chunk, handed on from the piece before.
    const unsigned char* lead = nullptr;
    size_t leadLength = 0;
};

// Converts from the state as it stands at a line start: the shift flags as
// they are, nothing carried; or inside a line (cutFlag set), the line's
// bytes so far leading the source. Where `handedOn` is not null, a line
// that the source's end cuts off is not converted: its chunk stays in
// state.work, and *handedOn says how long it is (-1: no line was open).
int32_t ConvertFromLineStart(ConversionState& state, int32_t mode, const Origin& origin, ByteWriter writer,
                             int32_t* handedOn = nullptr) {
    const ModePasses& passes = ActivePasses(mode);
    bool (*const convertLines)(ConversionState&) = passes.lines;
    int32_t (*const convertChunk)(ConversionState&, int32_t, unsigned char*) = passes.chunk;
    ByteSource& source = state.source;
    source.reader = origin.reader;
    source.memory = origin.text;
    source.memoryLeft = origin.length;
    source.text = source.buffer;
    source.position = source.end = 0;
    source.exhausted = source.failed = false;
    if (origin.leadLength > 0) {
        std::memcpy(source.buffer, origin.lead, origin.leadLength);
        source.end = static_cast<int32_t>(origin.leadLength);
        source.buffer[origin.leadLength] = 0;
    }
    if (handedOn != nullptr) *handedOn = -1;
    state.target.writer = writer;
    state.target.length = 0;
    state.target.failed = false;
    TakeSinkBuffer(state.target);

    if (state.lineDropped) DropLineRest(state, source);
    for (;;) {
        if (state.cutFlag == 0) {
            if (!StartLine(state, source)) break;
            const bool chunkNext = convertLines(state);
            if (state.target.length >= STREAM_BUFFER_SIZE && !FlushBuffer(state.target)) break;
            if (!chunkNext) continue;
        }
        const int32_t length = ReadChunk(state, state.work, CHUNK_LIMIT, source);
        if (handedOn != nullptr && state.lineOpen) {
            *handedOn = length == NO_CHUNK ? 0 : length;
            break;
        }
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
    return written && !source.failed ? 0 : 1;
}

}  // namespace

int32_t ConvertWith(ConversionState& state, int32_t mode, ByteReader reader, ByteWriter writer) {
    if (!IsConvertingMode(mode)) return 1;
    if (reader.read == nullptr) return 1;
    ResetState(state);
    return ConvertFromLineStart(state, mode, Origin{reader, nullptr, 0}, writer);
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

}  // namespace

int32_t ConvertStream(ConversionState& state, int32_t mode, FILE* source, FILE* target) {
    if (source == nullptr || target == nullptr) return 1;
    const int32_t result = ConvertWith(state, mode, ByteReader{ReadStream, source}, ByteWriter{WriteStream, target});
    return result == 0 && fflush(target) == 0 ? 0 : 1;
}

int32_t ConvertBuffer(ConversionState& state, int32_t mode, const unsigned char* text, size_t length,
                      ByteWriter writer) {
    if (!IsConvertingMode(mode)) return 1;
    if (text == nullptr && length > 0) return 1;
    ResetState(state);
    return ConvertFromLineStart(state, mode, Origin{ByteReader{nullptr, nullptr}, text, length}, writer);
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

namespace {

void StartPiece(ConversionState& state, const ShiftState& start) {
    ResetState(state);
    state.kanjiShift = start.kanjiShift;
    state.kanaShift = start.kanaShift;
    state.afterCr = start.afterCr ? 1 : 0;
    // Inside a line, the next chunk goes on from the bytes it holds so far.
    state.cutFlag = start.inLine ? 1 : 0;
    state.lineDropped = start.lineDropped;
}

// The bytes a piece's open line leads with.
Origin WithLead(Origin origin, const ShiftState& start) {
    if (start.inLine) {
        origin.lead = start.pending;
        origin.leadLength = start.pendingLength;
    }
    return origin;
}

// The state behind a piece, given the last byte taken from it (-1 for none)
// and the length of the line's chunk it hands on (-1 for none).
void PieceEnd(const ConversionState& state, const ShiftState& start, int lastByte, int32_t handedOn, ShiftState* end) {
    end->kanjiShift = state.kanjiShift;
    end->kanaShift = state.kanaShift;
    end->afterCr = lastByte < 0 ? start.afterCr : lastByte == CR;
    end->inLine = handedOn >= 0;
    end->lineDropped = state.lineDropped;
    end->pendingLength = static_cast<uint16_t>(handedOn > 0 ? handedOn : 0);
    if (handedOn > 0) std::memcpy(end->pending, state.work, static_cast<size_t>(handedOn));
    if (end->inLine || end->lineDropped) end->afterCr = false;
}

}  // namespace

int32_t ConvertPieceFrom(ConversionState& state, int32_t mode, const ShiftState& start, ByteReader reader,
                         ByteWriter writer, ShiftState* end) {
    *end = start;
    if (!IsConvertingMode(mode) || reader.read == nullptr) return 1;
    StartPiece(state, start);
    NotingReader noting{reader, -1};
    int32_t handedOn = -1;
    const int32_t result = ConvertFromLineStart(
        state, mode, WithLead(Origin{ByteReader{ReadNoting, &noting}, nullptr, 0}, start), writer, &handedOn);
    PieceEnd(state, start, noting.lastByte, handedOn, end);
    return result;
}

int32_t ConvertPiece(ConversionState& state, int32_t mode, const ShiftState& start, const unsigned char* text,
                     size_t length, ByteWriter writer, ShiftState* end) {
    *end = start;
    if (!IsConvertingMode(mode)) return 1;
    if (text == nullptr && length > 0) return 1;
    StartPiece(state, start);
    int32_t handedOn = -1;
    const int32_t result = ConvertFromLineStart(
        state, mode, WithLead(Origin{ByteReader{nullptr, nullptr}, text, length}, start), writer, &handedOn);
    const size_t taken = length - state.source.memoryLeft;
    PieceEnd(state, start, taken > 0 ? text[taken - 1] : -1, handedOn, end);
    return result;
}

int32_t FinishPieces(ConversionState& state, int32_t mode, const ShiftState& last, ByteWriter writer) {
    if (!IsConvertingMode(mode)) return 1;
    if (!last.inLine) return 0;
    StartPiece(state, last);
    return ConvertFromLineStart(state, mode, WithLead(Origin{ByteReader{nullptr, nullptr}, nullptr, 0}, last), writer);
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
