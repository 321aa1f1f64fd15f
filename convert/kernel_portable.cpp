// The portable kernel: the passes over 64-bit words, on every target.
#include "kernel_table.h"
#include "vector_words.h"

SLATELOAD_DEFINE_KERNEL(portable, WordVector)
