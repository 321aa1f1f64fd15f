// The joins of the engine of encodings over the NEON kernel's vector traits,
// built with the flags of the registry's neon kernel and run where it runs.
#include "encoding_joins.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "../vector_neon.h"
SLATELOAD_DEFINE_ENCODING_JOINS(neon, NeonVector)
#else
SLATELOAD_ENCODING_JOINS_LEFT_OUT(neon)
#endif
