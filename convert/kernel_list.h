// The engine's kernels, best first: the chooser takes the first one this CPU
// runs. One line per kernel: its name (kernel_NAME.cpp builds it) and the CPU
// feature it needs. CMake and scripts/run-fuzzers.sh read the names from here,
// so a kernel is added by this line, its files and one line in CMakeLists.txt.
// (Included with SLATELOAD_KERNEL defined by the includer; no include guard.)
SLATELOAD_KERNEL(avx2, AVX2)
SLATELOAD_KERNEL(ssse3, SSSE3)
SLATELOAD_KERNEL(sse2, SSE2)
SLATELOAD_KERNEL(neon, NEON)
SLATELOAD_KERNEL(portable, NONE)
