// The portable kernel: the passes over 64-bit words, on every target.
#include "kernel_registry.h"
#include "scan_portable.h"

SLATELOAD_DEFINE_KERNEL(portable, PortableScan)
