// Runs a fuzz target's checks over files and folders of inputs, for builds
// without libFuzzer: the seed corpus and its regression inputs become a test.
//
//   TARGET_replay KERNEL PATH...     KERNEL: a name of the engine's registry
//
// Exits 77 (skipped) when this CPU does not run the kernel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "conversion_checks.h"
#include "kernel_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Replay(const std::filesystem::path& path) {
    std::printf("%s\n", path.string().c_str());
    std::fflush(stdout);  // a failed check aborts: the last name printed is the input that failed
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int SKIPPED = 77;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KERNEL PATH...\n", argv[0]);
        return 2;
    }
    const Kernel* const kernel = KernelByName(argv[1]);
    if (kernel == nullptr) {
        std::fprintf(stderr, "no kernel named %s\n", argv[1]);
        return 2;
    }
    if (!UseKernel(*kernel)) {
        std::printf("the %s kernel does not run here\n", argv[1]);
        return SKIPPED;
    }
    checkEveryBlockBoundary = true;
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) Replay(file);
            count += files.size();
        } else {
            Replay(path);
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::printf("%zu inputs replayed with the %s kernel, every check held\n", count, argv[1]);
    return 0;
}
