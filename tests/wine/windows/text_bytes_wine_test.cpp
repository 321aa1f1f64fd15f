// text_bytes_wine_test.exe
//
// Bytes that are no text, through slateload.dll on the real clipboard: an
// 8-bit byte whose high bit, cleared, would read as NUL, LF, CR or the
// end-of-file mark (0x80, 0x8A, 0x8D, 0x9A) comes out as the geta mark 〓,
// an ESC followed by one keeps the line going wherever the 1024-byte cut
// falls, and a NUL ends its line's text in a long line too. Each load and
// save returns 1 with the whole text, every line behind the odd byte
// included. The expected bytes are Python's cp932 and iso2022_jp codecs'
// for the same text with U+3013 in place of the byte that is no text.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "wine_checks.h"

namespace {

Bytes Hex(const char* text) {
    Bytes bytes;
    for (const char* p = text; p[0] != '\0' && p[1] != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

const Bytes GETA_SJIS = Hex("81 ac");  // 〓 in cp932

struct Case {
    const char* name;
    int32_t mode;
    Bytes source;    // the file a load reads, or the clipboard text a save writes
    Bytes expected;  // the clipboard text after a load, the file after a save
};

std::vector<Case> Cases() {
    const Bytes long1018 = Bytes(1018, 'a');
    return {
        // 漢字, 0x80, テキスト in Shift_JIS: 漢字〓テキスト in JIS.
        {"Shift_JIS with 80 to JIS", 1, Hex("8a bf 8e 9a 80 83 65 83 4c 83 58 83 67 0a") + "second line\n",
         Hex("1b 24 42 34 41 3b 7a 22 2e 25 46 25 2d 25 39 25 48 1b 28 42 0d 0a") + "second line\r\n"},
        // 漢, 0x80 in ASCII, 字 in JIS: 漢〓字 in Shift_JIS.
        {"JIS with 80 to Shift_JIS", 2, Hex("1b 24 42 34 41 1b 28 42 80 1b 24 42 3b 7a 1b 28 42 0a"),
         Hex("8a bf 81 ac 8e 9a 0d 0a")},
        {"JIS with ESC 8A and 8D to Shift_JIS", 2, Hex("61 1b 8a 62 63 8d 0a") + "next\n",
         Hex("61 1b") + GETA_SJIS + "bc" + GETA_SJIS + "\r\nnext\r\n"},
        {"ESC 9A 9A where the cut falls behind the ESC", 2,
         long1018 + Hex("1b 9a 9a") + Bytes(10, 'b') + "\r\ntwo\r\nthree\r\n",
         long1018 + Hex("1b") + GETA_SJIS + "\r\n" + GETA_SJIS + Bytes(10, 'b') + "\r\ntwo\r\nthree\r\n"},
        {"a NUL in a long line", 1, "ABCDEFGH" + NUL + Bytes(1100, 'b') + "\nnext\n", "ABCDEFGH\r\nnext\r\n"},
    };
}

void TestLoads(TransferFunction slateLoad) {
    for (const Case& c : Cases()) {
        const std::string what = "SlateLoad " + Describe(c.name, c.mode, 0);
        PutFile(PATH, c.source);
        PutFile(TEMP_PATH, ABSENT);
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(PATH, c.mode, 0) == 1, what, "wrong result");
        // CF_TEXT ends at the first NUL: the text with its NULs behind it is all there is.
        CheckBytes(c.expected, LoadedText(c.expected.size(), what), what, "clipboard text");
        CheckBytes(c.source, FileBytes(PATH), what, PATH);
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }
}

void TestSaves(TransferFunction slateSave) {
    for (const Case& c : Cases()) {
        if (c.source.find('\0') != Bytes::npos) continue;  // clipboard text ends at its first NUL
        const std::string what = "SlateSave " + Describe(c.name, c.mode, 0);
        PutFile(PATH, OLD);
        PutFile(TEMP_PATH, ABSENT);
        PutClipboard(c.source + NUL);
        Check(slateSave(PATH, c.mode, 0) == 1, what, "wrong result");
        CheckBytes(c.expected, FileBytes(PATH), what, PATH);
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }
}

}  // namespace

int main() {
    CreateTestWindow();
    const HMODULE module = LoadSlateload();
    TestLoads(Export(module, "SlateLoad"));
    TestSaves(Export(module, "SlateSave"));
    return Summary("text_bytes_wine_test");
}
