// The NEON kernel: the passes over 16-byte Advanced SIMD vectors, on AArch64,
// where every CPU has them.
#include "kernel_table.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "vector_neon.h"
SLATELOAD_DEFINE_KERNEL(neon, NeonVector)
#else
SLATELOAD_KERNEL_LEFT_OUT(neon)
#endif
