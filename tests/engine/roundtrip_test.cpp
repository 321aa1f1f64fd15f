// Shift_JIS text of ASCII and JIS X 0208 characters, converted to JIS and
// back, comes out as it went in with CR LF line ends.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "conversion.h"
#include "conversion_checks.h"
#include "each_kernel.h"

namespace {

SLATELOAD_EACH_KERNEL(RoundTrips);

// The Shift_JIS form of every JIS X 0208 character, as glibc's iconv defines
// them: each row and cell tried in EUC-JP, which is JIS X 0208 with the high
// bits set, and kept when iconv converts it to Shift_JIS.
// A cross build's target has no iconv modules under the emulator: there the
// host's iconv lists them in the file SLATELOAD_SHIFT_JIS_CHARACTERS names,
// one character to a line (list_shift_jis_characters.py).
std::vector<Bytes> ListShiftJisCharacters() {
    std::vector<Bytes> characters;
    if (const char* const listed = std::getenv("SLATELOAD_SHIFT_JIS_CHARACTERS")) {
        std::ifstream file(listed, std::ios::binary);
        for (std::string line; std::getline(file, line);) {
            if (line.size() == 2) characters.push_back(Bytes(line.begin(), line.end()));
        }
        return characters;
    }
    const iconv_t converter = iconv_open("SHIFT_JIS", "EUC-JP");
    if (converter == reinterpret_cast<iconv_t>(-1)) return characters;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            char euc[2] = {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
            char sjis[8];
            char* in = euc;
            char* out = sjis;
            size_t inLeft = sizeof euc, outLeft = sizeof sjis;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
                out - sjis == 2)
                characters.push_back(Bytes(sjis, out));
        }
    }
    iconv_close(converter);
    return characters;
}

const std::vector<Bytes>& ShiftJisCharacters() {
    static const std::vector<Bytes> characters = ListShiftJisCharacters();
    return characters;
}

struct TextShape {
    const char* name;
    uint32_t seed;
    int lines;
    size_t shortest, longest;  // Shift_JIS bytes per line
    unsigned widePercent;      // share of two-byte characters
    bool underLimit;           // keep every line, in both encodings, under the chunk limit
};

// Lines of random length between the shape's bounds, with random line ends;
// the last line sometimes has none.
ShiftJisText MakeText(const TextShape& shape, std::mt19937& rng) {
    const std::vector<Bytes>& wide = ShiftJisCharacters();
    const size_t limit = static_cast<size_t>(CHUNK_LIMIT);
    ShiftJisText text;
    for (int n = 0; n < shape.lines; ++n) {
        const size_t length = shape.shortest + rng() % (shape.longest - shape.shortest + 1);
        Bytes line;
        size_t jisLength = 0;  // without the ESC ( B that may close the line
        bool inWide = false;
        while (line.size() < length) {
            const bool isWide = rng() % 100 < shape.widePercent;
            unsigned char ascii = static_cast<unsigned char>(rng() % 20 == 0 ? 0x09 : 0x20 + rng() % 95);
            const unsigned char* character = isWide ? wide[rng() % wide.size()].data() : &ascii;
            const size_t size = isWide ? 2 : 1;
            const size_t jisGrowth = size + (isWide != inWide ? 3 : 0);
            const size_t closing = isWide ? 3 : 0;
            if (shape.underLimit && (line.size() + size >= limit || jisLength + jisGrowth + closing >= limit)) break;
            line.insert(line.end(), character, character + size);
            jisLength += jisGrowth;
            inWide = isWide;
        }
        const bool last = n + 1 == shape.lines;
        if (last && !line.empty() && rng() % 2 == 0) {
            text.longestLine = std::max(text.longestLine, line.size());
            text.bytes.insert(text.bytes.end(), line.begin(), line.end());
            text.lines.insert(text.lines.end(), line.begin(), line.end());
            text.lines.insert(text.lines.end(), {0x0D, 0x0A});
        } else {
            EndLine(text, line, static_cast<int>(rng() % 3));
        }
    }
    return text;
}

const TextShape SHAPES[] = {
    {"short_lines", 1, 200, 0, 80, 50, true},
    {"mostly_ascii", 2, 200, 0, 200, 10, true},
    {"only_two_byte", 3, 100, 0, 600, 100, true},
    {"empty_lines", 4, 300, 0, 2, 50, true},
    {"just_under_the_limit", 5, 60, 1000, 1023, 50, true},
    {"across_the_reader_block", 6, 500, 100, 400, 40, true},
    // Longer lines are cut: the cuts add line breaks and change nothing else.
    {"cut_lines", 7, 40, 1024, 5000, 60, false},
    {"cut_lines_of_two_byte", 8, 40, 1024, 3000, 100, false},
};

constexpr int TEXTS_PER_SHAPE = 10;

TEST_P(RoundTrips, TextComesBackWithCrLfLineEnds) {
    // 6879 characters in rows 0x21-0x74, the set Python's codecs define as well.
    ASSERT_EQ(ShiftJisCharacters().size(), 6879u) << "glibc's iconv lacks EUC-JP or SHIFT_JIS";
    for (const TextShape& shape : SHAPES) {
        for (int i = 0; i < TEXTS_PER_SHAPE; ++i) {
            std::mt19937 rng(shape.seed * 1000 + static_cast<uint32_t>(i));
            const ShiftJisText text = MakeText(shape, rng);
            const RoundTripResult outcome = RoundTrip(text);
            EXPECT_EQ(outcome.fault, "") << shape.name << " text " << i;
            EXPECT_EQ(outcome.comparedExactly, shape.underLimit) << shape.name << " text " << i;
            if (!shape.underLimit) {
                EXPECT_GE(text.longestLine, static_cast<size_t>(CHUNK_LIMIT)) << shape.name;
            }
        }
    }
}

}  // namespace
