// The joins of the engine of encodings over the SSSE3 kernel's vector traits,
// built with the flags of the registry's ssse3 kernel and run where it runs.
#include "encoding_joins.h"

#if defined(__SSSE3__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "../vector_ssse3.h"
SLATELOAD_DEFINE_ENCODING_JOINS(ssse3, Ssse3Vector)
#else
SLATELOAD_ENCODING_JOINS_LEFT_OUT(ssse3)
#endif
