// The registry of kernels: every mode's passes compiled over one instruction
// set each (portable words, SSE2, SSSE3, AVX2, ...), listed best first in
// kernel_list.h. The engine picks the best one this CPU runs at its first
// conversion and keeps it; tests and the benchmark can pick another by name.
#ifndef SLATELOAD_CONVERT_KERNEL_REGISTRY_H
#define SLATELOAD_CONVERT_KERNEL_REGISTRY_H

#include "records.h"

// What a kernel needs of the CPU beyond the baseline of the build's target.
enum class CpuFeature { NONE, SSE2, SSSE3, AVX2, NEON };

// The modes the kernels convert, each a step set (kernel_table.h lists them).
constexpr int MODE_COUNT = 2;

// One mode's passes in a kernel: the lines that lie whole in the source
// block, and one chunk the reader filled.
struct ModePasses {
    int32_t mode;
    bool (*lines)(ConversionState& state);
    int32_t (*chunk)(ConversionState& state, int32_t length, unsigned char* out);
};

struct KernelTable {
    int vectorBytes;               // the width of the kernel's vectors: the wider, the faster
    ModePasses modes[MODE_COUNT];  // by mode - 1
};

struct Kernel {
    const char* name;
    CpuFeature feature;
    const KernelTable* (*table)();  // nullptr when this build leaves the kernel out
};

constexpr int KERNEL_COUNT = 0
#define SLATELOAD_KERNEL(name, feature) +1
#include "kernel_list.h"
#undef SLATELOAD_KERNEL
    ;

// Every kernel, built or not, best first.
extern const Kernel KERNELS[KERNEL_COUNT];

// Whether the kernel is built in and this CPU runs it.
bool KernelRuns(const Kernel& kernel);
// The first kernel of the list that runs here (the portable one at the latest).
const Kernel& BestKernel();
// The kernel named `name`, or nullptr when there is none: the caller names
// the choices from KERNELS.
const Kernel* KernelByName(const char* name);
// Makes every later conversion use the kernel; false, changing nothing, when
// it cannot run here. Safe to call while other threads convert: each
// conversion keeps the kernel it started with.
bool UseKernel(const Kernel& kernel);
// The kernel conversions use now: BestKernel() until UseKernel chose another.
const Kernel& ActiveKernel();
// The passes of `mode` (1 or 2) in the active kernel.
const ModePasses& ActivePasses(int32_t mode);

#endif
