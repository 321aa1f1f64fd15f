// The engine's own speed: converts a file held in memory with each kernel
// this CPU runs, the output going to a writer that only counts it, so no
// file system or stdio is timed.
//
//   engine_throughput [--line-ends=lf|crlf|cr] MODE FILE ROUNDS [KERNEL]
//
// MODE is 1 (to JIS) or 2 (to Shift_JIS). --line-ends first rewrites every
// line end of the text in memory (CR LF, a lone CR or a lone LF) as the one
// named, so that one corpus is timed with each kind; the text is timed as
// it is without it. KERNEL, or else the environment variable
// SLATELOAD_KERNEL, names the one kernel to time; without either, every
// kernel of the registry this CPU runs is timed. Prints one line per kernel:
// its name, the input bytes, the output bytes and the seconds of each round.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "conversion.h"
#include "kernel_registry.h"

namespace {

// The conversion's record: too large for the stack.
ConversionState conversion;

struct Counter {
    unsigned long long bytes = 0;
};

bool Count(void* context, const unsigned char*, int32_t count) {
    static_cast<Counter*>(context)->bytes += static_cast<unsigned long long>(count);
    return true;
}

// The text with every line end (CR LF, CR or LF) written as `lineEnd`.
std::vector<unsigned char> WithLineEnds(const std::vector<unsigned char>& text,
                                        const std::vector<unsigned char>& lineEnd) {
    std::vector<unsigned char> out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            out.push_back(text[i]);
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.insert(out.end(), lineEnd.begin(), lineEnd.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* lineEnds = nullptr;
    if (argc > 1 && std::strncmp(argv[1], "--line-ends=", 12) == 0) {
        lineEnds = argv[1] + 12;
        --argc;
        ++argv;
    }
    const bool knownLineEnds = lineEnds == nullptr || std::strcmp(lineEnds, "lf") == 0 ||
                               std::strcmp(lineEnds, "crlf") == 0 || std::strcmp(lineEnds, "cr") == 0;
    if ((argc != 4 && argc != 5) || !knownLineEnds) {
        std::fprintf(stderr, "usage: engine_throughput [--line-ends=lf|crlf|cr] MODE FILE ROUNDS [KERNEL]\n");
        return 2;
    }
    const int mode = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[3]);
    std::ifstream file(argv[2], std::ios::binary);
    std::vector<unsigned char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "engine_throughput: cannot read %s\n", argv[2]);
        return 1;
    }
    if (lineEnds != nullptr) {
        const bool cr = lineEnds[0] == 'c', lf = std::strchr(lineEnds, 'l') != nullptr;
        std::vector<unsigned char> lineEnd;
        if (cr) lineEnd.push_back('\r');
        if (lf) lineEnd.push_back('\n');
        text = WithLineEnds(text, lineEnd);
    }
    const char* const only = argc == 5 ? argv[4] : std::getenv("SLATELOAD_KERNEL");
    if (only != nullptr && *only != '\0' && KernelByName(only) == nullptr) {
        std::fprintf(stderr, "engine_throughput: no kernel named %s; the kernels:", only);
        for (const Kernel& kernel : KERNELS) std::fprintf(stderr, " %s", kernel.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    for (const Kernel& kernel : KERNELS) {
        if (only != nullptr && *only != '\0' && std::strcmp(only, kernel.name) != 0) continue;
        if (!UseKernel(kernel)) continue;
        std::printf("%s %zu", kernel.name, text.size());
        Counter counter;
        ConvertBuffer(conversion, mode, text.data(), text.size(), ByteWriter{Count, &counter});  // warm-up
        std::printf(" %llu", counter.bytes);
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const int32_t result =
                ConvertBuffer(conversion, mode, text.data(), text.size(), ByteWriter{Count, &counter});
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            if (result != 0) {
                std::fprintf(stderr, "engine_throughput: the conversion failed\n");
                return 1;
            }
            std::printf(" %.6f", seconds.count());
        }
        std::printf("\n");
    }
    return 0;
}
