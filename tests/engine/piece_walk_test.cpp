// The walk from place to place of a long line, held to the passes: at every
// place it names, converting the text up to there leaves the state it
// reports, and the two pieces joined give the one stream's bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block_cuts.h"
#include "bytes.h"
#include "conversion.h"
#include "each_kernel.h"

namespace {

SLATELOAD_EACH_KERNEL(PieceWalk);

bool Append(void* context, const unsigned char* bytes, int32_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

ConversionState state;  // too large for the stack

struct Split {
    Bytes first, second, rest;
    ShiftState end, secondEnd;
};

// The text converted as two pieces cut at `place`, from the state `at` there.
Split ConvertSplit(int mode, const Bytes& text, size_t place, const ShiftState& at) {
    Split split;
    const ShiftState lineStart{};
    EXPECT_EQ(ConvertPiece(state, mode, lineStart, text.data(), place, ByteWriter{Append, &split.first}, &split.end),
              0);
    EXPECT_EQ(ConvertPiece(state, mode, at, text.data() + place, text.size() - place, ByteWriter{Append, &split.second},
                           &split.secondEnd),
              0);
    EXPECT_EQ(FinishPieces(state, mode, split.secondEnd, ByteWriter{Append, &split.rest}), 0);
    return split;
}

Bytes OneStream(int mode, const Bytes& text) {
    Bytes out;
    EXPECT_EQ(ConvertBuffer(state, mode, text.data(), text.size(), ByteWriter{Append, &out}), 0);
    return out;
}

// Text of long lines built from `tokens`, a line end now and then.
Bytes Tokens(std::mt19937& random, const std::vector<std::string>& tokens, size_t size, int lineEndsIn) {
    static const std::vector<std::string> ends = {"0a", "0d 0a", "0d", "00", "1a"};
    Bytes text;
    while (text.size() < size) {
        const bool end = lineEndsIn > 0 && random() % static_cast<unsigned>(lineEndsIn) == 0;
        const std::string& token = end ? ends[random() % ends.size()] : tokens[random() % tokens.size()];
        const Bytes bytes = Hex(token);
        text.insert(text.end(), bytes.begin(), bytes.end());
    }
    return text;
}

struct WalkCase {
    const char* name;
    int mode;
    Bytes text;
};

std::vector<WalkCase> Cases() {
    std::mt19937 random(20270104);
    // Shift_JIS: ASCII, two-byte characters (trail bytes in and out of the
    // lead range, lead bytes F0-FC), katakana and sound marks that fold in
    // or not, bytes that are no Shift_JIS.
    const std::vector<std::string> shiftJis = {"61",    "82 a0", "88 9f", "e0 40", "f0 40", "fa 40", "81 81", "b1",
                                               "b6 de", "ca df", "de",    "80",    "a0",    "fd",    "9f",    "e0"};
    // JIS: escape sequences, shift codes with and without the high bit,
    // two-byte codes (8-bit too), a lone ESC, bytes that are no text.
    const std::vector<std::string> jis = {"1b 24 42", "1b 28 42", "1b 28 49", "1b 28 4a", "0e",    "0f",    "8e",
                                          "8f",       "9b a4 c2", "9b a8 c2", "30 21",    "24 22", "a4 a2", "41",
                                          "1b",       "1b 9b",    "8a",       "7f 21",    "21"};
    return {
        {"ASCII", 1, Repeat("78", 40000)},
        {"two-byte Shift_JIS", 1, Repeat("8a bf 8e 9a", 10000)},
        {"katakana with sound marks", 1, Repeat("b1 de", 20000)},
        {"mixed Shift_JIS", 1, Tokens(random, shiftJis, 120000, 0)},
        {"mixed Shift_JIS, line ends, NULs and marks", 1, Tokens(random, shiftJis, 120000, 1500)},
        {"JIS two-byte set", 2, Hex("1b 24 42") + Repeat("30 21", 20000)},
        {"mixed JIS", 2, Tokens(random, jis, 120000, 0)},
        {"mixed JIS, line ends, NULs and marks", 2, Tokens(random, jis, 120000, 1500)},
    };
}

TEST_P(PieceWalk, EveryPlaceIsWhereThePassesLeaveTheStateItNames) {
    for (const WalkCase& c : Cases()) {
        const Bytes whole = OneStream(c.mode, c.text);
        std::mt19937 random(7);
        int places = 0;
        for (size_t target = 1; target < c.text.size(); target += 500 + random() % 2500) {
            ShiftState at;
            const size_t place = WalkToPlace(c.mode, ShiftState{}, c.text.data(), c.text.size(), target, &at);
            if (place == NO_PLACE) continue;
            ++places;
            ASSERT_GE(place, target) << c.name;
            // Inside a line a place is where a cut chunk's carried tail starts.
            if (at.inLine) {
                EXPECT_TRUE(at.pendingLength >= CHUNK_LIMIT - 4 && at.pendingLength < CHUNK_LIMIT)
                    << c.name << " at " << place << ": " << at.pendingLength << " bytes open";
            }
            const Split split = ConvertSplit(c.mode, c.text, place, at);
            EXPECT_TRUE(split.end == at) << c.name << " at " << place << " (target " << target << ")";
            EXPECT_TRUE(SameBytes(whole, split.first + split.second + split.rest)) << c.name << " at " << place;
        }
        EXPECT_GT(places, 10) << c.name;
    }
}

// From a place inside a line, the walk goes on as from the line's start.
TEST_P(PieceWalk, AWalkFromAPlaceReachesTheSamePlaces) {
    for (const WalkCase& c : Cases()) {
        ShiftState first;
        const size_t from = WalkToPlace(c.mode, ShiftState{}, c.text.data(), c.text.size(), c.text.size() / 3, &first);
        ASSERT_NE(from, NO_PLACE) << c.name;
        for (size_t target = from + 1; target < c.text.size(); target += 3001) {
            ShiftState direct, onward;
            const size_t place = WalkToPlace(c.mode, ShiftState{}, c.text.data(), c.text.size(), target, &direct);
            const size_t again =
                WalkToPlace(c.mode, first, c.text.data() + from, c.text.size() - from, target - from, &onward);
            if (place == NO_PLACE) {
                EXPECT_EQ(again, NO_PLACE) << c.name;
                continue;
            }
            EXPECT_EQ(again + from, place) << c.name;
            EXPECT_TRUE(direct == onward) << c.name << " at " << place;
        }
    }
}

// The open chunk a piece hands on, converted once the text has ended: a
// line that the end of the text cuts off comes out as the one stream writes it.
TEST_P(PieceWalk, TheLastOpenChunkIsConvertedAtTheEnd) {
    const struct {
        int mode;
        Bytes text;
    } cases[] = {{1, Repeat("82 a0", 700)},
                 {1, Repeat("61", 1024)},
                 {1, Repeat("61", 1025)},
                 {2, Hex("1b 24 42") + Repeat("30 21", 800)},
                 {2, Repeat("41", 2047)}};
    for (const auto& c : cases) {
        Bytes out;
        ShiftState end;
        ASSERT_EQ(
            ConvertPiece(state, c.mode, ShiftState{}, c.text.data(), c.text.size(), ByteWriter{Append, &out}, &end), 0);
        EXPECT_TRUE(end.inLine);
        ASSERT_EQ(FinishPieces(state, c.mode, end, ByteWriter{Append, &out}), 0);
        EXPECT_TRUE(SameBytes(OneStream(c.mode, c.text), out)) << HexDump(c.text);
    }
}

}  // namespace
