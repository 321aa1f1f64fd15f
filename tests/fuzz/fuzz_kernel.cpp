// The kernel a fuzzer runs: SLATELOAD_FUZZ_KERNEL names one of the engine's
// registry; without it the engine picks its own. scripts/run-fuzzers.sh runs
// every target once per kernel. A kernel this CPU cannot run stops the fuzzer.
#include <cstdio>
#include <cstdlib>

#include "kernel_registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* const name = std::getenv("SLATELOAD_FUZZ_KERNEL");
    if (name == nullptr || *name == '\0') return 0;
    const Kernel* const kernel = KernelByName(name);
    if (kernel == nullptr) {
        std::fprintf(stderr, "no kernel named %s; the kernels:", name);
        for (const Kernel& known : KERNELS) std::fprintf(stderr, " %s", known.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    if (!UseKernel(*kernel)) {
        std::fprintf(stderr, "the %s kernel does not run here\n", name);
        std::exit(77);
    }
    std::fprintf(stderr, "fuzzing the %s kernel\n", name);
    return 0;
}
