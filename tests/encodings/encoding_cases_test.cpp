// The engine of encodings: conversions between each pair, the bad places
// it refuses with their line, column and bytes, the same bytes for every cut
// into pieces, and every character of each mapping there and back; each
// under every kernel of the registry, whose joins differ in their vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "each_kernel.h"
#include "encoding_conversion.h"
#include "mapping.h"

using namespace encodings;

namespace {

constexpr EncodingId SJIS = EncodingId::SHIFT_JIS;
constexpr EncodingId JIS = EncodingId::JIS;
constexpr EncodingId EUC = EncodingId::EUC_JP;
constexpr EncodingId UTF8 = EncodingId::UTF_8;

struct Converted {
    Bytes bytes;
    EncodingOutcome outcome;
};

// Converts `input` in pieces of at most `pieceSize` bytes into an output of
// `capacity` bytes at a time, carrying what a piece leaves as a caller does.
Converted Convert(const EncodingSettings& settings, const Bytes& input, size_t pieceSize = 1 << 20,
                  size_t capacity = 1 << 16) {
    EncodingConversion conversion;
    StartEncodingConversion(&conversion, settings);
    std::vector<unsigned char> output(capacity);
    Converted result;
    Bytes held;
    size_t next = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        const size_t take = std::min(pieceSize, input.size() - next);
        held.insert(held.end(), input.begin() + static_cast<long>(next),
                    input.begin() + static_cast<long>(next + take));
        next += take;
        const bool final = next == input.size();
        const PieceResult piece =
            ConvertEncodingPiece(&conversion, held.data(), held.size(), final, output.data(), output.size());
        result.bytes.insert(result.bytes.end(), output.begin(), output.begin() + static_cast<long>(piece.produced));
        held.erase(held.begin(), held.begin() + static_cast<long>(piece.consumed));
        if (piece.finished || conversion.stopped) break;
        if (final && piece.consumed == 0 && piece.produced == 0) {
            ADD_FAILURE() << "no progress on the final piece";
            break;
        }
    }
    result.outcome = OutcomeOf(conversion);
    return result;
}

EncodingSettings Settings(EncodingId from, EncodingId to, MappingId mapping = MappingId::WINDOWS,
                          LineEnds lineEnds = LineEnds::KEEP, bool lossy = false, bool mark = false) {
    return EncodingSettings{from, to, mapping, lineEnds, lossy, mark};
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Case {
    const char* name;
    EncodingSettings settings;
    const char* input;     // hex
    const char* expected;  // hex
};

const Case CASES[] = {
    {"ascii stays", Settings(SJIS, UTF8), "41 0a 42 0d 0a", "41 0a 42 0d 0a"},
    {"kanji to utf-8", Settings(SJIS, UTF8), "93 fa 96 7b", "e6 97 a5 e6 9c ac"},
    {"wave dash windows", Settings(SJIS, UTF8), "81 60", "ef bd 9e"},
    {"wave dash jis", Settings(SJIS, UTF8, MappingId::JIS), "81 60", "e3 80 9c"},
    {"U+301C into windows shift_jis is refused, jis takes it", Settings(UTF8, SJIS, MappingId::JIS), "e3 80 9c",
     "81 60"},
    {"NEC row 13 the same under jis", Settings(SJIS, UTF8, MappingId::JIS), "87 40", "e2 91 a0"},
    {"half-width katakana stay half-width", Settings(SJIS, UTF8), "b1 de", "ef bd b1 ef be 9e"},
    {"half-width katakana from utf-8", Settings(UTF8, SJIS), "ef bd b6 ef be 9e", "b6 de"},
    {"katakana and sound mark fold into jis", Settings(UTF8, JIS), "ef bd b6 ef be 9e 0a",
     "1b 24 42 25 2c 1b 28 42 0a"},
    {"katakana without a combined form", Settings(SJIS, JIS), "b1 de", "1b 24 42 25 22 21 2b 1b 28 42"},
    {"jis back to ascii before line ends", Settings(SJIS, JIS), "93 fa 0a 96 7b",
     "1b 24 42 46 7c 1b 28 42 0a 1b 24 42 4b 5c 1b 28 42"},
    {"jis escapes read", Settings(JIS, SJIS), "1b 24 40 46 7c 1b 28 4a 41 1b 28 49 31 1b 28 42 0e 31 0f 42",
     "93 fa 41 b1 b1 42"},
    {"ESC ( J is ASCII under windows", Settings(JIS, UTF8), "1b 28 4a 5c 7e 61 1b 28 42", "5c 7e 61"},
    {"ESC ( J is JIS X 0201 Roman under jis", Settings(JIS, UTF8, MappingId::JIS),
     "1b 28 4a 5c 7e 61 0a 5c 1b 28 42 5c", "c2 a5 e2 80 be 61 0a c2 a5 5c"},
    {"yen sign written as Roman under jis", Settings(UTF8, JIS, MappingId::JIS), "c2 a5 61 e6 97 a5 c2 a5 0a",
     "1b 28 4a 5c 1b 28 42 61 1b 24 42 46 7c 1b 28 4a 5c 1b 28 42 0a"},
    {"control byte inside a jis shift", Settings(JIS, SJIS), "1b 24 42 46 7c 0a 4b 5c 1b 28 42", "93 fa 0a 96 7b"},
    {"windows writes JIS X 0208 before NEC row 13", Settings(UTF8, SJIS), "e2 89 92", "81 e0"},
    {"windows writes NEC row 13 before IBM", Settings(UTF8, SJIS), "e2 85 a0", "87 54"},
    {"windows writes IBM before NEC's selection", Settings(UTF8, SJIS), "e2 85 b0", "fa 40"},
    {"euc-jp takes NEC's selection for IBM", Settings(SJIS, EUC), "fa 40", "fc f1"},
    {"euc-jp reads NEC's rows", Settings(EUC, SJIS), "ad a1 fc f1", "87 40 ee ef"},
    {"euc-jp katakana", Settings(EUC, UTF8), "8e b1", "ef bd b1"},
    {"JIS X 0212 read", Settings(EUC, UTF8), "8f a2 c3", "c2 a6"},
    {"JIS X 0212 written", Settings(UTF8, EUC), "c2 a6", "8f a2 c3"},
    {"JIS X 0212 tilde, windows writes the grid", Settings(EUC, EUC), "8f a2 b7", "a1 c1"},
    {"JIS X 0212 tilde, jis keeps it", Settings(EUC, EUC, MappingId::JIS), "8f a2 b7", "8f a2 b7"},
    {"user-defined area", Settings(SJIS, UTF8), "f0 40 f9 fc", "ee 80 80 ee 9d 97"},
    // Python's cp932 reads the five single bytes as Windows does.
    {"single bytes 80, A0, FD-FF", Settings(SJIS, UTF8), "80 a0 fd fe ff 41",
     "c2 80 ef a3 b0 ef a3 b1 ef a3 b2 ef a3 b3 41"},
    {"single bytes under jis", Settings(SJIS, UTF8, MappingId::JIS), "ff 80", "ef a3 b3 c2 80"},
    {"single bytes written back", Settings(UTF8, SJIS, MappingId::JIS), "c2 80 ef a3 b0 ef a3 b1 ef a3 b2 ef a3 b3",
     "80 a0 fd fe ff"},
    {"single bytes between pairs", Settings(SJIS, SJIS), "93 fa a0 96 7b 80", "93 fa a0 96 7b 80"},
    {"byte order mark skipped", Settings(UTF8, SJIS), "ef bb bf 41", "41"},
    {"byte order mark only at the start", Settings(UTF8, UTF8), "41 ef bb bf", "41 ef bb bf"},
    {"byte order mark written", Settings(SJIS, UTF8, MappingId::WINDOWS, LineEnds::KEEP, false, true), "41",
     "ef bb bf 41"},
    {"crlf", Settings(SJIS, UTF8, MappingId::WINDOWS, LineEnds::CRLF), "41 0a 42 0d 0a 0d 43",
     "41 0d 0a 42 0d 0a 0d 43"},
    {"lf", Settings(SJIS, UTF8, MappingId::WINDOWS, LineEnds::LF), "41 0d 0a 42 0a 0d 43 0d", "41 0a 42 0a 0d 43 0d"},
    // Control bytes inside a shift keep their meaning: a CR LF there is one line end too.
    {"lf inside the two-byte set and katakana", Settings(JIS, UTF8, MappingId::WINDOWS, LineEnds::LF),
     "1b 24 42 30 21 0d 0a 30 22 1b 28 49 31 0d 0a 0d 32", "e4 ba 9c 0a e5 94 96 ef bd b1 0a 0d ef bd b2"},
    {"crlf into jis", Settings(UTF8, JIS, MappingId::WINDOWS, LineEnds::CRLF), "e6 97 a5 0a",
     "1b 24 42 46 7c 1b 28 42 0d 0a"},
    {"lossy: ASCII after a lead byte read again", Settings(SJIS, UTF8, MappingId::WINDOWS, LineEnds::KEEP, true),
     "82 20 82", "ef bf bd 20 ef bf bd"},
    {"lossy: one replacement per maximal subpart", Settings(UTF8, UTF8, MappingId::WINDOWS, LineEnds::KEEP, true),
     "e3 81 41 f0 9f 98", "ef bf bd 41 ef bf bd"},
    {"lossy: geta mark where the target lacks the character",
     Settings(UTF8, SJIS, MappingId::WINDOWS, LineEnds::KEEP, true), "63 c3 a9 80", "63 81 ac 81 ac"},
    {"lossy: geta mark into jis", Settings(UTF8, JIS, MappingId::WINDOWS, LineEnds::KEEP, true), "f0 9f 98 80",
     "1b 24 42 22 2e 1b 28 42"},
    {"supplementary plane through utf-8", Settings(UTF8, UTF8), "f0 9f 98 80", "f0 9f 98 80"},
};

SLATELOAD_EACH_KERNEL(EncodingKernels);

TEST_P(EncodingKernels, EachCaseGivesItsBytes) {
    for (const Case& c : CASES) {
        const Converted converted = Convert(c.settings, Hex(c.input));
        EXPECT_TRUE(SameBytes(Hex(c.expected), converted.bytes)) << c.name;
        EXPECT_FALSE(converted.outcome.stopped) << c.name;
    }
}

struct BadCase {
    const char* name;
    EncodingId from;
    EncodingId to;
    const char* input;  // hex
    uint64_t line;
    uint64_t column;
    const char* bytes;  // hex
    bool notText;
    const char* before;  // hex: what was written before the bad place
};

const BadCase BAD_CASES[] = {
    {"the reported café", UTF8, SJIS, "63 61 66 c3 a9 20 e6 97 a5", 1, 4, "c3 a9", false, "63 61 66"},
    {"lead byte cut by the end", SJIS, UTF8, "61 62 0a 82", 2, 1, "82", true, "61 62 0a"},
    {"ASCII after a lead byte", SJIS, UTF8, "93 fa 81 20", 1, 2, "81", true, "e6 97 a5"},
    {"code without a character", SJIS, UTF8, "0a 0a 85 40", 3, 1, "85", true, "0a 0a"},
    {"code without a character, trail byte not ASCII", SJIS, UTF8, "85 9f", 1, 1, "85 9f", true, ""},
    {"shift_jis 80 (U+0080) has no place in euc-jp", SJIS, EUC, "41 80", 1, 2, "80", false, "41"},
    {"shift_jis FD (U+F8F1) has no place in jis", SJIS, JIS, "fd", 1, 1, "fd", false, ""},
    {"U+F8F3 has no place in euc-jp", UTF8, EUC, "ef a3 b3", 1, 1, "ef a3 b3", false, ""},
    {"utf-8 cut", UTF8, SJIS, "61 e3 81", 1, 2, "e3 81", true, "61"},
    {"surrogate", UTF8, SJIS, "ed a0 80", 1, 1, "ed", true, ""},
    {"overlong", UTF8, UTF8, "c0 af", 1, 1, "c0", true, ""},
    {"JIS X 0212 code without a character", EUC, UTF8, "78 8f a1 a1", 1, 2, "8f a1 a1", true, "78"},
    {"euc-jp katakana out of range", EUC, UTF8, "8e e0", 1, 1, "8e e0", true, ""},
    {"jis pair cut by the end", JIS, SJIS, "1b 24 42 46 7c 21", 1, 2, "21", true, "93 fa"},
    {"8-bit byte in jis", JIS, SJIS, "41 b1", 1, 2, "b1", true, "41"},
    {"unknown escape", JIS, SJIS, "1b 28 5a", 1, 1, "1b", true, ""},
    {"user-defined area has no place in euc-jp", SJIS, EUC, "a1 f0 40", 1, 2, "f0 40", false, "8e a1"},
    {"user-defined area has no place in jis", SJIS, JIS, "f0 40", 1, 1, "f0 40", false, ""},
    {"supplementary plane into jis", UTF8, JIS, "e6 97 a5 0a e2 91 a0 58 f0 9f 98 80", 2, 3, "f0 9f 98 80", false,
     "1b 24 42 46 7c 1b 28 42 0a 1b 24 42 2d 21 1b 28 42 58"},
    {"JIS X 0212 has no place in shift_jis", EUC, SJIS, "8f a2 c3", 1, 1, "8f a2 c3", false, ""},
    {"the yen sign has no place in jis under windows", UTF8, JIS, "c2 a5", 1, 1, "c2 a5", false, ""},
};

TEST_P(EncodingKernels, BadInputStopsAtItsPlace) {
    for (const BadCase& c : BAD_CASES) {
        const Converted converted = Convert(Settings(c.from, c.to), Hex(c.input));
        const EncodingOutcome& outcome = converted.outcome;
        ASSERT_TRUE(outcome.stopped && outcome.hasBad) << c.name;
        EXPECT_EQ(c.line, outcome.firstBad.line) << c.name;
        EXPECT_EQ(c.column, outcome.firstBad.column) << c.name;
        EXPECT_TRUE(
            SameBytes(Hex(c.bytes), Bytes(outcome.firstBad.bytes, outcome.firstBad.bytes + outcome.firstBad.length)))
            << c.name;
        EXPECT_EQ(c.notText, outcome.firstBad.notText) << c.name;
        EXPECT_TRUE(SameBytes(Hex(c.before), converted.bytes)) << c.name;
    }
}

TEST_P(EncodingKernels, LossyCountsAndKeepsTheFirstPlace) {
    const Converted converted =
        Convert(Settings(UTF8, SJIS, MappingId::WINDOWS, LineEnds::KEEP, true), Text("a\n\xC3\xA9\xFF\xC3\xA9"));
    EXPECT_EQ(3u, converted.outcome.replaced);
    EXPECT_FALSE(converted.outcome.stopped);
    EXPECT_EQ(2u, converted.outcome.firstBad.line);
    EXPECT_EQ(1u, converted.outcome.firstBad.column);
}

TEST_P(EncodingKernels, JisCountsWhatLiesOutsideJisX0208) {
    // ① (NEC row 13) twice, 髙 (IBM, written as NEC's selection), and 日 of JIS X 0208; ｱ widened.
    const Converted converted = Convert(Settings(SJIS, JIS), Hex("87 40 87 40 fb fc 93 fa b1"));
    EXPECT_EQ(3u, converted.outcome.outsideJisX0208);
    EXPECT_EQ(2u, converted.outcome.outsideFirstCount);
    EXPECT_EQ(1u, converted.outcome.widened);
}

// Text that crosses every kind of unit and state: each join, in pieces of
// every size and into the smallest output, gives the bytes of one piece.
// Text that crosses every kind of unit and state, one for each encoding of
// the list, in its order, bad places among them.
std::vector<Bytes> MixedSources() {
    const Bytes sources[] = {
        Hex("41 0d 0a 93 fa b6 de 0d 0a 0d 87 40 fa 40 b1 0a 82 20 f0 40 c3"),                             // shift_jis
        Hex("41 1b 24 42 46 7c 0a 2d 21 1b 28 49 36 5e 0e 31 0f 1b 28 42 0d 0a 1b 24 40 21 1b 28 4a 5c"),  // jis
        Hex("41 0d 0a a4 a2 8e b6 8e de 8f a2 c3 ad a1 0d 0a 8f a2 b7 fe fe 8e"),                          // euc-jp
        Hex("ef bb bf 41 0d 0a e6 97 a5 ef bd b6 ef be 9e e2 91 a0 f0 9f 98 80 c3 a9 0d e3 81 0a"),        // utf-8
    };
    static_assert(sizeof sources / sizeof sources[0] == ENCODING_COUNT, "a text for each encoding of the list");
    return std::vector<Bytes>(std::begin(sources), std::end(sources));
}

TEST_P(EncodingKernels, PiecesGiveTheBytesOfTheWhole) {
    const std::vector<Bytes> sources = MixedSources();
    for (unsigned from = 0; from < ENCODING_COUNT; ++from) {
        for (unsigned to = 0; to < ENCODING_COUNT; ++to) {
            for (int variant = 0; variant < 6; ++variant) {
                const LineEnds ends = static_cast<LineEnds>(variant % 3);
                const MappingId mapping = variant < 3 ? MappingId::WINDOWS : MappingId::JIS;
                const EncodingSettings settings =
                    Settings(static_cast<EncodingId>(from), static_cast<EncodingId>(to), mapping, ends, true, true);
                const Converted whole = Convert(settings, sources[from]);
                for (size_t piece = 1; piece <= 5; ++piece) {
                    const Converted cut = Convert(settings, sources[from], piece, ENCODING_OUTPUT_RESERVE + 1);
                    EXPECT_TRUE(SameBytes(whole.bytes, cut.bytes))
                        << EncodingName(settings.from) << " to " << EncodingName(settings.to) << " pieces of " << piece;
                    EXPECT_EQ(whole.outcome.replaced, cut.outcome.replaced);
                    EXPECT_EQ(whole.outcome.firstBad.offset, cut.outcome.firstBad.offset);
                    EXPECT_EQ(whole.outcome.firstBad.column, cut.outcome.firstBad.column);
                }
            }
        }
    }
}

Bytes Utf8(uint32_t scalar) {
    Bytes bytes;
    if (scalar < 0x800) {
        bytes = {static_cast<unsigned char>(0xC0 | scalar >> 6), static_cast<unsigned char>(0x80 | (scalar & 0x3F))};
    } else {
        bytes = {static_cast<unsigned char>(0xE0 | scalar >> 12),
                 static_cast<unsigned char>(0x80 | (scalar >> 6 & 0x3F)),
                 static_cast<unsigned char>(0x80 | (scalar & 0x3F))};
    }
    return bytes;
}

// Reading alone finds what a conversion into UTF-8 (which holds every
// character) finds: the same places, the first at the same offset, line and
// column, whole or in pieces of every size, a cut character carried as a
// caller carries it.
TEST_P(EncodingKernels, ReadingAloneFindsWhatTheConversionFinds) {
    const std::vector<Bytes> sources = MixedSources();
    for (unsigned from = 0; from < ENCODING_COUNT; ++from) {
        for (MappingId mapping : {MappingId::WINDOWS, MappingId::JIS}) {
            const Converted converted =
                Convert(Settings(static_cast<EncodingId>(from), UTF8, mapping, LineEnds::KEEP, true), sources[from]);
            ASSERT_TRUE(converted.outcome.hasBad) << EncodingName(static_cast<EncodingId>(from));
            for (size_t piece = 1; piece <= sources[from].size(); ++piece) {
                EncodingCheck check;
                StartEncodingCheck(&check, static_cast<EncodingId>(from), mapping);
                Bytes held;
                for (size_t at = 0; at < sources[from].size(); at += piece) {
                    const size_t end = std::min(at + piece, sources[from].size());
                    held.insert(held.end(), sources[from].begin() + at, sources[from].begin() + end);
                    const size_t taken =
                        CheckEncodingPiece(&check, held.data(), held.size(), end == sources[from].size());
                    held.erase(held.begin(), held.begin() + taken);
                }
                const std::string what =
                    std::string(EncodingName(static_cast<EncodingId>(from))) + " in pieces of " + std::to_string(piece);
                EXPECT_TRUE(held.empty()) << what;
                EXPECT_EQ(converted.outcome.replaced, check.notText) << what;
                EXPECT_EQ(converted.outcome.firstBad.offset, check.firstBad.offset) << what;
                EXPECT_EQ(converted.outcome.firstBad.line, check.firstBad.line) << what;
                EXPECT_EQ(converted.outcome.firstBad.column, check.firstBad.column) << what;
            }
        }
    }
}

// Every character of each mapping, from UTF-8 into each encoding that holds
// it and back: the same character. Shift_JIS holds them all; EUC-JP and
// 7-bit JIS all but the user-defined area.
TEST_P(EncodingKernels, EveryCharacterThereAndBack) {
    for (MappingId mapping : {MappingId::WINDOWS, MappingId::JIS}) {
        unsigned characters = 0;
        for (unsigned pointer = 0; pointer < 120 * CELLS; ++pointer) {
            const uint32_t scalar = UnicodeOfPointer(mapping, pointer);
            if (scalar == 0) continue;
            ++characters;
            const Bytes text = Utf8(scalar);
            for (EncodingId middle : {SJIS, EUC, JIS}) {
                const Converted there = Convert(Settings(UTF8, middle, mapping), text);
                const bool userDefined = pointer >= USER_DEFINED_FIRST && pointer < IBM_EXTENSIONS_FIRST;
                if (middle != SJIS && userDefined) {
                    EXPECT_TRUE(there.outcome.stopped) << std::hex << scalar;
                    continue;
                }
                ASSERT_FALSE(there.outcome.stopped) << std::hex << scalar << " into " << EncodingName(middle);
                const Converted back = Convert(Settings(middle, UTF8, mapping), there.bytes);
                EXPECT_TRUE(SameBytes(text, back.bytes)) << std::hex << scalar << " through " << EncodingName(middle);
            }
        }
        EXPECT_EQ(9604u, characters);  // the double-byte codes Python's cp932 decodes
    }
}

// Text of every ASCII run length around the vectors' widths, with line
// ends at every place in a vector, between codes of the grid (and their
// shifts in 7-bit JIS): each kernel's
// runs and pairs give the bytes the tables give a character at a time, both
// ways, and a bad byte cut in at places all along gives its line and column.
TEST_P(EncodingKernels, RunsAcrossVectorsGiveTheTablesBytes) {
    std::mt19937 random(932);
    struct Place {
        size_t sizes[4];
        uint64_t line, column;
    };
    Bytes texts[4];  // shift_jis, euc-jp, utf-8, jis
    const Bytes kanjiIn = Hex("1b 24 42"), asciiIn = Hex("1b 28 42");
    bool inKanji = false;
    auto shiftJis = [&](bool kanji) {
        if (inKanji != kanji)
            texts[3].insert(texts[3].end(), kanji ? kanjiIn.begin() : asciiIn.begin(),
                            kanji ? kanjiIn.end() : asciiIn.end());
        inKanji = kanji;
    };
    std::vector<Place> places;
    uint64_t line = 1, column = 1;
    for (int part = 0; part < 3000; ++part) {
        const unsigned run = static_cast<unsigned>(random() % 70);
        for (unsigned i = 0; i < run; ++i) {
            const unsigned char byte = random() % 9 == 0 ? '\n' : static_cast<unsigned char>('a' + random() % 26);
            shiftJis(false);
            for (Bytes& text : texts) text.push_back(byte);
            column = byte == '\n' ? 1 : column + 1;
            line += byte == '\n';
        }
        if (part % 50 == 0)
            places.push_back(Place{{texts[0].size(), texts[1].size(), texts[2].size(), texts[3].size()}, line, column});
        for (auto count = random() % 6; count > 0; --count) {
            // JIS X 0208's rows 16-84, the kanji, which every encoding holds alike.
            const unsigned pointer = 15 * CELLS + static_cast<unsigned>(random() % (69 * CELLS));
            const uint32_t scalar = UnicodeOfPointer(MappingId::WINDOWS, pointer);
            if (scalar == 0) continue;
            const unsigned lead = pointer / 188, trail = pointer % 188;
            texts[0].push_back(static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1)));
            texts[0].push_back(static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41)));
            texts[1].push_back(static_cast<unsigned char>(pointer / CELLS + 0xA1));
            texts[1].push_back(static_cast<unsigned char>(pointer % CELLS + 0xA1));
            shiftJis(true);
            texts[3].push_back(static_cast<unsigned char>(pointer / CELLS + 0x21));
            texts[3].push_back(static_cast<unsigned char>(pointer % CELLS + 0x21));
            const Bytes character = Utf8(scalar);
            texts[2].insert(texts[2].end(), character.begin(), character.end());
            ++column;
        }
    }
    shiftJis(false);
    const EncodingId encodings[4] = {SJIS, EUC, UTF8, JIS};
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            EXPECT_TRUE(SameBytes(texts[to], Convert(Settings(encodings[from], encodings[to]), texts[from]).bytes))
                << EncodingName(encodings[from]) << " to " << EncodingName(encodings[to]);
        }
        for (const Place& place : places) {
            Bytes bad(texts[from].begin(), texts[from].begin() + static_cast<long>(place.sizes[from]));
            bad.push_back(0xFF);
            bad.insert(bad.end(), 40, 'a');
            const EncodingOutcome outcome = Convert(Settings(encodings[from], from == 3 ? SJIS : JIS), bad).outcome;
            ASSERT_TRUE(outcome.stopped) << EncodingName(encodings[from]);
            EXPECT_EQ(place.line, outcome.firstBad.line)
                << EncodingName(encodings[from]) << " at " << place.sizes[from];
            EXPECT_EQ(place.column, outcome.firstBad.column)
                << EncodingName(encodings[from]) << " at " << place.sizes[from];
            EXPECT_EQ(place.sizes[from], outcome.firstBad.offset) << EncodingName(encodings[from]);
        }
    }
}

// The edges of a run of two-byte characters, which the vector kernels read
// a vector at a time: what ends the run, after every count of characters
// up to past two vectors of the widest kernel, read as the portable kernel
// reads it (bytes, and the first bad place's offset, line, column and
// bytes), whole and in pieces, into a roomy and a tight output.
TEST_P(EncodingKernels, RunEdgesReadAsThePortableKernelReadsThem) {
    const Kernel* const portable = KernelByName("portable");
    ASSERT_NE(nullptr, portable);
    struct Source {
        EncodingId encoding;
        const char* ends[10];  // hex: what follows the run
    };
    // ASCII, a line end, CR LF, a katakana, a character of two bytes in
    // UTF-8 (×), bytes that are not text, a character the windows and jis
    // mappings read apart (＼ and \), one without a place in Shift_JIS or
    // EUC-JP (€), an IBM extension (ⅰ, which EUC-JP writes as NEC's
    // selection), and the end of the text.
    const Source sources[] = {
        {SJIS, {"61", "0a", "0d 0a", "b1", "81 7e", "85 40", "81 7f", "81 5f", "", nullptr}},
        {EUC, {"61", "0a", "0d 0a", "8e b1", "a1 df", "a9 a1", "a1 41", "a1 c0", "", nullptr}},
        {UTF8, {"61", "0a", "0d 0a", "ef bd b1", "c3 97", "ed a0 80", "e3 81 61", "e2 82 ac", "e2 85 b0", ""}},
    };
    std::mt19937 random(51932);
    for (const Source& source : sources) {
        for (unsigned count = 0; count <= 40; ++count) {
            // Two lines before, then count kanji of rows 16-84 (both halves of Shift_JIS's lead bytes).
            Bytes run = Text("ab\nc\n");
            for (unsigned i = 0; i < count; ++i) {
                unsigned pointer;
                do pointer = 15 * CELLS + static_cast<unsigned>(random() % (69 * CELLS));
                while (UnicodeOfPointer(MappingId::WINDOWS, pointer) == 0);
                const unsigned lead = pointer / 188, trail = pointer % 188;
                const Bytes character =
                    source.encoding == SJIS  ? Bytes{static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                                                    static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41))}
                    : source.encoding == EUC ? Bytes{static_cast<unsigned char>(pointer / CELLS + 0xA1),
                                                     static_cast<unsigned char>(pointer % CELLS + 0xA1)}
                                             : Utf8(UnicodeOfPointer(MappingId::WINDOWS, pointer));
                run.insert(run.end(), character.begin(), character.end());
            }
            for (const char* const* end = source.ends; end < std::end(source.ends) && *end != nullptr; ++end) {
                Bytes text = run;
                const Bytes ending = Hex(*end);
                text.insert(text.end(), ending.begin(), ending.end());
                text.insert(text.end(), 40, 'z');
                for (unsigned to = 0; to < ENCODING_COUNT; ++to) {
                    for (MappingId mapping : {MappingId::WINDOWS, MappingId::JIS}) {
                        for (bool lossy : {false, true}) {
                            const EncodingSettings settings =
                                Settings(source.encoding, static_cast<EncodingId>(to), mapping, LineEnds::KEEP, lossy);
                            ASSERT_TRUE(UseKernel(*portable));
                            const Converted expected = Convert(settings, text);
                            ASSERT_TRUE(UseKernel(*GetParam()));
                            for (size_t piece : {size_t{1} << 20, size_t{7}, size_t{33}}) {
                                for (size_t capacity : {size_t{1} << 16, size_t{100}}) {
                                    const Converted got = Convert(settings, text, piece, capacity);
                                    const auto where = [&] {
                                        return std::string(EncodingName(source.encoding)) + " to " +
                                               EncodingName(static_cast<EncodingId>(to)) + ", " +
                                               std::to_string(count) + " characters then " + *end +
                                               (mapping == MappingId::JIS ? ", jis" : "") + (lossy ? ", lossy" : "") +
                                               ", pieces of " + std::to_string(piece) + ", output of " +
                                               std::to_string(capacity);
                                    };
                                    ASSERT_TRUE(SameBytes(expected.bytes, got.bytes)) << where();
                                    const BadPlace& want = expected.outcome.firstBad;
                                    const BadPlace& place = got.outcome.firstBad;
                                    ASSERT_EQ(expected.outcome.hasBad, got.outcome.hasBad) << where();
                                    ASSERT_EQ(expected.outcome.replaced, got.outcome.replaced) << where();
                                    if (!expected.outcome.hasBad) continue;
                                    EXPECT_EQ(want.offset, place.offset) << where();
                                    EXPECT_EQ(want.line, place.line) << where();
                                    EXPECT_EQ(want.column, place.column) << where();
                                    EXPECT_TRUE(SameBytes(Bytes(want.bytes, want.bytes + want.length),
                                                          Bytes(place.bytes, place.bytes + place.length)))
                                        << where();
                                    EXPECT_EQ(want.character, place.character) << where();
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// Long ASCII runs, which the kernels copy several vectors at a time and
// count the line ends of from the vectors' masks: a bad byte after runs of
// every length around those vectors, with line ends where a vector begins
// and ends and vectors without any, is refused at the line and column of
// its place, counted here byte by byte, and the bytes before it copied.
TEST_P(EncodingKernels, LongAsciiRunsCountTheirLines) {
    std::mt19937 random(20932);
    const struct {
        EncodingId from;
        const char* bad;  // hex, not text of `from`
    } sources[] = {{SJIS, "85 40"}, {EUC, "a9 a1"}, {UTF8, "ff"}, {JIS, "80"}};
    for (unsigned length : {1u, 31u, 32u, 33u, 63u, 64u, 127u, 128u, 129u, 191u, 255u, 256u, 257u, 520u, 1500u}) {
        for (int density = 0; density < 4; ++density) {
            Bytes text;
            uint64_t line = 1, column = 1;
            for (unsigned i = 0; i < length; ++i) {
                // None; one at each vector's first and last byte; one in 16; one in 3.
                const bool end = density == 1   ? i % 32 == 0 || i % 32 == 31 || i % 16 == 15
                                 : density == 2 ? random() % 16 == 0
                                 : density == 3 ? random() % 3 == 0
                                                : false;
                text.push_back(end ? '\n' : static_cast<unsigned char>('a' + i % 26));
                column = end ? 1 : column + 1;
                line += end;
            }
            for (const auto& source : sources) {
                Bytes bad = text;
                const Bytes badBytes = Hex(source.bad);
                bad.insert(bad.end(), badBytes.begin(), badBytes.end());
                bad.insert(bad.end(), 200, 'q');
                for (size_t piece : {size_t{1} << 20, size_t{100}}) {
                    const Converted converted = Convert(Settings(source.from, UTF8), bad, piece);
                    const std::string where = std::string(EncodingName(source.from)) + ", " + std::to_string(length) +
                                              " bytes, line ends " + std::to_string(density) + ", pieces of " +
                                              std::to_string(piece);
                    ASSERT_TRUE(converted.outcome.stopped) << where;
                    EXPECT_EQ(line, converted.outcome.firstBad.line) << where;
                    EXPECT_EQ(column, converted.outcome.firstBad.column) << where;
                    EXPECT_EQ(length, converted.outcome.firstBad.offset) << where;
                    EXPECT_TRUE(SameBytes(text, converted.bytes)) << where;
                }
            }
        }
    }
}

TEST(EncodingCases, NamesAndAliases) {
    const struct {
        const char* name;
        EncodingId encoding;
    } names[] = {{"shift_jis", SJIS}, {"SJIS", SJIS},  {"cp932", SJIS},      {"Windows-31J", SJIS},
                 {"ms_kanji", SJIS},  {"jis", JIS},    {"ISO-2022-JP", JIS}, {"euc-jp", EUC},
                 {"EUCJP", EUC},      {"utf-8", UTF8}, {"UTF8", UTF8}};
    for (const auto& entry : names) {
        EncodingId found;
        ASSERT_TRUE(EncodingByName(entry.name, &found)) << entry.name;
        EXPECT_EQ(entry.encoding, found) << entry.name;
    }
    EncodingId ignored;
    for (const char* unknown : {"", "utf", "shift", "utf-88", "sjis "}) EXPECT_FALSE(EncodingByName(unknown, &ignored));
}

}  // namespace

// The walk to a place between characters names, for every target, the
// first place at or behind it where a character of the text begins; where
// the text ends first, none. The texts put trail bytes that could also
// lead, and characters of every length, next to each other.
TEST(EncodingCases, WalkNamesTheNextCharacterStart) {
    using Characters = std::vector<std::vector<unsigned char>>;
    const struct {
        EncodingId from;
        Characters characters;
    } cases[] = {
        // 亜 (trail 0x9F could lead), ｶ, 表 (trail 0x5C is ASCII's backslash), ソ, a, 0x80, 0xFD.
        {SJIS, {{0x88, 0x9F}, {0xB6}, {0x95, 0x5C}, {0x83, 0x5C}, {'a'}, {0x88, 0x9F}, {0x80}, {0xFD}, {0x95, 0x5C}}},
        // あ, ｶ (SS2), a 3-byte code of JIS X 0212 (SS3), a.
        {EUC, {{0xA4, 0xA2}, {0x8E, 0xB6}, {0x8F, 0xB0, 0xA1}, {'a'}, {0xA4, 0xA2}, {0x8E, 0xB6}}},
        // The byte order mark, é, あ, 😀, a lone continuation byte, a.
        {UTF8,
         {{0xEF, 0xBB, 0xBF}, {0xC3, 0xA9}, {0xE3, 0x81, 0x82}, {0xF0, 0x9F, 0x98, 0x80}, {0x80}, {'a'}, {0xC3, 0xA9}}},
        // ESC $ B, two codes, ESC ( J, a, SO, a katakana, SI, ESC ( B.
        {JIS,
         {{0x1B, '$', 'B'},
          {0x30, 0x21},
          {0x24, 0x22},
          {0x1B, '(', 'J'},
          {'a'},
          {0x0E},
          {0x36},
          {0x0F},
          {0x1B, '(', 'B'},
          {'b'}}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> text;
        std::vector<size_t> starts;
        for (const auto& character : c.characters) {
            starts.push_back(text.size());
            text.insert(text.end(), character.begin(), character.end());
        }
        starts.push_back(text.size());
        for (size_t target = 1; target <= text.size(); ++target) {
            DecoderState state{};
            state.atStart = c.from == UTF8;
            const size_t place = WalkToCharacter(c.from, &state, text.data(), text.size(), target);
            const size_t want = *std::lower_bound(starts.begin(), starts.end(), target);
            EXPECT_EQ(place, want) << EncodingName(c.from) << " target " << target;
            EXPECT_FALSE(state.atStart);
        }
        // A character cut by the text's end is no place to stop behind.
        size_t first = 0;
        while (c.characters[first].size() < 2) ++first;
        const size_t cut = starts[first] + 1;
        DecoderState state{};
        state.atStart = c.from == UTF8;
        EXPECT_EQ(WalkToCharacter(c.from, &state, text.data(), cut, cut), NO_CHARACTER_PLACE) << EncodingName(c.from);
    }
}
