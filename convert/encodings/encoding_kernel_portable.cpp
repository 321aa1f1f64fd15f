// The joins of the engine of encodings over the portable kernel's 64-bit
// words, on every target.
#include "../vector_words.h"
#include "encoding_joins.h"

SLATELOAD_DEFINE_ENCODING_JOINS(portable, WordVector)
