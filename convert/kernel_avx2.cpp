// The AVX2 kernel: the passes over 32-byte vectors. Built where the compiler
// targets AVX2, and chosen at run time only where the CPU and the system support it.
#include "kernel_table.h"

#if defined(__AVX2__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "vector_avx2.h"
SLATELOAD_DEFINE_KERNEL(avx2, Avx2Vector)
#else
SLATELOAD_KERNEL_LEFT_OUT(avx2)
#endif
