// The engine of encodings on any bytes. The first byte picks the join, the
// mapping, the line ends and lossy or not; the second the piece size. The
// conversion in small pieces into the smallest output must give the bytes
// and the outcome of one piece, and UTF-8 that converts without a bad place
// into shift_jis or euc-jp must come back from there as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding_conversion.h"

using namespace encodings;

namespace {

struct Converted {
    std::vector<unsigned char> bytes;
    EncodingOutcome outcome;
};

Converted Convert(const EncodingSettings& settings, const unsigned char* data, size_t size, size_t pieceSize,
                  size_t capacity) {
    EncodingConversion conversion;
    StartEncodingConversion(&conversion, settings);
    std::vector<unsigned char> output(capacity);
    std::vector<unsigned char> held;
    Converted result;
    size_t next = 0;
    // Each call takes a byte or writes one, so the bytes bound the calls.
    for (size_t guard = 0; guard < 64 * (size + 16); ++guard) {
        const size_t take = pieceSize < size - next ? pieceSize : size - next;
        held.insert(held.end(), data + next, data + next + take);
        next += take;
        const bool final = next == size;
        const PieceResult piece =
            ConvertEncodingPiece(&conversion, held.data(), held.size(), final, output.data(), output.size());
        result.bytes.insert(result.bytes.end(), output.begin(), output.begin() + static_cast<long>(piece.produced));
        held.erase(held.begin(), held.begin() + static_cast<long>(piece.consumed));
        if (piece.finished || conversion.stopped) {
            result.outcome = OutcomeOf(conversion);
            return result;
        }
    }
    std::fprintf(stderr, "the conversion did not end\n");
    std::abort();
}

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned choice = data[0];
    const size_t pieceSize = data[1] % 7 + 1;
    data += 2;
    size -= 2;
    EncodingSettings settings{};
    settings.from = static_cast<EncodingId>(choice % ENCODING_COUNT);
    settings.to = static_cast<EncodingId>(choice / ENCODING_COUNT % ENCODING_COUNT);
    settings.mapping = (choice & 0x10) != 0 ? MappingId::JIS : MappingId::WINDOWS;
    settings.lineEnds = static_cast<LineEnds>((choice >> 5) % 3);
    settings.lossy = (choice & 0x80) != 0;
    settings.byteOrderMark = settings.lossy;

    const Converted whole = Convert(settings, data, size, size + 1, 1 << 16);
    const Converted cut = Convert(settings, data, size, pieceSize, ENCODING_OUTPUT_RESERVE + pieceSize % 3);
    Require(whole.bytes == cut.bytes, "pieces gave other bytes than the whole");
    Require(whole.outcome.stopped == cut.outcome.stopped && whole.outcome.replaced == cut.outcome.replaced &&
                whole.outcome.firstBad.offset == cut.outcome.firstBad.offset &&
                whole.outcome.firstBad.line == cut.outcome.firstBad.line &&
                whole.outcome.firstBad.column == cut.outcome.firstBad.column,
            "pieces gave another outcome than the whole");
    Require(!whole.outcome.hasBad || whole.outcome.firstBad.offset < size, "a bad place beyond the input");
    const unsigned densest = TraitsOfJoin(settings.from, settings.to).densestOutputPerInputByte;
    Require(whole.bytes.size() <= size * densest + ENCODING_OUTPUT_RESERVE, "more output than the traits allow");

    const bool markFirst = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
    if (settings.from == EncodingId::UTF_8 && !whole.outcome.hasBad && settings.lineEnds == LineEnds::KEEP &&
        !markFirst && !settings.lossy && (settings.to == EncodingId::SHIFT_JIS || settings.to == EncodingId::EUC_JP)) {
        EncodingSettings back = settings;
        back.from = settings.to;
        back.to = EncodingId::UTF_8;
        const Converted returned = Convert(back, whole.bytes.data(), whole.bytes.size(), 1 << 20, 1 << 16);
        Require(!returned.outcome.hasBad && returned.bytes == std::vector<unsigned char>(data, data + size),
                "UTF-8 did not come back as it was");
    }
    return 0;
}
