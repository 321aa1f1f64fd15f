// The registry: the kernels of kernel_list.h, and the choice among them,
// made once and kept in an atomic so that threads converting at once agree.
#include "kernel_registry.h"

#include <atomic>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

#define SLATELOAD_KERNEL(name, feature) const KernelTable* KernelTable_##name();
#include "kernel_list.h"
#undef SLATELOAD_KERNEL

const Kernel KERNELS[KERNEL_COUNT] = {
#define SLATELOAD_KERNEL(name, feature) {#name, CpuFeature::feature, &KernelTable_##name},
#include "kernel_list.h"
#undef SLATELOAD_KERNEL
};

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool HasLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}
#endif

// Whether the CPU (and for AVX2 the system, which must save the wide
// registers) runs the instructions a kernel is built with.
bool CpuHas(CpuFeature feature) {
    switch (feature) {
    case CpuFeature::NONE: return true;
    case CpuFeature::SSE2:
    case CpuFeature::SSSE3:
    case CpuFeature::AVX2:
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        __builtin_cpu_init();
        if (feature == CpuFeature::SSE2) return __builtin_cpu_supports("sse2") != 0;
        if (feature == CpuFeature::SSSE3) return __builtin_cpu_supports("ssse3") != 0;
        // The AVX2 kernel also counts and finds bits with POPCNT, TZCNT and
        // LZCNT, which every AVX2 CPU has; asked all the same (LZCNT of the
        // CPU itself: not every compiler's builtin knows its name).
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
               __builtin_cpu_supports("bmi") != 0 && HasLzcnt();
#else
        return false;
#endif
    case CpuFeature::NEON:
        // Advanced SIMD is part of every AArch64 CPU; the kernel is built only there.
#if defined(__aarch64__)
        return true;
#else
        return false;
#endif
    }
    return false;
}

std::atomic<const Kernel*> active{nullptr};

}  // namespace

bool KernelRuns(const Kernel& kernel) { return kernel.table() != nullptr && CpuHas(kernel.feature); }

const Kernel& BestKernel() {
    static const Kernel* const best = [] {
        for (const Kernel& kernel : KERNELS) {
            if (KernelRuns(kernel)) return &kernel;
        }
        return &KERNELS[KERNEL_COUNT - 1];  // the portable kernel, last, runs everywhere
    }();
    return *best;
}

const Kernel* KernelByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Kernel& kernel : KERNELS) {
        if (std::strcmp(kernel.name, name) == 0) return &kernel;
    }
    return nullptr;
}

bool UseKernel(const Kernel& kernel) {
    if (!KernelRuns(kernel)) return false;
    active.store(&kernel, std::memory_order_release);
    return true;
}

const Kernel& ActiveKernel() {
    const Kernel* kernel = active.load(std::memory_order_acquire);
    if (kernel != nullptr) return *kernel;
    const Kernel* expected = nullptr;
    active.compare_exchange_strong(expected, &BestKernel(), std::memory_order_acq_rel);
    return *active.load(std::memory_order_acquire);
}

const ModePasses& ActivePasses(int32_t mode) { return ActiveKernel().table()->modes[mode - 1]; }
