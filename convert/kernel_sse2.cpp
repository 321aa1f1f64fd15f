// The SSE2 kernel: the passes over 16-byte vectors. Built with SSE2 enabled
// (which every x86-64 CPU has) and chosen at run time on 32-bit x86.
#include "jis_to_sjis.h"
#include "scan_sse2.h"
#include "sjis_to_jis.h"

extern const Kernel SSE2_KERNEL;
constexpr Kernel SSE2_KERNEL = MakeKernel<SjisToJis, JisToSjis, Sse2Scan>("sse2");
