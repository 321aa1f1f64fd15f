// The engine of encodings alone, in memory: FILE converted ROUNDS times from
// one encoding into another under each kernel of the registry (or the one
// named by KERNEL or SLATELOAD_KERNEL), after a round to warm up. One line
// per kernel on standard output: the best round's MB/s of input, and the
// median and the slowest, for the spread.
//
//   encoding_throughput FROM TO FILE ROUNDS [KERNEL]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoding_conversion.h"
#include "kernel_registry.h"

using namespace encodings;

namespace {

// One conversion of the whole input, in pieces as the program reads them;
// false where it stopped at a bad place.
bool ConvertOnce(EncodingId from, EncodingId to, const std::vector<unsigned char>& input,
                 std::vector<unsigned char>& output, size_t piece, uint64_t& produced, uint64_t& badOffset) {
    EncodingConversion conversion;
    StartEncodingConversion(&conversion, EncodingSettings{from, to, MappingId::WINDOWS, LineEnds::KEEP, false, false});
    size_t at = 0;
    produced = 0;
    for (;;) {
        const size_t length = input.size() - at < piece ? input.size() - at : piece;
        const bool final = at + length == input.size();
        const PieceResult result =
            ConvertEncodingPiece(&conversion, input.data() + at, length, final, output.data(), output.size());
        at += result.consumed;
        produced += result.produced;
        if (result.finished) return true;
        if (conversion.stopped) {
            badOffset = conversion.firstBad.offset;
            return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    EncodingId from, to;
    if ((argc != 5 && argc != 6) || !EncodingByName(argv[1], &from) || !EncodingByName(argv[2], &to)) {
        std::fprintf(stderr, "usage: %s FROM TO FILE ROUNDS [KERNEL] (encodings: %s)\n", argv[0], EncodingNames());
        return 2;
    }
    std::ifstream file(argv[3], std::ios::binary);
    const std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int rounds = std::max(1, std::atoi(argv[4]));
    const char* const only = argc == 6 ? argv[5] : std::getenv("SLATELOAD_KERNEL");
    if (only != nullptr && *only != '\0' && KernelByName(only) == nullptr) {
        std::fprintf(stderr, "encoding_throughput: no kernel named %s; the kernels:", only);
        for (const Kernel& kernel : KERNELS) std::fprintf(stderr, " %s", kernel.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const JoinTraits traits = TraitsOfJoin(from, to);
    constexpr size_t PIECE = 256 * 1024;
    std::vector<unsigned char> output(PIECE * traits.densestOutputPerInputByte + ENCODING_OUTPUT_RESERVE);
    for (const Kernel& kernel : KERNELS) {
        if (only != nullptr && *only != '\0' && std::strcmp(only, kernel.name) != 0) continue;
        if (!UseKernel(kernel)) continue;
        uint64_t produced = 0, badOffset = 0;
        if (!ConvertOnce(from, to, input, output, PIECE, produced, badOffset)) {
            std::fprintf(stderr, "stopped at byte %llu\n", static_cast<unsigned long long>(badOffset));
            return 1;
        }
        std::vector<double> rates;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            ConvertOnce(from, to, input, output, PIECE, produced, badOffset);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates.push_back(static_cast<double>(input.size()) / 1e6 / seconds);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("%s to %s, %s: %zu bytes in, %llu out, %d rounds: best %.0f MB/s, median %.0f, slowest %.0f\n",
                    EncodingName(from), EncodingName(to), kernel.name, input.size(),
                    static_cast<unsigned long long>(produced), rounds, rates.back(), rates[rates.size() / 2],
                    rates.front());
    }
    return 0;
}
