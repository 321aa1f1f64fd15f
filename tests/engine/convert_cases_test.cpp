// What ConvertFile writes for given bytes, in tables of cases.
#include <gtest/gtest.h>

#include "bytes.h"
#include "conversion.h"
#include "each_kernel.h"

namespace {

// TEST_P needs a parameterised fixture of the same name, so a new suite in this file must be
// declared here, ahead of its first TEST_P.
SLATELOAD_EACH_KERNEL(LineEnds);
SLATELOAD_EACH_KERNEL(JisToShiftJis);
SLATELOAD_EACH_KERNEL(ShiftJisToJis);
SLATELOAD_EACH_KERNEL(CutRule);

// One row of a table: the bytes given to the converter and the complete output they must produce,
// down to the closing CR LF.
struct Case {
    // Shown only when a row fails, and not unique: "1024 ASCII bytes" stands once for each mode,
    // which is why RunCases prints the mode beside it.
    const char* name;
    // In these tables 1 converts Shift_JIS to JIS and 2 converts JIS to Shift_JIS.
    int mode;
    Bytes input;
    // Empty means that nothing at all is written, which differs from CRLF, the output for an empty
    // line.
    Bytes expected;
};

// Uses EXPECT rather than ASSERT, so one failing row is reported and the rows after it still run.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Starts at a value that is not success, so a result that was never filled in fails the
        // row instead of passing as 0.
        int result = -1;
        const Bytes output = ConvertBytes(c.mode, c.input, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_TRUE(SameBytes(c.expected, output))
            << c.name << " (mode " << c.mode << ")\n  input: " << HexDump(c.input);
    }
}

const Bytes CRLF = Hex("0d 0a");
const Bytes IN = Hex("1b 24 42");   // ESC $ B
const Bytes OUT = Hex("1b 28 42");  // ESC ( B
// The geta mark 〓, as Python's cp932 and iso2022_jp codecs write U+3013.
const Bytes GETA = Hex("81 ac");
// The same mark as a JIS code: lead byte 81 covers rows 21 and 22, a second byte from 9f up
// belongs to row 22, and ac - 7e = 2e. It carries no escapes, so expected bytes must put it
// between IN and OUT.
const Bytes GETA_JIS = Hex("22 2e");

// Filler that comes out unchanged in both modes, one byte for one byte, so count is also the
// offset in the line of whatever follows it.
Bytes A(size_t count) { return Repeat("61", count); }

// Line ends, the end-of-file mark and NUL bytes act alike in both modes on ASCII text.
TEST_P(LineEnds, EveryLineEndComesOutAsCrLf) {
    // Each row holds its name, the input and the expected output, the last two as hex text. An
    // 0x1A matters by its place: in "61 0d 1a 0a 62" the CR ends the first line, the 1a then
    // stands first on the next one and ends the input, so neither the LF nor the 62 is read. In
    // "61 0d 0d 0a 62" the first CR ends a line and the CR LF behind it counts as one more, giving
    // three lines.
    const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> rows = {
        {"no line end at the end", {"61 62 63", "61 62 63 0d 0a"}},
        {"CR LF alone", {"0d 0a", "0d 0a"}},
        {"empty source", {"", ""}},
        {"0x1A first", {"1a 61 62 0d 0a", ""}},
        {"CR LF", {"61 0d 0a 62", "61 0d 0a 62 0d 0a"}},
        {"LF", {"61 0a 62", "61 0d 0a 62 0d 0a"}},
        {"CR", {"61 0d 62", "61 0d 0a 62 0d 0a"}},
        {"CR CR LF", {"61 0d 0d 0a 62", "61 0d 0a 0d 0a 62 0d 0a"}},
        {"LF CR", {"61 0a 0d 62", "61 0d 0a 0d 0a 62 0d 0a"}},
        {"LF LF", {"0a 0a", "0d 0a 0d 0a"}},
        {"CR LF LF", {"61 0d 0a 0a", "61 0d 0a 0d 0a"}},
        {"0x1A in a line splits it", {"61 1a 62 0a 63", "61 0d 0a 62 0d 0a 63 0d 0a"}},
        {"0x1A after a line end ends the input", {"61 0d 0a 1a 62 0d 0a", "61 0d 0a"}},
        {"0x1A after CR, then LF", {"61 0d 1a 0a 62", "61 0d 0a"}},
        {"bytes after a NUL in a line are not written", {"61 00 62 0a 63", "61 0d 0a 63 0d 0a"}},
    };
    std::vector<Case> cases;
    // One table serves both modes because its inputs hold no ESC, SO, SI or 8-bit byte, the bytes
    // on which the modes differ.
    for (int mode : {1, 2}) {
        for (const auto& row : rows) cases.push_back({row.first, mode, Hex(row.second.first), Hex(row.second.second)});
    }
    RunCases(cases);
}

TEST_P(JisToShiftJis, EscapesShiftCodesAndCodes) {
    // The selected set outlives a line end, so a row's later lines depend on its earlier ones. A
    // code such as 30 21 becomes 88 9f: row 30 is 15 past 21, 15 / 2 gives lead 81 + 7, and the
    // odd row puts the second byte at 21 + 7e. In "30 8a" the second byte lies 105 cells past 21
    // in rows of 94, the same place as 31 2c, hence 89 4b. A lone first byte is written here,
    // while mode 1 drops it.
    RunCases({
        {"two-byte code framed by escapes", 2, Hex("1b 24 42 30 21 1b 28 42 61 62 63"), Hex("88 9f 61 62 63 0d 0a")},
        {"SO and SI around katakana", 2, Hex("0e 31 32 0f 31"), Hex("b1 b2 31 0d 0a")},
        {"ESC ( I selects katakana", 2, Hex("1b 28 49 31 1b 28 42 31"), Hex("b1 31 0d 0a")},
        {"ESC $ @ acts as ESC $ B", 2, Hex("1b 24 40 30 21 1b 28 4a 30 21"), Hex("88 9f 30 21 0d 0a")},
        {"ESC ( H returns to ASCII", 2, Hex("1b 24 42 24 22 1b 28 48 24 22"), Hex("82 a0 24 22 0d 0a")},
        {"the grid's corners", 2, IN + Hex("21 21 74 26 7e 7e"), Hex("81 40 ea a4 ef fc 0d 0a")},
        {"Shift_JIS taken as 8-bit JIS: 8E is SO, 9A no text", 2, Hex("8e 9a 41 42 43"), GETA + Hex("c1 c2 c3 0d 0a")},
        {"Shift_JIS taken as 8-bit JIS: 9B A4 C2 is ESC $ B", 2, Hex("9b a4 c2 30 21"), Hex("88 9f 0d 0a")},
        // 80, 8A, 8D and 9A would clear to NUL, LF, CR and the end-of-file mark: no text, in every set.
        {"80 8A 8D 9A in ASCII", 2, Hex("61 80 62 8a 63 8d 64 9a 65"),
         Hex("61") + GETA + Hex("62") + GETA + Hex("63") + GETA + Hex("64") + GETA + Hex("65 0d 0a")},
        {"80 8A 8D 9A among two-byte codes", 2, IN + Hex("30 21 80 8a 8d 9a 30 21"),
         Hex("88 9f") + GETA + GETA + GETA + GETA + Hex("88 9f 0d 0a")},
        {"80 8A 8D 9A among katakana", 2, Hex("0e 31 80 8a 8d 9a 31"),
         Hex("b1") + GETA + GETA + GETA + GETA + Hex("b1 0d 0a")},
        {"ESC 8A keeps the line going", 2, Hex("1b 8a 78 79 7a"), Hex("1b") + GETA + Hex("78 79 7a 0d 0a")},
        {"ESC 80 keeps the line going", 2, Hex("1b 80 41 42"), Hex("1b") + GETA + Hex("41 42 0d 0a")},
        {"ESC 9A 9A, and the lines behind", 2, Hex("1b 9a 9a 62 0d 0a 63 0d 0a"),
         Hex("1b") + GETA + GETA + Hex("62 0d 0a 63 0d 0a")},
        {"ESC 41 8D: the second byte behind ESC is no text either", 2, Hex("1b c1 8d 62"),
         Hex("1b 41") + GETA + Hex("62 0d 0a")},
        {"an 8-bit second byte of a code keeps its high bit", 2, IN + Hex("30 8a"), Hex("89 4b 0d 0a")},
        {"an unknown escape passes as bytes", 2, Hex("1b 28 5a 41 1b 41"), Hex("1b 28 5a 41 1b 41 0d 0a")},
        {"space and controls inside the two-byte set", 2, IN + Hex("20 30 21 09 30 21"),
         Hex("20 88 9f 09 88 9f 0d 0a")},
        {"the two-byte set carries over to the next line", 2, IN + Hex("30 21 0a 30 21") + OUT,
         Hex("88 9f 0d 0a 88 9f 0d 0a")},
        {"the katakana set carries over to the next line", 2, Hex("0e 31 0d 0a 31"), Hex("b1 0d 0a b1 0d 0a")},
        {"a lone first byte at the line end is kept", 2, IN + Hex("30 21 30 0a 30 21"),
         Hex("88 9f 30 0d 0a 88 9f 0d 0a")},
        {"a lone first byte before a NUL is kept", 2, IN + Hex("30 00 30 21"), Hex("30 0d 0a")},
        {"SI in the two-byte set returns to ASCII", 2, IN + Hex("30 21 0f 30 21"), Hex("88 9f 30 21 0d 0a")},
    });
}

TEST_P(ShiftJisToJis, KanjiInAndOutAroundEveryRun) {
    // Unlike mode 2, no set stays open across a line end: a run still open there gets its OUT
    // before the CR LF. 8a bf becomes 34 41 because lead 8a covers rows 33 and 34, bf is at least
    // 9f and so picks row 34, and bf - 7e = 41. Below 9f the second byte loses 1f instead, so 81
    // 29 would give an LF and becomes the geta mark, while 81 3f gives 21 20 and stays.
    RunCases({
        {"two kanji and ASCII", 1, Hex("8a bf 8e 9a 61 62 63"), IN + Hex("34 41 3b 7a") + OUT + Hex("61 62 63 0d 0a")},
        {"a chunk of one kanji ends in ASCII", 1, Hex("8a bf"), IN + Hex("34 41") + OUT + CRLF},
        {"the grid's corners", 1, Hex("81 40 ea a4 ef fc"), IN + Hex("21 21 74 26 7e 7e") + OUT + CRLF},
        {"one half-width katakana", 1, Hex("b1"), IN + Hex("25 22") + OUT + CRLF},
        {"voiced mark folded, A0 as space", 1, Hex("61 62 b6 de a0 78"),
         Hex("61 62") + IN + Hex("25 2c") + OUT + Hex("20 78 0d 0a")},
        {"kanji and katakana share one KANJI_IN", 1, Hex("8a bf b1"), IN + Hex("34 41 25 22") + OUT + CRLF},
        {"semi-voiced mark folded; a mark with no combined form stands alone", 1, Hex("ca df b1 de"),
         IN + Hex("25 51 25 22 21 2b") + OUT + CRLF},
        {"a lone mark", 1, Hex("df"), IN + Hex("21 2c") + OUT + CRLF},
        {"ASCII unchanged", 1, Hex("41 20 7e 09 7f"), Hex("41 20 7e 09 7f 0d 0a")},
        {"80 is no text: the geta mark", 1, Hex("61 80 62"), Hex("61") + IN + GETA_JIS + OUT + Hex("62 0d 0a")},
        {"80 among kanji joins their run; FD FE FF lose the high bit and are ASCII", 1, Hex("8a bf 80 fd fe ff 8a bf"),
         IN + Hex("34 41") + GETA_JIS + OUT + Hex("7d 7e 7f") + IN + Hex("34 41") + OUT + CRLF},
        {"pairs that would convert to NUL, LF, CR or the mark are no text", 1, Hex("81 1f 81 29 81 2c 81 39 61"),
         IN + GETA_JIS + GETA_JIS + GETA_JIS + GETA_JIS + OUT + Hex("61 0d 0a")},
        {"a pair below 0x40 that gives a printable cell keeps it", 1, Hex("81 3f"), IN + Hex("21 20") + OUT + CRLF},
        {"IBM extensions become their first twin: NEC-selected, NEC row 13, JIS X 0208", 1,
         Hex("fa 40 fa 4a fa 54 fc 4b"), IN + Hex("7c 71 2d 35 22 4c 7c 6e") + OUT + CRLF},
        {"IBM extensions as a Windows editor saves them, among kanji", 1, Hex("8a bf fb fc fa b1 fa 40 fa 5c 61"),
         IN + Hex("34 41 7c 62 79 75 7c 71 79 21") + OUT + Hex("61 0d 0a")},
        {"the user-defined area becomes the geta mark: first, middle and last code", 1, Hex("f0 40 f5 9f f9 fc"),
         IN + Hex("22 2e 22 2e 22 2e") + OUT + CRLF},
        {"a user-defined code between ASCII and kanji", 1, Hex("61 f0 80 8a bf 62"),
         Hex("61") + IN + Hex("22 2e 34 41") + OUT + Hex("62 0d 0a")},
        {"invalid pairs beside them keep the arithmetic's bytes", 1, Hex("f0 3f f0 7f f9 fd fa 3f fa 7f fc 4c fc fc"),
         IN + Hex("7e 7e 7f 5f 93 21 92 7e 93 5f 97 2d 98 7e") + OUT + CRLF},
        {"each line opens its own run", 1, Hex("8a bf 0a 8a bf"),
         IN + Hex("34 41") + OUT + CRLF + IN + Hex("34 41") + OUT + CRLF},
        {"a lone first byte at the line end is dropped", 1, Hex("61 8a 0a 62"), Hex("61 0d 0a 62 0d 0a")},
        {"a lone first byte after kanji is dropped, the run still closes", 1, Hex("8a bf 8a"),
         IN + Hex("34 41") + OUT + CRLF},
        {"a lone first byte before a NUL is dropped", 1, Hex("8a 00 62"), CRLF},
    });
}

// Writer callback for ConvertBuffer. The context must be the Bytes that collects the output; each
// block is appended, so blocks join in the order they are handed over.
bool Collect(void* context, const unsigned char* bytes, int32_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    // True accepts the block; false would make the conversion fail.
    return true;
}

// Every geta mark written is counted once, also where a line is cut, where
// it runs off a source block, or where a NUL sends it back to the chunk reader.
TEST_P(ShiftJisToJis, GetaMarksAreCounted) {
    // One state serves every case, so the counts also require each conversion to start
    // replacedCount from zero: without that, "three on two lines" would report 4 after the case
    // before it.
    static ConversionState conversion;  // too large for the stack
    Bytes shortLines;                   // 65500 bytes: the next line starts 36 bytes short of the source block's end
    for (int i = 0; i < 655; ++i) {
        // 99 letters and an LF make 100 bytes, and 655 such lines make the 65500.
        const Bytes line = A(99) + Hex("0a");
        shortLines.insert(shortLines.end(), line.begin(), line.end());
    }
    // In the last case the long line has 48 bytes but only 36 fit before the block ends. Its four
    // marks, at bytes 20 to 27, lie inside those 36, so counting them again once the rest of the
    // line arrives would give 9 instead of 4 + 1 = 5. In the NUL case the second code is never
    // written and must not count.
    const struct {
        const char* name;
        Bytes input;
        uint64_t count;
    } cases[] = {
        {"no user-defined code", Hex("fa 40 8a bf f0 3f fc 4c fa 7f"), 0},
        {"one", Hex("f0 40"), 1},
        {"three on two lines", Hex("f0 40 0a 61 f5 9f f9 fc 0d 0a"), 3},
        {"one across the limit, carried into the next line", A(1023) + Hex("f0 40 0a"), 1},
        {"a line of them cut twice", Repeat("f9 fc", 1100), 1100},
        {"before a NUL, the line converted again by the chunk reader", Hex("f0 40 00 f0 40 0a f0 40"), 2},
        {"in a line running off the source block", shortLines + A(20) + Repeat("f0 40", 4) + A(20) + Hex("0a f0 40"),
         5},
    };
    for (const auto& c : cases) {
        // Fresh for each case, since Collect only appends.
        Bytes output;
        EXPECT_EQ(ConvertBuffer(conversion, 1, c.input.data(), c.input.size(), ByteWriter{Collect, &output}), 0)
            << c.name;
        EXPECT_EQ(conversion.replacedCount, c.count) << c.name;
        // Ties the count to the right bytes: the output collected here must equal what
        // ConvertBytes gives for the same input.
        EXPECT_TRUE(SameBytes(ConvertBytes(1, c.input), output)) << c.name;
    }
}

// The cut rule around byte 1024: whatever straddles the limit goes whole into the next line.
TEST_P(CutRule, NothingIsSplitAtTheLimit) {
    const Bytes kanji = Hex("8a bf"), kanjiJis = Hex("34 41");
    // A line of 1023 bytes stays whole, while 1024 bytes of ASCII are cut after 1020 and the last
    // 4 open the next line. The cut moves to keep a code together: behind the 3 bytes of IN, the
    // 509th code takes bytes 1020 and 1021, so the first line consumes 1021 bytes. A NUL within
    // the chunk ends the text before any cut, so 1022 letters and a NUL give one line of 1022; the
    // rest is skipped up to the line end.
    RunCases({
        {"1024 ASCII bytes", 1, A(1024) + CRLF, A(1020) + CRLF + A(4) + CRLF},
        {"1024 ASCII bytes", 2, A(1024) + CRLF, A(1020) + CRLF + A(4) + CRLF},
        {"1030 ASCII bytes without a line end", 2, A(1030), A(1020) + CRLF + A(10) + CRLF},
        {"1023 ASCII bytes fill no chunk", 1, A(1023) + CRLF + A(1), A(1023) + CRLF + A(1) + CRLF},
        {"two-byte character across the limit", 1, A(1023) + kanji + CRLF,
         A(1020) + CRLF + A(3) + IN + kanjiJis + OUT + CRLF},
        {"half-width katakana at the limit", 1, A(1023) + Hex("b1 0d 0a"),
         A(1020) + CRLF + A(3) + IN + Hex("25 22") + OUT + CRLF},
        {"a run of kanji cut: each part framed", 1, Repeat("8a bf", 513),
         IN + Repeat("34 41", 510) + OUT + CRLF + IN + Repeat("34 41", 3) + OUT + CRLF},
        {"escape sequence across the limit", 2, A(1022) + IN + Hex("30 21") + OUT,
         A(1020) + CRLF + A(2) + Hex("88 9f 0d 0a")},
        {"two-byte code across the limit, the set carried over", 2, IN + Repeat("30 21", 511),
         Repeat("88 9f", 509) + CRLF + Repeat("88 9f", 2) + CRLF},
        // A NUL ends its line's text, in a long line as in a short one.
        {"a NUL in a long line", 1, Hex("41 42 43 44 45 46 47 48 00") + Repeat("62", 1100) + CRLF + A(1),
         Hex("41 42 43 44 45 46 47 48") + CRLF + A(1) + CRLF},
        {"a NUL in a long line", 2, A(500) + Hex("00") + Repeat("62", 600) + CRLF + A(1), A(500) + CRLF + A(1) + CRLF},
        {"a NUL in the last bytes of a full chunk", 2, A(1022) + Hex("00") + Repeat("62", 10) + CRLF, A(1022) + CRLF},
        {"a NUL as the last byte of a full chunk", 2, A(1023) + Hex("00 62 62 0d 0a 63"),
         A(1023) + CRLF + Hex("63") + CRLF},
        {"a NUL in the second chunk of a line", 1, A(1500) + Hex("00") + Repeat("62", 1000) + Hex("0d 0a 63"),
         A(1020) + CRLF + A(480) + CRLF + Hex("63") + CRLF},
        {"a NUL in a long line ended by CR, an LF behind", 2, A(8) + Hex("00") + Repeat("62", 1100) + Hex("0d 0a 0a"),
         A(8) + CRLF + CRLF},
        // An ESC step clears no byte into a line end or the mark, wherever the cut falls.
        {"ESC 9A carried across the limit", 2, A(1019) + Hex("1b 9a 61 62 63 64 0d 0a 65 0d 0a"),
         A(1019) + Hex("1b") + CRLF + GETA + Hex("61 62 63 64") + CRLF + Hex("65") + CRLF},
        {"ESC 9A 9A with the cut behind it", 2, A(1018) + Hex("1b 9a 9a") + Repeat("62", 10) + CRLF + Hex("63 0d 0a"),
         A(1018) + Hex("1b") + GETA + CRLF + GETA + Repeat("62", 10) + CRLF + Hex("63") + CRLF},
        {"ESC 8A carried across the limit", 2, A(1020) + Hex("1b 8a 61 62") + CRLF + Hex("63 0d 0a"),
         A(1020) + CRLF + Hex("1b") + GETA + Hex("61 62") + CRLF + Hex("63") + CRLF},
    });
}

// The largest a chunk can grow: katakana alternating with ASCII, every
// character gaining an escape. It is the record bound the engine sizes its
// buffers by, exactly.
TEST_P(CutRule, DensestChunkFitsTheWorkBuffer) {
    Bytes input;
    // 511 pairs are 1022 bytes, and the katakana added below makes 1023, the longest line that is
    // not cut. Beginning and ending with katakana gives 512 of them against 511 letters.
    for (int i = 0; i < 511; ++i) input = input + Hex("b1 61");
    input = input + Hex("b1 0d 0a");  // 1023 bytes, katakana first and last
    const Bytes output = ConvertBytes(1, input);
    // Each katakana grows to 3 + 2 + 3 = 8 bytes, so the record takes 512 * 8 + 511 + 2 = 4609
    // bytes. Equality, not an upper bound, makes the test fail when either the constant or the
    // escape framing changes.
    EXPECT_EQ(output.size(), static_cast<size_t>(RECORD_CAPACITY));
    Bytes expected;
    for (int i = 0; i < 511; ++i) expected = expected + IN + Hex("25 22") + OUT + Hex("61");
    expected = expected + IN + Hex("25 22") + OUT + CRLF;
    // The size alone would not show misplaced escapes, so the bytes are compared as well.
    EXPECT_TRUE(SameBytes(expected, output));
}

}  // namespace
