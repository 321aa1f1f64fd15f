// The joins of the engine of encodings over the SSE2 kernel's vector traits,
// built with the flags of the registry's sse2 kernel and run where it runs.
#include "encoding_joins.h"

#if defined(__SSE2__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "../vector_sse2.h"
SLATELOAD_DEFINE_ENCODING_JOINS(sse2, Sse2Vector)
#else
SLATELOAD_ENCODING_JOINS_LEFT_OUT(sse2)
#endif
