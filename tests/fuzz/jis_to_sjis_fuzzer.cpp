// Mode 2, JIS to Shift_JIS, fed arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "conversion_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = ArbitraryInputFault(2, Bytes(data, data + size));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
