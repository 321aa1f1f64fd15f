// The engine's output-cursor passes against the plain in-place converter,
// byte for byte, on random and adversarial input in both modes.
#include <gtest/gtest.h>

#include <random>

#include "bytes.h"
#include "in_place_converter.h"
#include "each_kernel.h"

namespace {

SLATELOAD_EACH_KERNEL(ReferenceComparison);

// Bytes that mean something to the reader or a pass, weighted to come up often.
const Bytes SPECIAL =
    Hex("00 0a 0d 1a 1b 0e 0f 24 28 40 42 48 49 4a 20 21 30 5f 7e 7f"
        "80 8a 8d 8e 8f 9a 9b a0 a1 b3 b6 ca ce de df 81 9f e0 ef f0 f9 fa fc fd fe ff");

// Pieces of text: escapes, shift codes, characters of both encodings.
const std::vector<Bytes> TOKENS = {
    Hex("1b 24 42"), Hex("1b 24 40"), Hex("1b 28 42"), Hex("1b 28 4a"), Hex("1b 28 48"), Hex("1b 28 49"),
    Hex("0e"),       Hex("0f"),       Hex("30 21"),    Hex("74 26"),    Hex("8a bf"),    Hex("ea a4"),
    Hex("b6 de"),    Hex("ca df"),    Hex("b1"),       Hex("de"),       Hex("a0"),       Hex("61"),
    Hex("61 62 63"), Hex("20"),       Hex("1b"),       Hex("0d 0a"),    Hex("1b 8a"),    Hex("9b a4 c2"),
    Hex("f0 40"),    Hex("f9 fc"),    Hex("fa 40"),    Hex("fc 4b"),    Hex("fc 4c"),    Hex("fa 7f"),
};

Bytes RandomBytes(std::mt19937& rng, size_t length, bool weighted) {
    Bytes bytes(length);
    for (auto& b : bytes) {
        if (weighted && rng() % 4 != 0) b = SPECIAL[rng() % SPECIAL.size()];
        else b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// Lines of tokens whose lengths gather around the chunk limit, so most lines are cut.
Bytes LongTokenLines(std::mt19937& rng, int lines) {
    Bytes bytes;
    for (int i = 0; i < lines; ++i) {
        const size_t length = 1010 + rng() % 30;
        Bytes line;
        while (line.size() < length) {
            const Bytes& token = TOKENS[rng() % TOKENS.size()];
            if (token == Hex("0d 0a")) continue;
            line.insert(line.end(), token.begin(), token.end());
        }
        bytes.insert(bytes.end(), line.begin(), line.end());
        const Bytes end = rng() % 3 == 0 ? Hex("0a") : Hex("0d 0a");
        bytes.insert(bytes.end(), end.begin(), end.end());
    }
    return bytes;
}

// Rare line ends, so lines run over the limit, some of them several times.
Bytes SparseLineEnds(std::mt19937& rng, size_t length) {
    Bytes bytes = RandomBytes(rng, length, true);
    for (auto& b : bytes) {
        if (b == 0x0a || b == 0x0d || b == 0x1a || b == 0x00) b = rng() % 200 == 0 ? b : 0x61;
    }
    return bytes;
}

void ExpectSameAsReference(int mode, const Bytes& input, const std::string& what) {
    int largest = 0;
    uint64_t expectedCount = 0, actualCount = 0;
    const Bytes expected = reference::Convert(mode, input, &largest, &expectedCount);
    const Bytes actual = ConvertBytes(mode, input, nullptr, &actualCount);
    ASSERT_TRUE(SameBytes(expected, actual))
        << what << " mode " << mode << " input size " << input.size() << "\n  input starts: " << HexDump(input);
    ASSERT_EQ(expectedCount, actualCount) << what << " mode " << mode << ": geta marks counted";
    // The same text read where it stands in the caller's memory.
    uint64_t memoryCount = 0;
    ASSERT_TRUE(SameBytes(expected, ConvertFromReadOnlyMemory(mode, input, nullptr, &memoryCount)))
        << what << " mode " << mode << " in memory, input size " << input.size();
    ASSERT_EQ(expectedCount, memoryCount) << what << " mode " << mode << ": geta marks counted in memory";
}

TEST_P(ReferenceComparison, UniformRandomBytes) {
    std::mt19937 rng(1);
    for (int i = 0; i < 300; ++i) {
        const Bytes input = RandomBytes(rng, rng() % 3000, false);
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "uniform #" + std::to_string(i));
    }
}

TEST_P(ReferenceComparison, WeightedRandomBytes) {
    std::mt19937 rng(2);
    for (int i = 0; i < 600; ++i) {
        const Bytes input = RandomBytes(rng, rng() % 3000, true);
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "weighted #" + std::to_string(i));
    }
}

TEST_P(ReferenceComparison, LinesAroundTheLimit) {
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        const Bytes input = LongTokenLines(rng, 1 + static_cast<int>(rng() % 4));
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "tokens #" + std::to_string(i));
    }
}

TEST_P(ReferenceComparison, LinesOverTheLimit) {
    std::mt19937 rng(4);
    for (int i = 0; i < 200; ++i) {
        const Bytes input = SparseLineEnds(rng, 1000 + rng() % 6000);
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "sparse #" + std::to_string(i));
    }
}

// Lines of every length up to past the limit, with every kind of line end,
// over several source blocks: most lines are converted where they stand in
// the block, the rest (a line across two blocks, a NUL, a line that fills
// its chunk) go through the chunk reader, and both must give the same bytes.
Bytes MixedLines(std::mt19937& rng, size_t size) {
    const std::vector<Bytes> ends = {Hex("0a"), Hex("0d 0a"), Hex("0d"), Hex("0a 0a"), Hex("1a"), Hex("00 61 0a")};
    Bytes bytes;
    while (bytes.size() < size) {
        const size_t length = rng() % 4 == 0 ? 1016 + rng() % 12 : rng() % 80;
        Bytes line;
        while (line.size() < length) {
            const Bytes& token = TOKENS[rng() % TOKENS.size()];
            if (token == Hex("0d 0a")) continue;
            line.insert(line.end(), token.begin(), token.end());
        }
        if (rng() % 2 == 0) line.resize(length);
        bytes.insert(bytes.end(), line.begin(), line.end());
        const Bytes& end = ends[rng() % 20 < 14 ? 0 : rng() % ends.size()];
        if (end != Hex("1a") || rng() % 10 == 0) bytes.insert(bytes.end(), end.begin(), end.end());
    }
    return bytes;
}

TEST_P(ReferenceComparison, MixedLinesOverSeveralBlocks) {
    std::mt19937 rng(5);
    for (int i = 0; i < 8; ++i) {
        const Bytes input = MixedLines(rng, 150000 + rng() % 150000);
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "mixed lines #" + std::to_string(i));
    }
}

// Text the common-line blocks take whole: short lines of ASCII and runs of
// two-byte characters (KANJI_IN and KANJI_OUT around each in JIS), ended by
// LF, CR, CR LF or pairs of them, so that escape sequences, lone line ends
// and both together fall at every place of the blocks' groups of 8 bytes,
// their halves and the 64-byte blocks.
Bytes CommonLines(std::mt19937& rng, size_t size, bool jis) {
    const std::vector<Bytes> ends = {Hex("0a"), Hex("0d"), Hex("0d 0a"), Hex("0a 0a"), Hex("0d 0d 0a"), Hex("0a 0d")};
    Bytes bytes;
    while (bytes.size() < size) {
        const int pieces = static_cast<int>(rng() % 8);
        for (int i = 0; i < pieces; ++i) {
            const int count = 1 + static_cast<int>(rng() % 5);
            if (rng() % 2 == 0) {
                for (int k = 0; k < count; ++k) bytes.push_back(static_cast<unsigned char>(0x21 + rng() % 94));
                continue;
            }
            if (jis) bytes = bytes + Hex("1b 24 42");
            for (int k = 0; k < count; ++k) {
                const unsigned row = static_cast<unsigned>(0x30 + rng() % 0x20),
                               cell = static_cast<unsigned>(0x21 + rng() % 94);
                if (jis) {
                    bytes.push_back(static_cast<unsigned char>(row));
                    bytes.push_back(static_cast<unsigned char>(cell));
                } else {
                    // The Shift_JIS spelling of the same code.
                    const unsigned lead = (row - 0x21) / 2 + 0x81, odd = (row - 0x21) % 2;
                    const unsigned trail = odd * 94 + cell - 0x21 + 0x40;
                    bytes.push_back(static_cast<unsigned char>(lead > 0x9f ? lead + 0x40 : lead));
                    bytes.push_back(static_cast<unsigned char>(trail > 0x7e ? trail + 1 : trail));
                }
            }
            if (jis) bytes = bytes + Hex("1b 28 42");
        }
        const Bytes& end = ends[rng() % 10 < 7 ? rng() % 3 : rng() % ends.size()];
        bytes.insert(bytes.end(), end.begin(), end.end());
    }
    return bytes;
}

// Texts of several windows of the caller's memory, with lines longer than
// the reach for a window's line end among them, so that windows and copied
// stretches follow one another at every kind of line end.
TEST_P(ReferenceComparison, WindowsOfATextInMemory) {
    std::mt19937 rng(7);
    for (int i = 0; i < 4; ++i) {
        const bool jis = i % 2 == 1;
        Bytes input;
        while (input.size() < 700000) {
            input = input + CommonLines(rng, 20000 + rng() % 200000, jis);
            if (rng() % 2 == 0) input = input + Repeat(jis ? "61" : "8a bf", 3000 + rng() % 6000);
            if (rng() % 3 == 0) input = input + MixedLines(rng, 5000);
        }
        ExpectSameAsReference(jis ? 2 : 1, input, "windows #" + std::to_string(i));
    }
}

// A text the fuzzer found, whose blocks read furthest behind its last window.
TEST_P(ReferenceComparison, AFoundTextReadInMemory) {
    const Bytes input =
        Hex("8abf8e9a6162630d0a8abf0d222222222222222222222200616161616161ff47616161616161616161616161616161616161"
            "61616161616161616161616161616161616161616161616161616161616161616161616161de616161616161616161616161"
            "616161616161616161b6de0a6161616161616161616161616161616161616161616161616961616161616161616161616161"
            "61616161616161616161616161616161616161616161616161ff476161616161616161616161616161616161616161616161"
            "6161616161616161616161616161616161616161616161616161616161616161de6161616161616161616162630d00000000"
            "0000000000000000000080620a811f6162630af040f03f812981000000000000fdfeff80a0feff80a00d810d0a61810a8100"
            "0a616161616161616161616161b6de0a61616161616161616161616161616161616161616161616161616161616161616161"
            "6161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
            "61616161616161610073616161a3a3a3a3a3a361616161616161616161616161616161616161616161616161616161616161"
            "6161616161616161616161616161616161616161616161216161616161616161616161616161616161616161616161616161"
            "616161616161616161616161616161616161616161616161616115152c408abffa197f620d15151515151515151515151515"
            "15151515151515151515151515151515151515fc00fcfc670a0d0a680d0a1515151515151515151515151515151515151515"
            "15151515151515151515151515151515151515150af51515151515151515151515151515151515159f151515151515151515");
    ExpectSameAsReference(1, input, "found text");
}

TEST_P(ReferenceComparison, CommonLinesWithEveryLineEnd) {
    std::mt19937 rng(6);
    for (int i = 0; i < 40; ++i) {
        const size_t size = 1000 + rng() % 20000;
        ExpectSameAsReference(1, CommonLines(rng, size, false), "Shift_JIS common lines #" + std::to_string(i));
        ExpectSameAsReference(2, CommonLines(rng, size, true), "JIS common lines #" + std::to_string(i));
    }
}

// Every placement of a sequence against the limit, one offset at a time.
TEST_P(ReferenceComparison, EachPieceAtEachOffsetOfTheLimit) {
    for (const Bytes& token : TOKENS) {
        for (size_t before = 1012; before <= 1026; ++before) {
            const Bytes input = Repeat("61", before) + token + Hex("30 21 8a bf 0d 0a 62");
            for (int mode : {1, 2})
                ExpectSameAsReference(mode, input, "offset " + std::to_string(before) + " token " + HexDump(token));
            const Bytes inKanji = Hex("1b 24 42") + Repeat("30 21", before / 2) + token + Hex("1b 28 42 0a");
            ExpectSameAsReference(2, inKanji, "kanji offset " + std::to_string(before) + " token " + HexDump(token));
            const Bytes sjis = Repeat("8a bf", before / 2) + token + Hex("b6 de 0a");
            ExpectSameAsReference(1, sjis, "sjis offset " + std::to_string(before) + " token " + HexDump(token));
        }
    }
}

}  // namespace

namespace {

// Runs of two-byte characters of every length across the kernels' vector
// blocks (8 and 16 pairs), with one odd piece at every place in the run: the
// vector steps must stop exactly where the pairs one at a time would.
TEST_P(ReferenceComparison, EveryRunLengthAcrossVectorBlocks) {
    const std::vector<Bytes> sjisPairs = {Hex("8a bf"), Hex("81 40"), Hex("9f fc"), Hex("e0 40"), Hex("fc fc"),
                                          Hex("81 7f"), Hex("81 80"), Hex("ea a4"), Hex("88 9f"), Hex("83 5b")};
    const std::vector<Bytes> sjisOdd = {Bytes(),   Hex("81 fd"), Hex("fc ff"), Hex("b1"),    Hex("b6 de"),
                                        Hex("61"), Hex("0d 0a"), Hex("00"),    Hex("81 3f"), Hex("a0"),
                                        Hex("80"), Hex("81"),    Hex("f0 40"), Hex("fa 40"), Hex("fc 4c")};
    const std::vector<Bytes> jisOdd = {Bytes(),   Hex("b0 21"), Hex("20"),       Hex("7f"),    Hex("21 7f"),
                                       Hex("0a"), Hex("00"),    Hex("1b 28 42"), Hex("0e 31"), Hex("30 a1")};
    for (size_t lead = 0; lead < 2; ++lead) {
        for (size_t pairs = 1; pairs <= 36; ++pairs) {
            for (size_t at = 0; at <= pairs; at += 1 + pairs / 6) {
                for (const Bytes& odd : sjisOdd) {
                    Bytes line = Repeat("61", lead);
                    for (size_t k = 0; k < pairs; ++k) {
                        if (k == at) line = line + odd;
                        line = line + sjisPairs[(k + pairs) % sjisPairs.size()];
                    }
                    ExpectSameAsReference(1, line + Hex("62 0d 0a") + line,
                                          "Shift_JIS run of " + std::to_string(pairs));
                }
                for (const Bytes& odd : jisOdd) {
                    Bytes line = Repeat("61", lead) + Hex("1b 24 42");
                    for (size_t k = 0; k < pairs; ++k) {
                        if (k == at) line = line + odd;
                        line = line + Bytes{static_cast<unsigned char>(0x21 + (k * 7) % 94),
                                            static_cast<unsigned char>(0x21 + (k * 13 + pairs) % 94)};
                    }
                    ExpectSameAsReference(2, line + Hex("0d 0a") + line, "JIS run of " + std::to_string(pairs));
                }
            }
        }
    }
}

}  // namespace

namespace {

// Blocks of ASCII whose only line ends are one or two lone LFs, at every
// pair of places (each text starts a block, so its blocks fall on every
// 64 bytes), and CR LF split across two blocks, alone and after a lone CR:
// the blocks put a CR before each LF in half-block copies, and find the LF
// behind a block's last byte in the next block's first.
TEST_P(ReferenceComparison, LoneLfsAtEveryPlaceOfABlock) {
    constexpr size_t BLOCK = 64;
    for (size_t first = 0; first < BLOCK; ++first) {
        Bytes input;
        for (size_t second = first; second < BLOCK; ++second) {  // second == first: one LF in the block
            Bytes block(BLOCK, 0x61);
            block[first] = block[second] = 0x0a;
            input = input + block;
        }
        for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "LFs from " + std::to_string(first));
    }
    Bytes crAtEnd(BLOCK, 0x62), lfAtStart(BLOCK, 0x63);
    crAtEnd[BLOCK - 1] = 0x0d;
    lfAtStart[0] = 0x0a;
    Bytes loneCrs = crAtEnd;
    loneCrs[10] = 0x0d;
    const Bytes input = crAtEnd + lfAtStart + loneCrs + lfAtStart + crAtEnd + crAtEnd + lfAtStart;
    for (int mode : {1, 2}) ExpectSameAsReference(mode, input, "CR LF across blocks");
}

}  // namespace
