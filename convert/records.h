// The engine's records: its limits, the stream records a conversion reads
// and writes through, and the state record the caller owns. Every part of
// the engine builds on these; the functions that convert are declared in
// conversion.h.
#ifndef SLATELOAD_CONVERT_RECORDS_H
#define SLATELOAD_CONVERT_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "slateload.h"

// The most bytes one chunk holds before conversion: a longer line is cut.
constexpr int CHUNK_LIMIT = 1024;

// The most bytes a kernel reads or writes in one go (a block of the common
// lines' classification): the passes read that far behind the NUL that ends
// their text and write that far behind the text they give, where what
// follows overwrites it.
constexpr int KERNEL_BLOCK_LIMIT = 64;
constexpr int PASS_OVERRUN = KERNEL_BLOCK_LIMIT + 8;

// The longest record a chunk of `bytes` bytes that ended at its line end
// converts to in mode 1, CR LF included. A byte grows the most when it
// switches the set: a half-width katakana after ASCII becomes ESC $ B and a
// two-byte code (5 bytes), an ASCII byte after it ESC ( B and itself (4); a
// two-byte character takes two bytes to grow by as much. So the densest chunk
// alternates katakana and ASCII, katakana first and last, and closes with
// ESC ( B. Mode 2 removes and rewrites bytes, and writes two (the geta
// mark) for a byte that is no text: at most twice the chunk.
constexpr int DensestRecord(int bytes) { return 5 * ((bytes + 1) / 2) + 4 * (bytes / 2) + 3 + 2; }

// A chunk that filled up is cut four bytes short of its end, so the densest
// record comes from the longest chunk that did not: CHUNK_LIMIT - 1 bytes.
constexpr int RECORD_CAPACITY = DensestRecord(CHUNK_LIMIT - 1);

// The chunk being converted: CHUNK_LIMIT bytes and its NUL. The passes write
// their output elsewhere, but the buffer keeps the size the chunk could grow
// to if converted in place, which also holds the kernels' reads behind the NUL.
constexpr int WORK_CAPACITY = RECORD_CAPACITY;

static_assert(DensestRecord(CHUNK_LIMIT - 3) <= RECORD_CAPACITY,
              "a cut chunk converts at most CHUNK_LIMIT - 3 bytes: those before the carried tail and one step more");
static_assert(2 * CHUNK_LIMIT <= RECORD_CAPACITY,
              "a mode 2 record, two bytes for each byte of its chunk at most, fits");
static_assert(WORK_CAPACITY >= RECORD_CAPACITY, "a chunk converted in place fits the work buffer");
static_assert(WORK_CAPACITY >= CHUNK_LIMIT + 1 + KERNEL_BLOCK_LIMIT, "the kernels' reads behind the NUL stay inside");

// Stream buffers: the source is read and the target written in pieces of
// this size, which keeps per-byte work free of stdio calls.
constexpr int STREAM_BUFFER_SIZE = 64 * 1024;
// Behind the source buffer: a NUL that stops the passes where a line runs off
// the buffer, and room for the kernels' reads past it: a block, the two bytes
// behind it, which finish its last escape sequence, and the half-block copy
// of a walk of its places that starts at its last byte. A window of the
// caller's memory keeps as many bytes of the text behind it.
constexpr int SOURCE_PADDING = KERNEL_BLOCK_LIMIT + KERNEL_BLOCK_LIMIT / 2 + 8;

// The modes' numbers are the public header's; mode_conversions.h describes each.
constexpr int32_t MODE_SJIS_TO_JIS = SLATELOAD_MODE_SJIS_TO_JIS;
constexpr int32_t MODE_JIS_TO_SJIS = SLATELOAD_MODE_JIS_TO_SJIS;

// Where a conversion's bytes come from and where they go, a buffer at a time,
// so that the same engine converts files, standard streams, memory and the
// DLL's own handles. read fills up to `capacity` bytes and returns how many;
// fewer than `capacity` means the source ends there (a failure is reported in
// *failed, and ends it too). write takes `count` bytes and returns false
// unless it took them all.
struct ByteReader {
    int32_t (*read)(void* context, unsigned char* buffer, int32_t capacity, bool* failed);
    void* context;
};
// A writer may lend the engine memory of its own to build the output in:
// lend returns where (and at *room how many bytes it may use), or nullptr.
// The engine uses it only when it holds a whole target buffer; write is then
// handed bytes that already stand where the writer keeps them, so it need not
// copy them. Without lend, the engine's own buffer holds the output.
struct ByteWriter {
    bool (*write)(void* context, const unsigned char* bytes, int32_t count);
    void* context;
    unsigned char* (*lend)(void* context, size_t* room) = nullptr;
};

// The most of the caller's memory one window of a text in memory takes: the
// passes read it where it stands, up to the last line end that lies that far
// in. Only a line longer than a window, and the text's last bytes, are
// copied into the source buffer.
constexpr int32_t MEMORY_WINDOW = 256 * 1024;
// How far back from a window's end a line end is looked for: a line longer
// than this is copied, as lines of a stream are.
constexpr int32_t WINDOW_LINE_REACH = 4096;

struct ByteSource {
    ByteReader reader;
    // A text in memory (when `reader` has no read) is read where it stands:
    // the bytes not taken yet.
    const unsigned char* memory;
    size_t memoryLeft;
    // The bytes taken and not yet converted, from `position` up to `end`:
    // in `buffer`, where a NUL stands at text[end], or a window of the
    // caller's memory, which ends behind a line end and has SOURCE_PADDING
    // bytes of the text behind it. Never written through.
    unsigned char* text;
    int32_t position;
    int32_t end;
    bool exhausted;  // end of stream, a read error, or the end-of-file mark: read no further
    bool failed;     // a read error, as opposed to a clean end
    unsigned char buffer[STREAM_BUFFER_SIZE + SOURCE_PADDING];
};

// The target's buffer: room for a full buffer plus one record, so a record
// is never split, and the passes' writes behind it.
constexpr int32_t SINK_CAPACITY = STREAM_BUFFER_SIZE + RECORD_CAPACITY + PASS_OVERRUN;

struct ByteSink {
    ByteWriter writer;
    int32_t length;
    bool failed;
    unsigned char* buffer;  // `own`, or SINK_CAPACITY bytes the writer lent
    unsigned char own[SINK_CAPACITY];
};

struct ConversionState {
    unsigned char kanjiShift;  // 0 or 0x80: the two-byte JIS X 0208 set is in effect
    unsigned char kanaShift;   // 0 or 0x80: the JIS X 0201 katakana set is in effect (JIS input)
    bool markEnded;            // the end-of-file mark ended the input: nothing behind it was converted
    uint64_t replacedCount;    // characters written as the geta mark, which JIS X 0208 has no code for
    int32_t afterCr;           // 1: the previous chunk ended at a CR, so a leading LF is its pair
    // The chunk last read filled up before a line end and holds no NUL (one
    // would end the line's text there): it holds that chunk's last byte.
    unsigned char cutFlag;
    unsigned char carry[10];  // the one to four bytes set aside from a cut chunk and their NUL; 5 are used
    // Where the source ran out: inside a line (the chunk last read holds the
    // line's bytes so far), or while the rest of a line ended by a NUL was dropped.
    bool lineOpen;
    bool lineDropped;

    unsigned char work[WORK_CAPACITY];  // the chunk being converted, NUL-terminated
    // How many lines the steps take before the common-line blocks are tried
    // again, and how long the last wait was: a hint for speed, which changes
    // no byte of the output.
    int32_t stepLines;
    int32_t stepBackOff;
    ByteSource source;
    ByteSink target;
};

#endif
