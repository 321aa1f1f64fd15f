// The guesser over a table of small texts (the Japanese ones spelled by
// Python's codecs: cp932, euc_jp, iso2022_jp, utf-8), whole, in every split
// in two and a byte at a time; and what a prefix cut in a character gives.
#include <gtest/gtest.h>

#include <string>

#include "../common/bytes.h"
#include "guess.h"

namespace {

using E = GuessedEncoding;
using L = LineEnds;

// One row of the table: `hex` spells the text, and the same two answers must come out however the
// text is split. `name` serves only the failure messages.
struct GuessCase {
    const char* name;
    const char* hex;
    GuessedEncoding encoding;
    // Expected even where the encoding is UNKNOWN: the row with a NUL byte still wants LF.
    LineEnds lineEnds;
};

// 日本語の文章です。 and カタカナ、ひらがな in each encoding.
#define SENTENCE_SJIS "93 fa 96 7b 8c ea 82 cc 95 b6 8f cd 82 c5 82 b7 81 42"
#define SENTENCE_EUC "c6 fc cb dc b8 ec a4 ce ca b8 be cf a4 c7 a4 b9 a1 a3"
// Between the two escape sequences stand the EUC bytes with their high bits cleared: c6 fc there
// is 46 7c here.
#define SENTENCE_JIS "1b 24 42 46 7c 4b 5c 38 6c 24 4e 4a 38 3e 4f 24 47 24 39 21 23 1b 28 42"
#define SENTENCE_UTF8 "e6 97 a5 e6 9c ac e8 aa 9e e3 81 ae e6 96 87 e7 ab a0 e3 81 a7 e3 81 99 e3 80 82"
// Read as Shift_JIS, these bytes pass as half-width katakana, apart from e9 a4, which passes as
// one two-byte character. Validity alone therefore cannot settle the guess.
#define KANA_EUC "a5 ab a5 bf a5 ab a5 ca a1 a2 a4 d2 a4 e9 a4 ac a4 ca"
// The trail bytes 4a, 5e, 69 and 41 lie in the ASCII range, where EUC-JP puts no byte of a
// two-byte character.
#define KANA_SJIS "83 4a 83 5e 83 4a 83 69 81 41 82 d0 82 e7 82 aa 82 c8"

// A text of n bytes is guessed n + 3 times: once whole, n + 1 times in two pieces and once
// bytewise. A new row gets all of these without further code.
const GuessCase CASES[] = {
    {"empty", "", E::ASCII, L::NONE},
    {"ascii without a line end", "61 62 63", E::ASCII, L::NONE},
    {"ascii LF", "61 0a 62 0a", E::ASCII, L::LF},
    {"ascii CR LF", "61 0d 0a 62 0d 0a", E::ASCII, L::CRLF},
    {"ascii CR, the last at the end", "61 0d 62 0d", E::ASCII, L::CR},
    {"ascii LF and CR LF", "61 0a 62 0d 0a", E::ASCII, L::MIXED},
    {"ascii CR LF and a lone CR", "61 0d 0a 62 0d 63", E::ASCII, L::MIXED},
    {"ascii CR CR LF", "61 0d 0d 0a", E::ASCII, L::MIXED},
    {"ascii with a terminal's escape", "1b 5b 31 6d 61 1b 5b 30 6d 0a", E::ASCII, L::LF},
    {"shift_jis", SENTENCE_SJIS " 0a", E::SHIFT_JIS, L::LF},
    {"shift_jis katakana and hiragana", KANA_SJIS " 0d 0a", E::SHIFT_JIS, L::CRLF},
    {"shift_jis with NEC's circled digits", "87 40 87 41 " SENTENCE_SJIS, E::SHIFT_JIS, L::NONE},
    {"shift_jis half-width katakana among kanji", "b6 c0 b6 c5 " SENTENCE_SJIS, E::SHIFT_JIS, L::NONE},
    {"euc-jp, valid Shift_JIS too", SENTENCE_EUC " 0a", E::EUC_JP, L::LF},
    {"euc-jp katakana, valid Shift_JIS too", KANA_EUC " 0d", E::EUC_JP, L::CR},
    {"euc-jp with half-width katakana", SENTENCE_EUC " 8e b6 8e c0", E::EUC_JP, L::NONE},
    {"euc-jp with JIS X 0212", SENTENCE_EUC " 8f b0 a1", E::EUC_JP, L::NONE},
    {"jis", SENTENCE_JIS " 0a", E::JIS, L::LF},
    {"jis ESC $ @ and ESC ( J", "1b 24 40 34 41 3b 7a 1b 28 4a 61 0d 0a", E::JIS, L::CRLF},
    {"jis katakana by ESC ( I", "1b 28 49 36 40 36 45 1b 28 42", E::JIS, L::NONE},
    {"jis katakana by SO and SI", "61 0e 36 40 0f 62", E::JIS, L::NONE},
    {"jis JIS X 0212 and the 1990 announcer", "1b 24 28 44 30 21 1b 26 40 1b 24 42 30 21 1b 28 42", E::JIS, L::NONE},
    {"jis codes going on past a line end", "1b 24 42 30 21 0a 30 21 1b 28 42 0a", E::JIS, L::LF},
    {"utf-8", SENTENCE_UTF8 " 0a", E::UTF_8, L::LF},
    {"utf-8 with a byte order mark", "ef bb bf 61 0a", E::UTF_8, L::LF},
    {"utf-8 of four bytes", "f0 9f 98 80", E::UTF_8, L::NONE},
    // Broken text: every candidate fails.
    {"a byte no encoding has", "82 a0 ff", E::UNKNOWN, L::NONE},
    {"a NUL byte", "61 00 62 0a", E::UNKNOWN, L::LF},
    {"utf-16", "ff fe 42 30 0a 00", E::UNKNOWN, L::LF},
    {"a UTF-8 surrogate", "ed a0 80", E::UNKNOWN, L::NONE},
    {"a UTF-8 overlong form", "e0 80 80", E::UNKNOWN, L::NONE},
    {"UTF-8 past U+10FFFF", "f4 90 80 80", E::UNKNOWN, L::NONE},
    {"shift_jis cut in its last character", SENTENCE_SJIS " 82", E::UNKNOWN, L::NONE},
    {"jis with half a code", "1b 24 42 30 1b 28 42", E::UNKNOWN, L::NONE},
    {"jis with an escape it cannot have", "1b 24 42 30 21 1b 28 5a", E::UNKNOWN, L::NONE},
    {"jis cut in an escape sequence", "1b 24 42 30 21 1b 28", E::UNKNOWN, L::NONE},
    {"jis katakana set with a lower-case byte", "1b 28 49 36 61 1b 28 42", E::UNKNOWN, L::NONE},
};

// Feeds the text to one state piece by piece. `cuts` holds offsets from the start of the text,
// ascending and none past its size; otherwise the unsigned `cut - from` would wrap to a huge
// length. Cuts {2, 3} of a five-byte text give pieces of 2, 1 and 2 bytes, and no cuts give one
// piece.
EncodingGuess GuessInPieces(const Bytes& text, const std::vector<size_t>& cuts, GuessEnd end) {
    GuessState state;
    StartGuess(&state);
    size_t from = 0;
    for (size_t cut : cuts) {
        // A cut at 0 makes this piece empty, which must not change the answer.
        GuessMore(&state, text.data() + from, cut - from);
        from = cut;
    }
    // The rest after the last cut, empty when that cut is the text's end.
    GuessMore(&state, text.data() + from, text.size() - from);
    return FinishGuess(&state, end);
}

// Joins both answers in one string, so that a single comparison covers them and a failure prints
// names instead of numbers.
std::string Describe(EncodingGuess guess) {
    return std::string(EncodingName(guess.encoding)) + " (" + LineEndsName(guess.lineEnds) + ")";
}

TEST(Guess, EachTextWholeInTwoPiecesAndByteByByte) {
    for (const GuessCase& c : CASES) {
        const Bytes text = Hex(c.hex);
        const std::string expected = Describe({c.encoding, c.lineEnds});
        EXPECT_EQ(Describe(GuessEncoding(text.data(), text.size())), expected) << c.name << ": " << HexDump(text);
        // Both ends are included, so an empty first piece and an empty last piece are tried too.
        // In 61 0d 0a the cut at 2 parts CR from LF, and the answer must still be CRLF.
        for (size_t cut = 0; cut <= text.size(); ++cut)
            EXPECT_EQ(Describe(GuessInPieces(text, {cut}, GuessEnd::WHOLE_TEXT)), expected)
                << c.name << ", cut at " << cut;
        std::vector<size_t> everyByte;
        // Starts at 1 and stops before the size, so that no piece is empty: three bytes give the
        // cuts 1 and 2. An empty or one-byte text gets no cuts.
        for (size_t cut = 1; cut < text.size(); ++cut) everyByte.push_back(cut);
        EXPECT_EQ(Describe(GuessInPieces(text, everyByte, GuessEnd::WHOLE_TEXT)), expected) << c.name << ", bytewise";
    }
}

// A prefix of a large file ends wherever the read stopped: a character or an
// escape sequence cut there does not count against the encoding, and a CR
// there may be the first half of a CR LF.
TEST(Guess, APrefixMayEndInsideACharacter) {
    // Each row holds two answers for the same bytes, one for each way of ending the guess.
    const struct {
        const char* name;
        const char* hex;
        GuessedEncoding prefix;
        GuessedEncoding whole;
    } cases[] = {
        {"utf-8 cut in a character", SENTENCE_UTF8 " e3 81", E::UTF_8, E::UNKNOWN},
        {"shift_jis cut after a lead byte", SENTENCE_SJIS " 82", E::SHIFT_JIS, E::UNKNOWN},
        {"euc-jp cut after 8e", SENTENCE_EUC " 8e", E::EUC_JP, E::UNKNOWN},
        {"jis cut in an escape sequence", "1b 24 42 30 21 1b 28", E::JIS, E::UNKNOWN},
        {"jis cut in a code", "1b 24 42 30 21 30", E::JIS, E::UNKNOWN},
    };
    for (const auto& c : cases) {
        const Bytes text = Hex(c.hex);
        // Without cuts the text goes in as one piece, so only the end passed to FinishGuess
        // differs between the two checks.
        EXPECT_EQ(GuessInPieces(text, {}, GuessEnd::PREFIX).encoding, c.prefix) << c.name;
        EXPECT_EQ(GuessInPieces(text, {}, GuessEnd::WHOLE_TEXT).encoding, c.whole) << c.name;
    }
    // One full CR LF, then a CR with nothing behind it: as a prefix it leaves CRLF standing, as a
    // whole text it counts as a lone CR and makes the line ends MIXED.
    const Bytes crAtTheEnd = Hex("61 0d 0a 62 0d");
    EXPECT_EQ(GuessInPieces(crAtTheEnd, {}, GuessEnd::PREFIX).lineEnds, L::CRLF);
    EXPECT_EQ(GuessInPieces(crAtTheEnd, {}, GuessEnd::WHOLE_TEXT).lineEnds, L::MIXED);
}

}  // namespace
