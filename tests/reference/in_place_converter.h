// A plain in-place converter: each step rewrites the chunk where it stands,
// moving the rest of the chunk for every inserted or removed byte. It is slow
// (quadratic per chunk) and kept only to check the engine's output-cursor
// passes against, byte for byte, on random and adversarial input.
#ifndef SLATELOAD_TESTS_IN_PLACE_CONVERTER_H
#define SLATELOAD_TESTS_IN_PLACE_CONVERTER_H

#include <cstdint>
#include <vector>

namespace reference {

// Converts a whole source in memory. `largestRecord` receives the longest
// chunk a pass produced, CR LF included, to check the work buffer's bound;
// `replacedCount` the number of geta marks written.
std::vector<unsigned char> Convert(int mode, const std::vector<unsigned char>& source, int* largestRecord = nullptr,
                                   uint64_t* replacedCount = nullptr);

}  // namespace reference

#endif
