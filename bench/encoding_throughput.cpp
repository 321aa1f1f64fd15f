// The engine of encodings alone, in memory: FILE converted ROUNDS times from
// one encoding into another, the best round's MB/s of input on standard output.
//
//   encoding_throughput FROM TO FILE ROUNDS
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoding_conversion.h"

using namespace encodings;

int main(int argc, char** argv) {
    EncodingId from, to;
    if (argc != 5 || !EncodingByName(argv[1], &from) || !EncodingByName(argv[2], &to)) {
        std::fprintf(stderr, "usage: %s FROM TO FILE ROUNDS (encodings: %s)\n", argv[0], EncodingNames());
        return 2;
    }
    std::ifstream file(argv[3], std::ios::binary);
    const std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int rounds = std::atoi(argv[4]);
    const JoinTraits traits = TraitsOfJoin(from, to);
    constexpr size_t PIECE = 256 * 1024;
    std::vector<unsigned char> output(PIECE * traits.densestOutputPerInputByte + ENCODING_OUTPUT_RESERVE);
    double best = 0;
    uint64_t produced = 0;
    for (int round = 0; round < rounds; ++round) {
        EncodingConversion conversion;
        StartEncodingConversion(&conversion,
                                EncodingSettings{from, to, MappingId::WINDOWS, LineEnds::KEEP, false, false});
        const auto start = std::chrono::steady_clock::now();
        size_t at = 0;
        produced = 0;
        for (;;) {
            const size_t length = input.size() - at < PIECE ? input.size() - at : PIECE;
            const bool final = at + length == input.size();
            const PieceResult piece =
                ConvertEncodingPiece(&conversion, input.data() + at, length, final, output.data(), output.size());
            at += piece.consumed;
            produced += piece.produced;
            if (piece.finished || conversion.stopped) break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (conversion.stopped) {
            std::fprintf(stderr, "stopped at byte %llu\n", static_cast<unsigned long long>(conversion.firstBad.offset));
            return 1;
        }
        const double rate = static_cast<double>(input.size()) / 1e6 / seconds;
        if (rate > best) best = rate;
    }
    std::printf("%s to %s: %zu bytes in, %llu out, best of %d rounds %.0f MB/s\n", EncodingName(from), EncodingName(to),
                input.size(), static_cast<unsigned long long>(produced), rounds, best);
    return 0;
}
