// The joins of the engine of encodings over the AVX2 kernel's vector traits,
// built with the flags of the registry's avx2 kernel and run where it runs.
#include "encoding_joins.h"

#if defined(__AVX2__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "../vector_avx2.h"
SLATELOAD_DEFINE_ENCODING_JOINS(avx2, Avx2Vector)
#else
SLATELOAD_ENCODING_JOINS_LEFT_OUT(avx2)
#endif
