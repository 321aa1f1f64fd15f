// The kernel a fuzzer runs: SLATELOAD_FUZZ_KERNEL (portable, sse2 or avx2)
// names it; without it the engine picks its own. scripts/run-fuzzers.sh runs
// every target once per kernel. A kernel this CPU cannot run stops the fuzzer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* const name = std::getenv("SLATELOAD_FUZZ_KERNEL");
    if (name == nullptr || *name == '\0') return 0;
    for (int id = 0; id < KERNEL_COUNT; ++id) {
        const auto kernel = static_cast<KernelId>(id);
        if (std::strcmp(name, KernelName(kernel)) != 0) continue;
        if (UseKernel(kernel)) {
            std::fprintf(stderr, "fuzzing the %s kernel\n", name);
            return 0;
        }
        std::fprintf(stderr, "the %s kernel does not run here\n", name);
        std::exit(77);
    }
    std::fprintf(stderr, "no kernel named %s\n", name);
    std::exit(2);
}
