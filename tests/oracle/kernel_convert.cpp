// `slateload convert` with a kernel of the caller's choice, so that the
// oracle tests hold every kernel to the same answers.
//
//   kernel_convert KERNEL convert --to-jis|--to-sjis SOURCE TARGET
//   kernel_convert KERNEL --check          0 when this CPU runs KERNEL
//
// Exits 77 when this CPU does not run the kernel, 1 when the conversion
// fails, 2 on a bad command line.
#include <cstdio>
#include <cstring>

#include "conversion.h"
#include "kernel_registry.h"

namespace {
ConversionState conversion;  // too large for the stack
}

int main(int argc, char** argv) {
    constexpr int SKIPPED = 77;
    const bool check = argc == 3 && std::strcmp(argv[2], "--check") == 0;
    const bool convert = argc == 6 && std::strcmp(argv[2], "convert") == 0;
    if (!check && !convert) {
        std::fprintf(stderr, "usage: kernel_convert KERNEL convert --to-jis|--to-sjis SOURCE TARGET\n");
        return 2;
    }
    const Kernel* const kernel = KernelByName(argv[1]);
    if (kernel == nullptr) {
        std::fprintf(stderr, "kernel_convert: no kernel named %s\n", argv[1]);
        return 2;
    }
    if (!UseKernel(*kernel)) return SKIPPED;
    if (check) return 0;
    const int mode = std::strcmp(argv[3], "--to-jis") == 0 ? 1 : std::strcmp(argv[3], "--to-sjis") == 0 ? 2 : 0;
    if (mode == 0) return 2;
    return ConvertFile(conversion, mode, argv[4], argv[5]) == 0 ? 0 : 1;
}
