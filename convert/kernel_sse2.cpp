// The SSE2 kernel: the passes over 16-byte vectors. Built where the compiler
// targets SSE2 (every x86-64 CPU has it) and chosen at run time on 32-bit x86.
#include "kernel_table.h"

#if defined(__SSE2__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "vector_sse2.h"
SLATELOAD_DEFINE_KERNEL(sse2, Sse2Vector)
#else
SLATELOAD_KERNEL_LEFT_OUT(sse2)
#endif
