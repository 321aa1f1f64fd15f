// The AVX2 kernel: the passes over 32-byte vectors. Built with AVX2 enabled
// and chosen at run time only where the CPU and the system support it.
#include "jis_to_sjis.h"
#include "scan_avx2.h"
#include "sjis_to_jis.h"

extern const Kernel AVX2_KERNEL;
constexpr Kernel AVX2_KERNEL = MakeKernel<SjisToJis, JisToSjis, Avx2Scan>("avx2");
