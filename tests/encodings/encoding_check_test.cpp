// The reading of a source alone (the check of --to-jis and --to-sjis) skips
// ASCII a word at a time, takes runs of two-byte codes by a table of what
// each code is, and counts lines and columns apart from the decoding. Each
// text here puts an edge of that where the steps change (a bad byte, a lead
// byte at a word's or a piece's end, an escape at every position in a word,
// NEC's row 13 and IBM's codes, a LF right before a bad place, a bad place
// in the first line of a later piece), and the reading must give what the
// same reading a unit at a time gives: counts, first place, shift, bytes
// taken from each piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "each_kernel.h"
#include "encoding_conversion.h"

using namespace encodings;

namespace {

constexpr EncodingId SJIS = EncodingId::SHIFT_JIS;
constexpr EncodingId JIS = EncodingId::JIS;

struct Read {
    EncodingCheck check;
    std::vector<size_t> taken;  // from each piece, with what the one before left
};

// Reads `text` cut at `cuts` (ascending), what a piece leaves carried into the next, as a caller does.
Read ReadInPieces(bool unitByUnit, EncodingId from, MappingId mapping, uint8_t shift, const Bytes& text,
                  const std::vector<size_t>& cuts) {
    Read read;
    StartEncodingCheck(&read.check, from, mapping, shift);
    Bytes held;
    size_t at = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : text.size();
        held.insert(held.end(), text.begin() + at, text.begin() + end);
        at = end;
        const bool final = i == cuts.size();
        const size_t taken = unitByUnit ? CheckEncodingPieceUnitByUnit(&read.check, held.data(), held.size(), final)
                                        : CheckEncodingPiece(&read.check, held.data(), held.size(), final);
        read.taken.push_back(taken);
        held.erase(held.begin(), held.begin() + taken);
    }
    return read;
}

::testing::AssertionResult SameReading(EncodingId from, MappingId mapping, uint8_t shift, const Bytes& text,
                                       const std::vector<size_t>& cuts) {
    const Read fast = ReadInPieces(false, from, mapping, shift, text, cuts);
    const Read plain = ReadInPieces(true, from, mapping, shift, text, cuts);
    const EncodingCheck& f = fast.check;
    const EncodingCheck& p = plain.check;
    std::string differs;
    const auto compare = [&differs](const char* what, uint64_t a, uint64_t b) {
        if (a != b)
            differs +=
                std::string(" ") + what + " " + std::to_string(a) + " (one at a time: " + std::to_string(b) + ")";
    };
    for (size_t i = 0; i < fast.taken.size(); ++i) compare("taken from a piece", fast.taken[i], plain.taken[i]);
    compare("bytes", f.bytesIn, p.bytesIn);
    compare("characters", f.characters, p.characters);
    compare("line", f.line, p.line);
    compare("line start", f.lineStart, p.lineStart);
    compare("not text", f.notText, p.notText);
    compare("outside JIS X 0208", f.outsideJisX0208, p.outsideJisX0208);
    compare("shift", f.decoder.shift, p.decoder.shift);
    compare("shift out", f.decoder.shiftOut, p.decoder.shiftOut);
    compare("has a bad place", f.hasBad, p.hasBad);
    if (p.hasBad) {
        compare("first bad offset", f.firstBad.offset, p.firstBad.offset);
        compare("first bad line", f.firstBad.line, p.firstBad.line);
        compare("first bad column", f.firstBad.column, p.firstBad.column);
        compare("first bad length", f.firstBad.length, p.firstBad.length);
        if (f.firstBad.length == p.firstBad.length)
            for (unsigned i = 0; i < p.firstBad.length; ++i)
                compare("first bad byte", f.firstBad.bytes[i], p.firstBad.bytes[i]);
    }
    if (differs.empty()) return ::testing::AssertionSuccess();
    std::string where = " cut at";
    for (size_t cut : cuts) where += " " + std::to_string(cut);
    return ::testing::AssertionFailure() << EncodingName(from) << (mapping == MappingId::JIS ? " (jis mapping)" : "")
                                         << " of " << HexDump(text) << where << ":" << differs;
}

Bytes Ascii(size_t count, bool lineEndLast) {
    Bytes bytes(count, 'a');
    if (lineEndLast && count != 0) bytes.back() = '\n';
    return bytes;
}

struct EdgeCase {
    EncodingId from;
    const char* hex;
};

const EdgeCase EDGES[] = {
    {SJIS, "82 a0 88 9f"},                      // hiragana and a kanji
    {SJIS, "87 40"},                            // NEC's row 13
    {SJIS, "ed 40 fa 40 fa 55"},                // NEC's selection of IBM's codes, IBM's own (twins in row 92 and row 2)
    {SJIS, "f0 40"},                            // the user-defined area
    {SJIS, "85 40 61"},                         // no character, an ASCII trail read again
    {SJIS, "85 9f"},                            // no character, both bytes
    {SJIS, "81 20 81 fd 81 7f"},                // trail bytes that are none
    {SJIS, "80 a0 fd fe ff"},                   // the single bytes Windows reads
    {SJIS, "b1 de 82 a0 c0"},                   // katakana between codes
    {SJIS, "0a 85 40"},                         // a LF right before a bad place
    {SJIS, "81 0a 82"},                         // a lead byte before a LF, one at the end
    {SJIS, "e3 81 82 e3 81 84"},                // UTF-8
    {JIS, "1b 24 42 30 21 2d 21 1b 28 42"},     // a kanji, row 13
    {JIS, "1b 24 42 29 21 30 0a 21 1b 28 42"},  // no character; a second byte that is none
    {JIS, "1b 24 42 30 21 0a 29 21"},           // a bad place on a line that starts in kanji
    {JIS, "1b 24 42 30 21 1b 28 42 0a 1b 24 42 29 21"},
    {JIS, "1b 28 49 31 60 1b 28 42 0e 31 0f"},  // katakana by escape and by SO, one out of its range
    {JIS, "0e 0a 61 0f"},                       // a bad place after a LF inside SO
    {JIS, "1b 28 4a 5c 7e 1b 28 42 5c"},        // Roman under the jis mapping
    {JIS, "1b 41 1b 24 41 1b 28"},              // escapes of no shift, one cut at the end
    {JIS, "82 a0 61 1b 24 42 30"},              // 8-bit bytes; a code cut at the end
    {JIS, "1b 24 40 30 21 1b 28 48 0a 1b"},     // the other escapes to kanji and ASCII; a lone ESC
};

SLATELOAD_EACH_KERNEL(EncodingCheckKernels);

// Each edge behind every count of ASCII (a LF last or not) that moves it
// through the positions of a word, whole and cut at every place.
TEST_P(EncodingCheckKernels, EdgesGiveWhatTheReadingOneAtATimeGives) {
    for (const EdgeCase& edge : EDGES) {
        for (size_t before = 0; before <= 17; ++before) {
            for (bool lineEndBefore : {false, true}) {
                const Bytes text = Ascii(before, lineEndBefore) + Hex(edge.hex) + Hex("61 0a 62");
                for (MappingId mapping : {MappingId::WINDOWS, MappingId::JIS}) {
                    ASSERT_TRUE(SameReading(edge.from, mapping, JIS_ASCII, text, {}));
                    for (size_t cut = 1; cut < text.size(); ++cut)
                        ASSERT_TRUE(SameReading(edge.from, mapping, JIS_ASCII, text, {cut}));
                }
            }
        }
    }
}

// A piece of 7-bit JIS may start in any shift, as the runner guesses it.
TEST_P(EncodingCheckKernels, JisFromEachShift) {
    for (uint8_t shift : {JIS_ASCII, JIS_KANJI, JIS_KATAKANA, JIS_ROMAN}) {
        for (const char* hex : {"30 21 29 21 0a 30 21", "31 32 0a 7e 1b 28 42 0a 1b 24 42 29 21", "0a 61 62 80"}) {
            const Bytes text = Hex(hex);
            for (size_t cut = 0; cut < text.size(); ++cut)
                ASSERT_TRUE(SameReading(JIS, MappingId::JIS, shift, text,
                                        cut == 0 ? std::vector<size_t>{} : std::vector<size_t>{cut}));
        }
    }
}

// Texts of random pieces of each encoding (many LFs among them, long runs of
// ASCII and of codes), cut at random places into up to five pieces.
TEST_P(EncodingCheckKernels, RandomTextsGiveWhatTheReadingOneAtATimeGives) {
    const std::vector<const char*> shiftJisParts = {"61",       "0a",    "0d 0a", "20 41 42 43 44 45 46 47",
                                                    "82 a0",    "88 9f", "87 40", "fa 40",
                                                    "ed 40",    "85 40", "85 9f", "81",
                                                    "81 20",    "b1",    "80",    "ff",
                                                    "e3 81 82", "f0 40"};
    const std::vector<const char*> jisParts = {"61",       "0a",       "20 41 42 43 44 45 46 47",
                                               "1b 24 42", "1b 28 42", "1b 28 4a",
                                               "1b 28 49", "0e",       "0f",
                                               "30 21",    "2d 21",    "29 21",
                                               "7e 7e",    "1b",       "1b 24",
                                               "80",       "5c",       "31"};
    std::mt19937 random(932);
    for (int round = 0; round < 400; ++round) {
        const EncodingId from = round % 2 == 0 ? SJIS : JIS;
        const std::vector<const char*>& parts = from == SJIS ? shiftJisParts : jisParts;
        Bytes text;
        const int length = static_cast<int>(random() % 3000);
        for (int i = 0; i < length; ++i) {
            const char* part = parts[random() % parts.size()];
            // runs of one part, for long ASCII and long runs of codes
            const auto copies = static_cast<unsigned>(random() % 8 == 0 ? 1 + random() % 60 : 1);
            for (unsigned copy = 0; copy < copies; ++copy) text = text + Hex(part);
        }
        std::vector<size_t> cuts;
        for (auto i = static_cast<unsigned>(random() % 5); i > 0 && !text.empty(); --i)
            cuts.push_back(random() % text.size());
        std::sort(cuts.begin(), cuts.end());
        for (MappingId mapping : {MappingId::WINDOWS, MappingId::JIS})
            ASSERT_TRUE(SameReading(from, mapping, JIS_ASCII, text, cuts));
    }
}

// More LFs in a part than a byte of a count holds, with bad places before and after.
TEST_P(EncodingCheckKernels, ManyLineEnds) {
    for (EncodingId from : {SJIS, JIS}) {
        const Bytes text = Repeat("0a", 2100) + Hex("80 61") + Repeat("0a 61", 1100) + Hex("1b 41");
        for (size_t cut : {size_t{0}, size_t{5}, size_t{2040}, size_t{2101}, size_t{3000}})
            ASSERT_TRUE(SameReading(from, MappingId::WINDOWS, JIS_ASCII, text,
                                    cut == 0 ? std::vector<size_t>{} : std::vector<size_t>{cut}));
    }
}

}  // namespace
