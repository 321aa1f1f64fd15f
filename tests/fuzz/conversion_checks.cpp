#include "conversion_checks.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "conversion.h"
#include "in_place_converter.h"

namespace {

// The conversion's record: too large for the stack.
ConversionState conversion;

constexpr unsigned char NUL = 0x00, TAB = 0x09, LF = 0x0A, CR = 0x0D, EOF_MARK = 0x1A, ESC = 0x1B;

// The longest text a chunk can grow to in mode 1, without its CR LF.
constexpr size_t LONGEST_JIS_RECORD = RECORD_CAPACITY - 2;

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsHalfWidthKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }
bool IsJisByte(unsigned char b) { return b >= 0x21 && b <= 0x7E; }

std::string Describe(const std::string& what, const Bytes& input, const Bytes& output) {
    return what + "\n  input  (" + std::to_string(input.size()) + " bytes): " + HexDump(input, 0, 96) + "\n  output (" +
           std::to_string(output.size()) + " bytes): " + HexDump(output, 0, 96);
}

std::string Difference(const std::string& what, const Bytes& expected, const Bytes& actual) {
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const size_t at = static_cast<size_t>(mismatch.first - expected.begin());
    const size_t from = at < 16 ? 0 : at - 16;
    return what + ": first difference at offset " + std::to_string(at) + " (expected " +
           std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) + ")\n  expected from " +
           std::to_string(from) + ": " + HexDump(expected, from) + "\n  actual   from " + std::to_string(from) + ": " +
           HexDump(actual, from);
}

// Printable ASCII lines of `length` bytes in all (at least 2), each ending in
// CR LF, into `text`. Lines of plain ASCII come out unchanged in both modes,
// and the state after them is the state at the start of a conversion.
void AsciiLines(size_t length, Bytes& text) {
    constexpr size_t LINE = 64;
    static const Bytes line = [] {
        Bytes bytes(LINE, 'a');
        for (size_t k = 0; k + 2 < LINE; ++k) bytes[k] = static_cast<unsigned char>('a' + k % 26);
        bytes[LINE - 2] = CR;
        bytes[LINE - 1] = LF;
        return bytes;
    }();
    text.clear();
    while (length - text.size() > LINE + 1) text.insert(text.end(), line.begin(), line.end());
    // The last line takes what is left, at least its CR LF.
    text.insert(text.end(), length - text.size() - 2, 'z');
    text.push_back(CR);
    text.push_back(LF);
}

Bytes WithoutLineEnds(const Bytes& text) {
    Bytes bytes;
    for (unsigned char b : text) {
        if (b != CR && b != LF) bytes.push_back(b);
    }
    return bytes;
}

// Mode 1 output. No CR LF pair can stand inside a record: a pair converts
// to a first byte of 0x21 or more, so the records are exactly the pieces
// between CR LFs. Without lead bytes in the input no pair arithmetic runs,
// the only source of 8-bit bytes; without ESC bytes as well, every ESC in
// the output is one the pass wrote, so each record's escapes can be read.
std::string JisRecordsFault(const Bytes& input, const Bytes& output) {
    const bool noPairs = std::none_of(input.begin(), input.end(), IsLeadByte);
    const bool noEscapes = noPairs && std::find(input.begin(), input.end(), ESC) == input.end();
    size_t number = 0;
    for (const Bytes& record : SplitAtCrLf(output)) {
        ++number;
        const std::string where = "mode 1, record " + std::to_string(number) + ": ";
        if (record.size() > LONGEST_JIS_RECORD)
            return Describe(where + std::to_string(record.size()) + " bytes, more than any chunk grows to", input,
                            output);
        if (noPairs && std::any_of(record.begin(), record.end(), [](unsigned char b) { return b >= 0x80; }))
            return Describe(where + "an 8-bit byte out of input without lead bytes", input, output);
        if (!noEscapes) continue;
        bool wide = false;
        for (size_t i = 0; i < record.size(); ++i) {
            if (record[i] != ESC) continue;
            const bool in = i + 2 < record.size() && record[i + 1] == '$' && record[i + 2] == 'B';
            const bool out = i + 2 < record.size() && record[i + 1] == '(' && record[i + 2] == 'B';
            if (!(wide ? out : in))
                return Describe(where + "an escape at offset " + std::to_string(i) + " that does not switch the set",
                                input, output);
            wide = !wide;
            i += 2;
        }
        if (wide) return Describe(where + "it ends in the two-byte set", input, output);
    }
    return {};
}

// The conversion's output, collected as the engine writes it, block by block.
bool Collect(void* context, const unsigned char* bytes, int32_t count) {
    Bytes& output = *static_cast<Bytes*>(context);
    output.insert(output.end(), bytes, bytes + count);
    return true;
}

// A source in two pieces, read as one.
struct TwoPieces {
    const unsigned char* first;
    size_t firstLeft;
    const unsigned char* second;
    size_t secondLeft;
};

size_t Take(const unsigned char*& piece, size_t& left, unsigned char* buffer, size_t room) {
    const size_t count = std::min(left, room);
    if (count > 0) std::memcpy(buffer, piece, count);
    piece += count;
    left -= count;
    return count;
}

int32_t ReadTwoPieces(void* context, unsigned char* buffer, int32_t capacity, bool*) {
    TwoPieces& source = *static_cast<TwoPieces*>(context);
    const size_t room = static_cast<size_t>(capacity);
    size_t count = Take(source.first, source.firstLeft, buffer, room);
    count += Take(source.second, source.secondLeft, buffer + count, room - count);
    return static_cast<int32_t>(count);
}

// The reader takes the source in blocks: with a block boundary in the middle
// of the input, behind ASCII lines, the output is those lines and then the
// input's own output. The lines are read from a buffer kept from call to
// call, and the input from where it stands.
std::string BlockBoundaryFault(int mode, const Bytes& input, const Bytes& output) {
    const size_t block = static_cast<size_t>(STREAM_BUFFER_SIZE);
    size_t leadLength = block - input.size() / 2 % block;
    if (leadLength < 2) leadLength += block;
    static Bytes lead, paddedOutput;
    AsciiLines(leadLength, lead);
    TwoPieces source{lead.data(), lead.size(), input.data(), input.size()};
    paddedOutput.clear();
    const int result =
        ConvertWith(conversion, mode, ByteReader{ReadTwoPieces, &source}, ByteWriter{Collect, &paddedOutput});
    const bool same =
        paddedOutput.size() == lead.size() + output.size() &&
        std::equal(lead.begin(), lead.end(), paddedOutput.begin()) &&
        std::equal(output.begin(), output.end(), paddedOutput.begin() + static_cast<std::ptrdiff_t>(lead.size()));
    if (result != 0 || !same) {
        Bytes expected = lead;
        expected.insert(expected.end(), output.begin(), output.end());
        return Difference("mode " + std::to_string(mode) + ": behind " + std::to_string(lead.size()) +
                              " bytes of ASCII lines (result " + std::to_string(result) +
                              ")\n  input: " + HexDump(input, 0, 96),
                          expected, paddedOutput);
    }
    return {};
}

// The output's line ends are CR LF alone, and no byte of it is a NUL or the
// end-of-file mark: a byte that would read as one is no text and comes out
// as the geta mark.
std::string ControlBytesFault(int mode, const Bytes& input, const Bytes& output) {
    for (size_t i = 0; i < output.size(); ++i) {
        const unsigned char b = output[i];
        const char* what = nullptr;
        if (b == NUL) what = "a NUL";
        else if (b == EOF_MARK) what = "the end-of-file mark";
        else if (b == CR && (i + 1 == output.size() || output[i + 1] != LF)) what = "a bare CR";
        else if (b == LF && (i == 0 || output[i - 1] != CR)) what = "a bare LF";
        if (what != nullptr)
            return Describe(
                "mode " + std::to_string(mode) + ": " + what + " in the output at offset " + std::to_string(i), input,
                output);
    }
    return {};
}

// The input with the bytes between each NUL and the end of its line taken out.
Bytes WithoutTextBehindNuls(const Bytes& input) {
    Bytes kept;
    bool behindNul = false;
    for (unsigned char b : input) {
        if (b == CR || b == LF || b == EOF_MARK) behindNul = false;
        if (!behindNul) kept.push_back(b);
        if (b == NUL) behindNul = true;
    }
    return kept;
}

Bytes EngineConvert(int mode, const Bytes& input) {
    int result = 0;
    return ConvertInMemory(mode, input, &result);
}

}  // namespace

bool SameUpToOneRecordBreak(int mode, const Bytes& alone, const Bytes& placed) {
    if (placed == alone) return true;
    static const Bytes crLf = {CR, LF}, runBreak = {ESC, '(', 'B', CR, LF, ESC, '$', 'B'};
    const size_t at = static_cast<size_t>(
        std::mismatch(alone.begin(), alone.end(), placed.begin(), placed.end()).first - alone.begin());
    for (const Bytes* inserted : {&crLf, &runBreak}) {
        if (inserted == &runBreak && mode != MODE_SJIS_TO_JIS) continue;
        if (placed.size() != alone.size() + inserted->size()) continue;
        const auto from = placed.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::equal(inserted->begin(), inserted->end(), from) &&
            std::equal(alone.begin() + static_cast<std::ptrdiff_t>(at), alone.end(),
                       from + static_cast<std::ptrdiff_t>(inserted->size())))
            return true;
    }
    return false;
}

std::string LinePlaceFault(int mode, const Bytes& input, size_t offset, ConvertFunction convert) {
    const auto lineEnd =
        std::find_if(input.begin(), input.end(), [](unsigned char b) { return b == CR || b == LF || b == EOF_MARK; });
    const size_t lineLength = static_cast<size_t>(lineEnd - input.begin());
    if (lineLength >= MOST_PLACED_LINE || (!input.empty() && input[0] == EOF_MARK)) return {};
    if (mode == MODE_SJIS_TO_JIS && std::find(input.begin(), lineEnd, ESC) != lineEnd) return {};
    Bytes placed(offset, 'a');
    placed.insert(placed.end(), input.begin(), input.end());
    Bytes expected(offset, 'a');
    const Bytes alone = convert(mode, input);
    expected.insert(expected.end(), alone.begin(), alone.end());
    const Bytes output = convert(mode, placed);
    if (SameUpToOneRecordBreak(mode, expected, output)) return {};
    return Difference("mode " + std::to_string(mode) + ": the first line behind " + std::to_string(offset) +
                          " bytes of ASCII\n  input: " + HexDump(input, 0, 96),
                      expected, output);
}

bool checkEveryBlockBoundary = false;

Bytes ConvertInMemory(int mode, const Bytes& input, int* result) {
    Bytes output;
    output.reserve(input.size() * 2 + 64);  // most outputs fit: one allocation
    *result = ConvertBuffer(conversion, mode, input.data(), input.size(), ByteWriter{Collect, &output});
    return output;
}

std::vector<Bytes> SplitAtCrLf(const Bytes& text) {
    std::vector<Bytes> records;
    auto start = text.begin();
    for (auto at = start; at != text.end(); ++at) {
        if (*at == CR && at + 1 != text.end() && at[1] == LF) {
            records.emplace_back(start, at);
            start = ++at + 1;
        }
    }
    if (start != text.end()) records.emplace_back(start, text.end());
    return records;
}

std::string ArbitraryInputFault(int mode, const Bytes& input) {
    int result = 0;
    const Bytes output = ConvertInMemory(mode, input, &result);
    const uint64_t replacedCount = conversion.replacedCount;
    if (result != 0)
        return Describe("mode " + std::to_string(mode) + ": ConvertBuffer returned " + std::to_string(result), input,
                        output);

    const size_t size = output.size();
    if (size > 0 && (size < 2 || output[size - 2] != CR || output[size - 1] != LF))
        return Describe("mode " + std::to_string(mode) + ": the output does not end in CR LF", input, output);

    const std::string controls = ControlBytesFault(mode, input, output);
    if (!controls.empty()) return controls;

    if (mode == MODE_SJIS_TO_JIS) {
        const std::string fault = JisRecordsFault(input, output);
        if (!fault.empty()) return fault;
        if (conversion.kanjiShift != 0)
            return Describe("mode 1: the conversion ended in the two-byte set", input, output);
    } else {
        // The pass removes or rewrites bytes, and writes two for a byte that
        // is no text at most: no line outgrows twice the chunk.
        for (const Bytes& piece : SplitAtCrLf(output)) {
            if (piece.size() > static_cast<size_t>(2 * CHUNK_LIMIT))
                return Describe("mode 2: a line of " + std::to_string(piece.size()) + " bytes between CR LFs", input,
                                output);
        }
    }

    // The first line placed across the cut at offsets the input picks: one
    // of 1000-1030, and one of 1017-1020, where an escape sequence's step
    // runs before the cut and its last bytes are carried behind it.
    for (const size_t offset : {1000 + input.size() % 31, 1017 + input.size() % 4}) {
        const std::string placed = LinePlaceFault(mode, input, offset, EngineConvert);
        if (!placed.empty()) return placed;
    }

    // A NUL ends its line's text, in a long line as in a short one: the
    // bytes behind it up to the line end change nothing.
    if (std::find(input.begin(), input.end(), NUL) != input.end()) {
        const Bytes cut = WithoutTextBehindNuls(input);
        int cutResult = 0;
        const Bytes cutOutput = ConvertInMemory(mode, cut, &cutResult);
        if (cutOutput != output)
            return Difference("mode " + std::to_string(mode) + ": the bytes behind a NUL in a line changed the output",
                              cutOutput, output);
    }

    // The 64 KB in front cost more than the other checks together: while
    // fuzzing, one input size in 32 gets them.
    if (checkEveryBlockBoundary || input.size() % 32 == 5) {
        const std::string fault = BlockBoundaryFault(mode, input, output);
        if (!fault.empty()) return fault;
    }

    Bytes inPlace;
    uint64_t inPlaceCount = 0;
    try {
        inPlace = reference::Convert(mode, input, nullptr, &inPlaceCount);
    } catch (const std::exception& error) {
        return Describe(std::string("the in-place converter failed: ") + error.what(), input, output);
    }
    if (inPlace != output)
        return Difference("mode " + std::to_string(mode) + ": the engine against the in-place converter\n  input (" +
                              std::to_string(input.size()) + " bytes): " + HexDump(input, 0, 96),
                          inPlace, output);
    if (inPlaceCount != replacedCount)
        return Describe("mode " + std::to_string(mode) + ": " + std::to_string(replacedCount) +
                            " geta marks counted, the in-place converter wrote " + std::to_string(inPlaceCount),
                        input, output);
    return {};
}

std::string ReadJisLines(const Bytes& text, JisCharacters& characters) {
    if (!text.empty() && (text.size() < 2 || text[text.size() - 2] != CR || text.back() != LF))
        return "the JIS text does not end in CR LF";
    characters.reserve(characters.size() + text.size());
    size_t lineNumber = 0;
    for (const Bytes& line : SplitAtCrLf(text)) {
        ++lineNumber;
        const auto fault = [&](const std::string& what, size_t at) {
            return "JIS line " + std::to_string(lineNumber) + ", offset " + std::to_string(at) + ": " + what +
                   "\n  line: " + HexDump(line, at < 16 ? 0 : at - 16);
        };
        bool wide = false;
        bool afterIn = false;   // ESC $ B was the last thing: a two-byte code must follow
        bool afterOut = false;  // ESC ( B was the last thing: ASCII or the line end must follow
        size_t i = 0;
        while (i < line.size()) {
            const unsigned char b = line[i];
            if (b == ESC) {
                if (i + 2 >= line.size()) return fault("a cut escape sequence", i);
                if (line[i + 1] == '$' && line[i + 2] == 'B') {
                    if (wide) return fault("ESC $ B inside a run of two-byte codes", i);
                    if (afterOut) return fault("ESC ( B ESC $ B changes nothing", i);
                    wide = afterIn = true;
                } else if (line[i + 1] == '(' && line[i + 2] == 'B') {
                    if (!wide) return fault("ESC ( B in ASCII", i);
                    if (afterIn) return fault("ESC $ B ESC ( B frames nothing", i);
                    wide = afterIn = false;
                    afterOut = true;
                } else {
                    return fault("an escape sequence other than ESC $ B and ESC ( B", i);
                }
                i += 3;
                continue;
            }
            afterIn = afterOut = false;
            if (wide) {
                if (i + 1 >= line.size()) return fault("half a two-byte code at the line end", i);
                if (!IsJisByte(b) || !IsJisByte(line[i + 1])) return fault("a two-byte code outside 0x21-0x7E", i);
                characters.push_back(b << 8 | line[i + 1]);
                i += 2;
            } else {
                if (b != TAB && (b < 0x20 || b > 0x7E)) return fault("a byte that is no printable ASCII", i);
                characters.push_back(b);
                i += 1;
            }
        }
        if (wide) return fault("the line ends in the two-byte set", line.size());
    }
    return {};
}

void EndLine(ShiftJisText& text, Bytes& line, int kind) {
    if (kind == 1 && line.empty() && !text.bytes.empty() && text.bytes.back() == CR) kind = 2;
    text.longestLine = std::max(text.longestLine, line.size());
    text.bytes.insert(text.bytes.end(), line.begin(), line.end());
    if (kind != 1) text.bytes.push_back(CR);
    if (kind != 0) text.bytes.push_back(LF);
    text.lines.insert(text.lines.end(), line.begin(), line.end());
    text.lines.push_back(CR);
    text.lines.push_back(LF);
    line.clear();
}

// Each instruction byte b does, by b % 8:
//   0-2  an ASCII character: the next byte % 96 gives 0x20-0x7E, or TAB for 95
//   3-4  a two-byte character: the next two bytes pick one of the 94 x 94
//        codes in its Shift_JIS form (lead 81-9F E0-EF, trail 40-7E 80-FC)
//   5    a half-width katakana: 0xA1 + the next byte % 63
//   6    a line end: the next byte % 3 gives CR, LF or CR LF
//   7    the last character again, 8 x the next byte times (long lines)
// Missing bytes read as 0; building stops at 16 KB, room for several cut lines.
ShiftJisText ShiftJisFromFuzzBytes(const uint8_t* data, size_t size) {
    constexpr size_t MOST_BYTES = 16 * 1024;
    ShiftJisText text;
    Bytes line;
    Bytes last = {'x'};
    size_t i = 0;
    const auto next = [&]() -> unsigned { return i < size ? data[i++] : 0u; };
    while (i < size && text.bytes.size() + line.size() < MOST_BYTES) {
        const unsigned op = next() % 8;
        if (op <= 2) {
            const unsigned c = next() % 96;
            last = {static_cast<unsigned char>(c == 95 ? TAB : 0x20 + c)};
        } else if (op <= 4) {
            const unsigned n = (next() << 8 | next()) % (94 * 94);
            const unsigned lead = n / 188, trail = n % 188;
            last = {static_cast<unsigned char>(lead < 31 ? 0x81 + lead : 0xE0 + lead - 31),
                    static_cast<unsigned char>(trail < 63 ? 0x40 + trail : 0x80 + trail - 63)};
        } else if (op == 5) {
            last = {static_cast<unsigned char>(0xA1 + next() % 63)};
            text.hasHalfWidth = true;
        } else if (op == 6) {
            EndLine(text, line, static_cast<int>(next() % 3));
            continue;
        } else {
            // One resize rather than a growing insert per copy: long lines are the bulk of the text.
            const size_t count = 8 * next(), at = line.size();
            line.resize(at + count * last.size());
            for (size_t k = 0; k < count * last.size(); ++k) line[at + k] = last[k % last.size()];
            continue;
        }
        line.insert(line.end(), last.begin(), last.end());
    }
    if (!line.empty()) {
        // The last line has no line end of its own; the conversion gives it CR LF.
        text.longestLine = std::max(text.longestLine, line.size());
        text.bytes.insert(text.bytes.end(), line.begin(), line.end());
        text.lines.insert(text.lines.end(), line.begin(), line.end());
        text.lines.push_back(CR);
        text.lines.push_back(LF);
    }
    return text;
}

RoundTripResult RoundTrip(const ShiftJisText& text) {
    RoundTripResult outcome;
    int result = 0;
    const Bytes jis = ConvertInMemory(MODE_SJIS_TO_JIS, text.bytes, &result);
    if (result != 0) {
        outcome.fault = Describe("to JIS: ConvertBuffer returned " + std::to_string(result), text.bytes, jis);
        return outcome;
    }
    JisCharacters characters;
    const std::string framing = ReadJisLines(jis, characters);
    if (!framing.empty()) {
        outcome.fault = framing + "\n  source: " + HexDump(text.bytes, 0, 96);
        return outcome;
    }
    const Bytes back = ConvertInMemory(MODE_JIS_TO_SJIS, jis, &result);
    if (result != 0) {
        outcome.fault = Describe("back to Shift_JIS: ConvertBuffer returned " + std::to_string(result), jis, back);
        return outcome;
    }

    if (text.hasHalfWidth) {
        // Widened katakana do not come back half-width, but the text reads the same in JIS.
        for (size_t i = 0; i < back.size(); i += IsLeadByte(back[i]) ? 2 : 1) {
            if (IsHalfWidthKana(back[i])) {
                outcome.fault =
                    Describe("a half-width katakana came back at offset " + std::to_string(i), text.bytes, back);
                return outcome;
            }
        }
        const Bytes again = ConvertInMemory(MODE_SJIS_TO_JIS, back, &result);
        JisCharacters charactersAgain;
        const std::string framingAgain = ReadJisLines(again, charactersAgain);
        if (result != 0 || !framingAgain.empty() || charactersAgain != characters)
            outcome.fault =
                Describe("the round trip does not read as the same JIS characters " + framingAgain, text.bytes, back);
        return outcome;
    }

    size_t longestJisLine = 0;
    for (const Bytes& line : SplitAtCrLf(jis)) longestJisLine = std::max(longestJisLine, line.size());
    const size_t limit = static_cast<size_t>(CHUNK_LIMIT);
    outcome.comparedExactly = text.longestLine < limit && longestJisLine < limit;
    if (outcome.comparedExactly) {
        if (back != text.lines) outcome.fault = Difference("Shift_JIS to JIS and back", text.lines, back);
    } else if (WithoutLineEnds(back) != WithoutLineEnds(text.lines)) {
        outcome.fault = Difference("Shift_JIS to JIS and back, line ends left out", WithoutLineEnds(text.lines),
                                   WithoutLineEnds(back));
    }
    return outcome;
}
