// The choice of kernel: the best one this CPU runs, once, at the first conversion.
#include "kernels.h"

extern const Kernel PORTABLE_KERNEL;
#ifdef SLATELOAD_KERNEL_SSE2
extern const Kernel SSE2_KERNEL;
#endif
#ifdef SLATELOAD_KERNEL_AVX2
extern const Kernel AVX2_KERNEL;
#endif

namespace {

const Kernel* BuiltKernel(KernelId id) {
    switch (id) {
    case KernelId::PORTABLE:
        return &PORTABLE_KERNEL;
    case KernelId::SSE2:
#ifdef SLATELOAD_KERNEL_SSE2
        return &SSE2_KERNEL;
#else
        return nullptr;
#endif
    case KernelId::AVX2:
#ifdef SLATELOAD_KERNEL_AVX2
        return &AVX2_KERNEL;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

// Whether the CPU (and for AVX2 the system, which must save the wide
// registers) runs the instructions a vector kernel is built with.
bool CpuRuns(KernelId id) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    switch (id) {
    case KernelId::PORTABLE:
        return true;
    case KernelId::SSE2:
        return __builtin_cpu_supports("sse2");
    case KernelId::AVX2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return id == KernelId::PORTABLE;
#endif
}

const Kernel* active = nullptr;
KernelId activeId = KernelId::PORTABLE;

}  // namespace

bool KernelRuns(KernelId id) { return BuiltKernel(id) != nullptr && CpuRuns(id); }

bool UseKernel(KernelId id) {
    if (!KernelRuns(id)) return false;
    active = BuiltKernel(id);
    activeId = id;
    return true;
}

const Kernel& ActiveKernel() {
    if (active == nullptr) {
        const KernelId best[] = {KernelId::AVX2, KernelId::SSE2, KernelId::PORTABLE};
        for (KernelId id : best) {
            if (UseKernel(id)) break;
        }
    }
    return *active;
}

KernelId ActiveKernelId() {
    ActiveKernel();
    return activeId;
}

const char* KernelName(KernelId id) {
    switch (id) {
    case KernelId::PORTABLE:
        return "portable";
    case KernelId::SSE2:
        return "sse2";
    case KernelId::AVX2:
        return "avx2";
    }
    return "unknown";
}
