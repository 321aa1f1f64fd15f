// The SSSE3 kernel: the SSE2 passes with the byte shuffle, over 16-byte
// vectors. Built where the compiler takes SSSE3, and chosen at run time only
// where the CPU has it.
#include "kernel_table.h"

#if defined(__SSSE3__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "vector_ssse3.h"
SLATELOAD_DEFINE_KERNEL(ssse3, Ssse3Vector)
#else
SLATELOAD_KERNEL_LEFT_OUT(ssse3)
#endif
