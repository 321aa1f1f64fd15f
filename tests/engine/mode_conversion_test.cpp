// What each mode's description says of its conversion, held to what the
// conversion does: the join it names converts clean text as the mode does,
// its densest output bounds the worst texts, and its source's shift state
// and its count of replaced characters are there exactly where it says.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "conversion.h"
#include "each_kernel.h"
#include "encodings/encoding_conversion.h"
#include "mode_conversions.h"

namespace {

SLATELOAD_EACH_KERNEL(ModeConversions);

bool Collect(void* context, const unsigned char* bytes, int32_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

Bytes Convert(int32_t mode, const Bytes& input, uint64_t* replaced = nullptr) {
    auto state = std::make_unique<ConversionState>();
    Bytes output;
    EXPECT_EQ(ConvertBuffer(*state, mode, input.data(), input.size(), ByteWriter{Collect, &output}), 0);
    if (replaced != nullptr) *replaced = state->replacedCount;
    return output;
}

// The engine of encodings' join, lines ended CR LF as the DLL ends them.
Bytes ConvertByJoin(const ModeConversion& conversion, const Bytes& input) {
    encodings::EncodingConversion join;
    encodings::StartEncodingConversion(&join, {conversion.from, conversion.to, encodings::MappingId::WINDOWS,
                                               encodings::LineEnds::CRLF, false, false});
    Bytes output;
    unsigned char buffer[4096];
    size_t at = 0;
    for (int turn = 0; turn < 1000; ++turn) {
        const encodings::PieceResult piece =
            encodings::ConvertEncodingPiece(&join, input.data() + at, input.size() - at, true, buffer, sizeof buffer);
        output.insert(output.end(), buffer, buffer + piece.produced);
        at += piece.consumed;
        if (piece.finished || encodings::OutcomeOf(join).stopped) break;
    }
    EXPECT_FALSE(encodings::OutcomeOf(join).hasBad) << HexDump(input);
    return output;
}

std::vector<int32_t> ConvertingModes() {
    std::vector<int32_t> modes;
    for (int32_t mode = -1; mode <= MODE_COUNT + 1; ++mode) {
        if (ConversionOfMode(mode) != nullptr) modes.push_back(mode);
    }
    return modes;
}

TEST(ModeConversionTable, EveryModeOfTheKernelsHasItsConversionAndNoOtherDoes) {
    EXPECT_EQ(ConvertingModes().size(), static_cast<size_t>(MODE_COUNT));
    for (int32_t mode : {0, 3, -1, 1000}) EXPECT_EQ(ConversionOfMode(mode), nullptr) << mode;
    for (int32_t mode : ConvertingModes()) {
        EXPECT_TRUE(IsConvertingMode(mode));
        EXPECT_EQ(ConversionOfMode(mode)->mode, mode);
        EXPECT_EQ(ConversionOfMode(mode)->lines.chunkLimit, CHUNK_LIMIT);
    }
}

// Clean Shift_JIS text (ASCII, JIS X 0208, LF line ends), and the same in
// each mode's source encoding: the mode and the join it names agree on it.
TEST_P(ModeConversions, TheJoinItNamesConvertsCleanTextAsTheModeDoes) {
    // "漢字 かな\nＡＢＣ abc\n\nend\n" in code page 932 (the DLL ends a last line without its end too).
    const Bytes sjis = Hex("8a bf 8e 9a 20 82 a9 82 c8 0a 82 60 82 61 82 62 20 61 62 63 0a 0a 65 6e 64 0a");
    const Bytes jis = Convert(MODE_SJIS_TO_JIS, sjis);
    for (int32_t mode : ConvertingModes()) {
        const ModeConversion& conversion = *ConversionOfMode(mode);
        const Bytes& source = conversion.from == encodings::EncodingId::SHIFT_JIS ? sjis : jis;
        EXPECT_TRUE(SameBytes(ConvertByJoin(conversion, source), Convert(mode, source))) << "mode " << mode;
    }
}

// Units whose repetition makes the most of each byte: katakana that widen
// and switch the set, lines of one byte, bytes that are no text becoming the
// geta mark, and lines long enough to be cut into chunks, each chunk ended
// with CR LF of its own.
const std::vector<std::string> DENSE_UNITS = {
    "b1 0a",
    "b1 61",
    "61 b1",
    "b1",
    "b1 0d",
    "0a",
    "0d",
    "0d 0a",
    "80",
    "80 0a",
    "8a",
    "8a 0a",
    "8d",
    "9a",
    "f0 40 0a",
    "a0 0a",
    "fd",
    "1b 24 42 0a",
    "0e 0a",
    "1b 28 49 21 0a",
    "1b 24 42 21 21",
    "0e 21",
    "81 0a 0a",
};

TEST_P(ModeConversions, TheDensestOutputBoundsTheWorstTexts) {
    std::mt19937 rng(20270104);
    std::vector<Bytes> texts;
    for (const std::string& unit : DENSE_UNITS) {
        for (size_t count : {1, 2, 7, 600, 2100}) texts.push_back(Repeat(unit, count));
    }
    // And short texts of the same units mixed, where the line's close or a
    // set switched last counts the most.
    for (int i = 0; i < 2000; ++i) {
        Bytes text;
        for (size_t units = 1 + rng() % 6; units > 0; --units)
            text = text + Hex(DENSE_UNITS[rng() % DENSE_UNITS.size()]);
        texts.push_back(text);
    }
    for (int32_t mode : ConvertingModes()) {
        const size_t densest = ConversionOfMode(mode)->traits.densestOutputPerInputByte;
        bool reached = false;  // a text that one byte less per byte would not hold
        for (const Bytes& text : texts) {
            const size_t output = Convert(mode, text).size();
            ASSERT_LE(output, densest * text.size() + TEXT_CLOSE_BYTES) << "mode " << mode << ": " << HexDump(text);
            if (output > (densest - 1) * text.size() + TEXT_CLOSE_BYTES) reached = true;
        }
        EXPECT_TRUE(reached) << "mode " << mode << ": no text comes near " << densest << " bytes a byte";
    }
}

// A line that selects a set, and a line behind it: where the source has
// shift state, some line converts otherwise behind some selection.
TEST_P(ModeConversions, ShiftStateOutlivesALineExactlyWhereTheSourceHasIt) {
    const std::vector<Bytes> selecting = {Hex("1b 24 42 0a"), Hex("1b 24 40 0a"), Hex("0e 0a"), Hex("1b 28 49 0a"),
                                          Hex("8a bf 0a"),    Hex("b1 0a"),       Hex("61 0a")};
    const std::vector<Bytes> following = {Hex("30 21 0a"), Hex("21 21 0a"), Hex("61 62 0a"), Hex("8a bf 0a")};
    for (int32_t mode : ConvertingModes()) {
        bool carried = false;
        for (const Bytes& first : selecting) {
            for (const Bytes& second : following) {
                if (Convert(mode, first + second) != Convert(mode, first) + Convert(mode, second)) carried = true;
            }
        }
        EXPECT_EQ(ConversionOfMode(mode)->traits.sourceHasShiftState, carried) << "mode " << mode;
    }
}

// Bytes that are no text in either source, and the user-defined area of
// Shift_JIS: a conversion that replaces any of them counts it.
TEST_P(ModeConversions, ReplacedCharactersAreCountedWhereTheConversionSaysSo) {
    const std::vector<Bytes> replaced = {Hex("80 0a"), Hex("8a 0a"),    Hex("8d 0a"),
                                         Hex("9a 0a"), Hex("f0 40 0a"), Hex("1b 24 42 8a 21 0a")};
    for (int32_t mode : ConvertingModes()) {
        uint64_t counted = 0;
        for (const Bytes& text : replaced) {
            uint64_t count = 0;
            Convert(mode, text, &count);
            counted += count;
        }
        EXPECT_EQ(ConversionOfMode(mode)->traits.countsReplacements, counted > 0) << "mode " << mode;
    }
}

}  // namespace
