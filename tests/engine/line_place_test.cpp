// A line converts the same wherever the 1024-byte cut falls in it: random
// tails behind 1000 to 1030 bytes of ASCII give the ASCII and the tail's own
// conversion, with at most the cut's record break between them.
#include <gtest/gtest.h>

#include <random>

#include "bytes.h"
#include "conversion_checks.h"
#include "each_kernel.h"
#include "in_place_converter.h"

namespace {

SLATELOAD_EACH_KERNEL(LinePlace);

// Bytes that mean something to the reader or a pass, and the 8-bit bytes
// that would clear to NUL, LF, CR or the end-of-file mark.
const Bytes SPECIAL = Hex("00 1b 24 28 40 42 49 4a 0e 0f 21 30 7e 80 8a 8d 9a 9b a4 a8 c2 c9 81 9f e0 f0 fa b1 de fd");

// A tail of 1 to 40 bytes, half of them special, the rest any byte (line
// ends and the end-of-file mark among them, now and then), then a line end
// and a line behind it, which must come through too. The mark does not open
// a tail (at a line start it ends the input, as it is meant to), nor, in
// mode 1, is there an ESC in it: LinePlaceFault says why.
Bytes RandomTail(std::mt19937& rng, int mode) {
    Bytes tail(1 + rng() % 40);
    for (size_t i = 0; i < tail.size(); ++i) {
        unsigned char b;
        do {
            b = rng() % 2 == 0 ? SPECIAL[rng() % SPECIAL.size()] : static_cast<unsigned char>(rng());
        } while ((mode == 1 && b == 0x1b) || (i == 0 && b == 0x1a));
        tail[i] = b;
    }
    return tail + Hex("0d 0a 7a 0d 0a");
}

void ExpectSameAtEveryOffset(ConvertFunction convert, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int mode : {1, 2}) {
        for (int i = 0; i < 150; ++i) {
            const Bytes tail = RandomTail(rng, mode);
            for (size_t offset = 1000; offset <= 1030; ++offset) {
                const std::string fault = LinePlaceFault(mode, tail, offset, convert);
                ASSERT_TRUE(fault.empty()) << "tail #" << i << ": " << fault;
            }
        }
    }
}

Bytes Engine(int mode, const Bytes& input) {
    int result = -1;
    const Bytes output = ConvertInMemory(mode, input, &result);
    EXPECT_EQ(result, 0);
    return output;
}

Bytes Reference(int mode, const Bytes& input) { return reference::Convert(mode, input); }

TEST_P(LinePlace, ALineConvertsTheSameAtEveryOffsetOfTheCut) { ExpectSameAtEveryOffset(Engine, 11); }

TEST(LinePlaceReference, ALineConvertsTheSameAtEveryOffsetOfTheCut) { ExpectSameAtEveryOffset(Reference, 12); }

}  // namespace
