// Kernels: the passes compiled over one way of scanning the bytes each
// (portable words, SSE2, AVX2), a small table of entry points per kernel.
// The engine picks the best one this CPU runs at its first conversion and
// keeps it; tests and the benchmark can pick another.
#ifndef SLATELOAD_CONVERT_KERNELS_H
#define SLATELOAD_CONVERT_KERNELS_H

#include "conversion.h"

struct Kernel {
    const char* name;
    // By mode - 1: the lines that lie whole in the source block, and one chunk.
    bool (*lines[2])(ConversionState& state);
    int32_t (*chunk[2])(ConversionState& state, int32_t length, unsigned char* out);
};

enum class KernelId { PORTABLE, SSE2, AVX2 };
constexpr int KERNEL_COUNT = 3;

// The kernel every conversion uses from now on: chosen at the first call.
const Kernel& ActiveKernel();

// For tests and the benchmark. "portable", "sse2" or "avx2".
const char* KernelName(KernelId id);
// Whether the kernel is built in and this CPU runs it.
bool KernelRuns(KernelId id);
// Makes every later conversion use the kernel; false, changing nothing, when it cannot run here.
bool UseKernel(KernelId id);
KernelId ActiveKernelId();

#endif
