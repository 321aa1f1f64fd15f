// Shift_JIS text built from the fuzz bytes, converted to JIS and back.
#include <cstdio>
#include <cstdlib>

#include "conversion_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RoundTripResult outcome = RoundTrip(ShiftJisFromFuzzBytes(data, size));
    if (!outcome.fault.empty()) {
        std::fprintf(stderr, "%s\n", outcome.fault.c_str());
        std::abort();
    }
    return 0;
}
