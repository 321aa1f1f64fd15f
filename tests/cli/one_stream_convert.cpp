// The engine's one-stream conversion of a file, which the program's block
// conversion must equal byte for byte:  one_stream_convert 1|2 SOURCE TARGET
#include <cstdio>
#include <cstdlib>

#include "../../convert/conversion.h"

namespace {
ConversionState state;  // too large for the stack
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: one_stream_convert 1|2 SOURCE TARGET\n", stderr);
        return 2;
    }
    return ConvertFile(state, std::atoi(argv[1]), argv[2], argv[3]);
}
