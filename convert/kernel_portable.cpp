// The portable kernel: the passes over 64-bit words, on every target.
#include "jis_to_sjis.h"
#include "scan_portable.h"
#include "sjis_to_jis.h"

extern const Kernel PORTABLE_KERNEL;
constexpr Kernel PORTABLE_KERNEL = MakeKernel<SjisToJis, JisToSjis, PortableScan>("portable");
