// Mode 1, Shift_JIS to JIS, fed arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "conversion_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = ArbitraryInputFault(1, Bytes(data, data + size));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
