// Which text a mode 1 save takes, and how Unicode becomes Shift_JIS, over the
// host stand-in. CF_TEXT is in the ANSI code page of CF_LOCALE's language, or
// of the system without a locale; a save takes its bytes only when that is
// code page 932 and the owner placed CF_TEXT first, else the Unicode text,
// whose JIS standard code points are spelled as code page 932 spells them.
// Expected bytes come from Python's cp932, gbk, cp1252 and iso2022_jp codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bytes.h"
#include "host_clipboard.h"
#include "platform.h"
#include "slateload.h"

namespace {

constexpr UINT NO_FORMAT = 0;
constexpr LCID NO_LOCALE = 0;
constexpr LCID JAPANESE = 0x0411;
constexpr LCID ENGLISH = 0x0409;

// The CF_TEXT owner's text "±×÷ §° A" CR LF in each code page it may be in,
// and its JIS form: characters that 1252, 936 and 932 all have, as other bytes.
const Bytes ANSI_IN_932 = Hex("81 7d 81 7e 81 80 20 81 98 81 8b 20 41 0d 0a 00");
const Bytes ANSI_IN_936 = Hex("a1 c0 a1 c1 a1 c2 20 a1 ec a1 e3 20 41 0d 0a 00");
const Bytes ANSI_IN_1252 = Hex("b1 d7 f7 20 a7 b0 20 41 0d 0a 00");
const Bytes ANSI_AS_JIS = Hex("1b 24 42 21 5e 21 5f 21 60 1b 28 42 20 1b 24 42 21 78 21 6b 1b 28 42 20 41 0d 0a");
// The Unicode owner's text "日本 〜−‖ ¢£¬ —‾ é" CR LF: the JIS standard's code
// points, which code page 932 spells otherwise, and é, which it best-fits to e.
const Bytes UNICODE_TEXT =
    Hex("e5 65 2c 67 20 00 1c 30 12 22 16 20 20 00 a2 00 a3 00 ac 00 20 00 14 20 3e 20 20 00"
        "e9 00 0d 00 0a 00 00 00");
const Bytes UNICODE_AS_JIS =
    Hex("1b 24 42 46 7c 4b 5c 1b 28 42 20 1b 24 42 21 41 21 5d 21 42 1b 28 42 20 1b 24 42"
        "21 71 21 72 22 4c 1b 28 42 20 1b 24 42 21 3d 21 31 1b 28 42 20 65 0d 0a");

class ClipboardCodePageTest : public ::testing::Test {
protected:
    void SetUp() override { HostReset(); }
    void TearDown() override { HostReset(); }

    static Bytes Locale(LCID id) {
        Bytes bytes(sizeof id, 0);
        std::memcpy(&bytes[0], &id, sizeof id);
        return bytes;
    }

    void ExpectNothingLeaked(const std::string& what) {
        EXPECT_EQ(HostOpenHandles(), 0) << what << ": open file handles";
        EXPECT_EQ(HostLiveBlocks(), 0) << what << ": blocks neither freed nor taken by the clipboard";
        EXPECT_FALSE(HostClipboardIsOpen()) << what << ": clipboard left open";
        EXPECT_EQ(HostMisuses(), 0) << what << ": calls on handles or blocks that were not open";
        EXPECT_EQ(HostLiveWindows(), 0) << what << ": windows left";
    }

    // Saves in `mode` through the ANSI and the wide export: the result, the
    // last error and the file.
    void ExpectSave(const std::string& what, int32_t mode, const Bytes& saved, DWORD lastError) {
        for (const bool wide : {false, true}) {
            const std::string how = what + (wide ? " (SlateSaveW)" : " (SlateSave)");
            SetLastError(ERROR_FILE_NOT_FOUND);  // whatever came before, a 1 leaves its own code
            const int32_t result = wide ? SlateSaveW(widePath.c_str(), mode, 0) : SlateSave(path.c_str(), mode, 0);
            EXPECT_EQ(result, 1) << how;
            EXPECT_EQ(GetLastError(), lastError) << how << ": the last error";
            ExpectNothingLeaked(how);
            EXPECT_TRUE(SameBytes(saved, FileExists(path) ? ReadFile(path) : Bytes{})) << how;
            EXPECT_FALSE(FileExists(path + ".tmp")) << how << ": the temporary file remains";
        }
    }

    TempDir dir;
    const std::string path = dir.Path("text.jis");
    const std::wstring widePath = std::wstring(path.begin(), path.end());
};

// Every owner order, with no locale, a Japanese one and an English one, on
// systems of code page 932, 936 and 1252.
TEST_F(ClipboardCodePageTest, ModeOneTakesCfTextOnlyInCodePage932) {
    const struct {
        const char* name;
        UINT first, second;
    } orders[] = {
        {"Unicode only", CF_UNICODETEXT, NO_FORMAT},
        {"CF_TEXT only", CF_TEXT, NO_FORMAT},
        {"CF_TEXT, then Unicode", CF_TEXT, CF_UNICODETEXT},
        {"Unicode, then CF_TEXT", CF_UNICODETEXT, CF_TEXT},
    };
    for (const UINT system : {932u, 936u, 1252u}) {
        for (const LCID locale : {NO_LOCALE, JAPANESE, ENGLISH}) {
            // The code page the CF_TEXT owner wrote in, as the system reads it.
            const UINT textCodePage = locale == JAPANESE ? 932 : locale == ENGLISH ? 1252 : system;
            const Bytes& ansi = textCodePage == 932 ? ANSI_IN_932 : textCodePage == 936 ? ANSI_IN_936 : ANSI_IN_1252;
            for (const auto& order : orders) {
                const std::string what = std::string(order.name) + ", code page " + std::to_string(system) +
                                         ", locale " + std::to_string(locale);
                HostReset();
                HostSetAnsiCodePage(system);
                std::vector<std::pair<UINT, Bytes>> formats;
                for (const UINT format : {order.first, order.second})
                    if (format != NO_FORMAT) formats.emplace_back(format, format == CF_TEXT ? ansi : UNICODE_TEXT);
                if (locale != NO_LOCALE) formats.emplace_back(CF_LOCALE, Locale(locale));
                PutClipboardFormats(formats);
                const bool unicodeOwner =
                    order.first == CF_UNICODETEXT || (order.second == CF_UNICODETEXT && textCodePage != 932);
                ExpectSave(what, 1, unicodeOwner ? UNICODE_AS_JIS : ANSI_AS_JIS, ERROR_SUCCESS);
            }
        }
    }
}

// Code points of the JIS standard tables, each spelled as code page 932 does;
// best fit stays; what has neither becomes "?" and is reported.
TEST_F(ClipboardCodePageTest, ModeOneSpellsUnicodeForCodePage932) {
    const struct {
        const char* name;
        Bytes unicode;
        Bytes jis;
        DWORD lastError;
    } cases[] = {
        {"〜 − ‖", Hex("1c 30 12 22 16 20 00 00"), Hex("1b 24 42 21 41 21 5d 21 42 1b 28 42 0d 0a"), ERROR_SUCCESS},
        {"¢ £ ¬", Hex("a2 00 a3 00 ac 00 00 00"), Hex("1b 24 42 21 71 21 72 22 4c 1b 28 42 0d 0a"), ERROR_SUCCESS},
        {"— ‾", Hex("14 20 3e 20 00 00"), Hex("1b 24 42 21 3d 21 31 1b 28 42 0d 0a"), ERROR_SUCCESS},
        {"code page 932's own ～ － ∥", Hex("5e ff 0d ff 25 22 00 00"),
         Hex("1b 24 42 21 41 21 5d 21 42 1b 28 42 0d 0a"), ERROR_SUCCESS},
        {"best fit: é ¥", Hex("e9 00 a5 00 00 00"), Hex("65 5c 0d 0a"), ERROR_SUCCESS},
        {"丂, which JIS X 0208 lacks", Hex("78 00 02 4e 00 00"), Hex("78 3f 0d 0a"),
         SLATELOAD_ERROR_CHARACTERS_REPLACED},
        {"an emoji, a surrogate pair (a \"?\" for each half, as Wine writes)", Hex("3d d8 00 de 61 00 00 00"),
         Hex("3f 3f 61 0d 0a"), SLATELOAD_ERROR_CHARACTERS_REPLACED},
        {"a lone surrogate", Hex("3d d8 61 00 00 00"), Hex("3f 61 0d 0a"), SLATELOAD_ERROR_CHARACTERS_REPLACED},
    };
    for (const UINT system : {932u, 1252u}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + ", code page " + std::to_string(system);
            HostReset();
            HostSetAnsiCodePage(system);
            PutClipboardFormats({{CF_UNICODETEXT, c.unicode}});
            ExpectSave(what, 1, c.jis, c.lastError);
        }
    }
}

// Our own loads come back byte for byte on every code page: mode 2's
// Shift_JIS is tagged Japanese, and the bytes of any other load are marked
// as a file's own, not text of the system's code page.
TEST_F(ClipboardCodePageTest, OwnLoadsComeBackAsTheyAre) {
    // 日本 CR LF, ｱ CR LF: Shift_JIS 93FA 967B and B1, JIS 467C 4B5C and (widened) 2522.
    const Bytes shiftJis = Hex("93 fa 96 7b 0d 0a b1 0d 0a");
    const Bytes jis = Hex("1b 24 42 46 7c 4b 5c 1b 28 42 0d 0a 1b 24 42 25 22 1b 28 42 0d 0a");
    const struct {
        int32_t mode;
        Bytes file;
    } loads[] = {{0, shiftJis}, {2, jis}, {7, shiftJis}};
    for (const UINT system : {932u, 936u, 1252u}) {
        for (const auto& load : loads) {
            const std::string what =
                "mode " + std::to_string(load.mode) + " load, code page " + std::to_string(system) + ", mode 1 save";
            HostReset();
            HostSetAnsiCodePage(system);
            WriteFile(path, load.file);
            ASSERT_EQ(SlateLoad(path.c_str(), load.mode, 0), 1) << what;
            ExpectSave(what, 1, jis, ERROR_SUCCESS);
        }
    }
}

// The loaded-bytes mark vouches only for the CF_TEXT bytes it was placed
// with: text another program put in their place without emptying the
// clipboard is read by the code page rule, as if there were no mark, and a
// tool that copies every format unchanged keeps a mark that still holds.
TEST_F(ClipboardCodePageTest, TheLoadedBytesMarkVouchesOnlyForItsText) {
    const Bytes shiftJis = Hex("83 65 83 58 83 67 0d 0a");  // テスト CR LF
    const Bytes jis = Hex("1b 24 42 25 46 25 39 25 48 1b 28 42 0d 0a");
    // "café £" at code page 1252, and its JIS: é best-fits to e, £ is U+FFE1 in 932 (81 92, JIS 2172).
    const Bytes cafe = Hex("63 61 66 e9 20 a3 00");
    const Bytes cafeAsJis = Hex("63 61 66 65 20 1b 24 42 21 72 1b 28 42 0d 0a");
    const UINT mark = RegisterClipboardFormatW(L"slateload loaded bytes");
    enum class After { UNTOUCHED, TEXT_REPLACED, EVERY_FORMAT_COPIED };
    const struct {
        const char* name;
        After after;
        Bytes saved;
    } cases[] = {
        {"untouched", After::UNTOUCHED, jis},
        {"CF_TEXT replaced without emptying the clipboard", After::TEXT_REPLACED, cafeAsJis},
        {"every format copied unchanged", After::EVERY_FORMAT_COPIED, jis},
    };
    for (const auto& c : cases) {
        HostReset();
        HostSetAnsiCodePage(1252);
        WriteFile(path, shiftJis);
        ASSERT_EQ(SlateLoad(path.c_str(), 0, 0), 1) << c.name;
        if (c.after == After::TEXT_REPLACED) {
            ASSERT_TRUE(OpenClipboard(nullptr));
            const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, cafe.size());
            std::memcpy(GlobalLock(block), cafe.data(), cafe.size());
            GlobalUnlock(block);
            ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
            ASSERT_TRUE(CloseClipboard());
        } else if (c.after == After::EVERY_FORMAT_COPIED) {
            const auto text = ClipboardFormat(CF_TEXT);
            const auto markBytes = ClipboardFormat(mark);
            ASSERT_TRUE(text && markBytes) << c.name;
            PutClipboardFormats({{CF_TEXT, *text}, {mark, *markBytes}});
        }
        ExpectSave(c.name, 1, c.saved, ERROR_SUCCESS);
    }
}

// A user-defined character (F040) becomes the geta mark 〓 in mode 1: a
// save or a load that wrote one reports characters replaced.
TEST_F(ClipboardCodePageTest, GetaMarksAreReportedAsReplaced) {
    const Bytes userDefined = Hex("61 f0 40 0d 0a");
    const Bytes geta = Hex("61 1b 24 42 22 2e 1b 28 42 0d 0a");
    HostReset();
    HostSetAnsiCodePage(932);
    PutClipboardFormats({{CF_TEXT, userDefined + Hex("00")}});
    ExpectSave("a mode 1 save of a user-defined character", 1, geta, SLATELOAD_ERROR_CHARACTERS_REPLACED);
    HostReset();
    WriteFile(path, userDefined);
    EXPECT_EQ(SlateLoad(path.c_str(), 1, 0), 1);
    EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_CHARACTERS_REPLACED) << "a mode 1 load: the last error";
    const Bytes text = ClipboardFormat(CF_TEXT).value_or(Bytes{});
    EXPECT_TRUE(
        SameBytes(geta + Hex("00"), Bytes(text.begin(), text.begin() + std::min(text.size(), geta.size() + 1))));
    ExpectNothingLeaked("a mode 1 load");
}

// A byte that is no text (0x80 would clear to NUL) becomes the geta mark in
// either mode, and the call says so as it does for mode 1's marks.
TEST_F(ClipboardCodePageTest, BytesThatAreNoTextAreReportedAsReplaced) {
    struct Case {
        int32_t mode;
        Bytes file;
        Bytes clipboard;  // CF_TEXT after the load, its NUL included
    };
    const Case cases[] = {
        {2, Hex("61 80 62 0a"), Hex("61 81 ac 62 0d 0a 00")},
        {1, Hex("61 80 62 0a"), Hex("61 1b 24 42 22 2e 1b 28 42 62 0d 0a 00")},
    };
    for (const Case& c : cases) {
        const std::string what = "a mode " + std::to_string(c.mode) + " load of 61 80 62";
        HostReset();
        WriteFile(path, c.file);
        EXPECT_EQ(SlateLoad(path.c_str(), c.mode, 0), 1) << what;
        EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_CHARACTERS_REPLACED) << what << ": the last error";
        int32_t getaMarks = -1;
        int32_t questionMarks = -1;
        EXPECT_EQ(SlateLastReplacements(&getaMarks, &questionMarks), 1) << what;
        EXPECT_EQ(getaMarks, 1) << what;
        EXPECT_EQ(questionMarks, 0) << what;
        const Bytes text = ClipboardFormat(CF_TEXT).value_or(Bytes{});
        EXPECT_TRUE(
            SameBytes(c.clipboard, Bytes(text.begin(), text.begin() + std::min(text.size(), c.clipboard.size()))))
            << what;
        ExpectNothingLeaked(what);
    }
}

// After any other 1 the last error is 0, whatever it was before.
TEST_F(ClipboardCodePageTest, OtherSuccessesLeaveNoLastError) {
    for (const int32_t mode : {0, 2, 5}) {
        const std::string what = "mode " + std::to_string(mode) + " save of text with a character 932 lacks";
        HostReset();
        PutClipboardFormats({{CF_UNICODETEXT, Hex("78 00 02 4e 00 00")}});
        const Bytes text = ClipboardFormat(CF_TEXT).value_or(Bytes{});
        ExpectSave(what, mode, mode == 2 ? Hex("78 3f 0d 0a") : Hex("78 3f"), ERROR_SUCCESS);
        EXPECT_TRUE(SameBytes(Hex("78 3f 00"), text)) << what << ": the system's CF_TEXT";
    }
    for (const int32_t mode : {0, 1, 2}) {
        const std::string what = "mode " + std::to_string(mode) + " load";
        HostReset();
        WriteFile(path, Hex("61 0a"));
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(SlateLoad(path.c_str(), mode, 0), 1) << what;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << what << ": the last error";
        ExpectNothingLeaked(what);
    }
}

// What a call replaced, as SlateLastReplacements tells the thread that made
// it: the geta marks its mode 1 conversion wrote, counted, and whether a mode
// 1 save wrote "?" for Unicode that code page 932 lacks; nothing for a call
// that gave 0 or converted otherwise, and no answer to another thread.
TEST_F(ClipboardCodePageTest, SlateLastReplacementsCountsWhatTheLastCallReplaced) {
    // "a", two user-defined characters (F040, F9FC) and 〓 itself (81AC), which is no replacement.
    const Bytes userDefined = Hex("61 f0 40 f9 fc 81 ac 0a");
    const Bytes jisOfUserDefined = Hex("61 1b 24 42 22 2e 22 2e 22 2e 1b 28 42 0d 0a");
    const Bytes lacking = Hex("78 00 02 4e 00 00");  // x丂
    enum class Source { FILE, CF_TEXT, UNICODE };
    const struct {
        const char* name;
        bool load;
        int32_t mode;
        Source source;
        Bytes text;
        int32_t result;
        int32_t getaMarks;
        int32_t questionMarks;
    } cases[] = {
        {"mode 1 load of user-defined characters", true, 1, Source::FILE, userDefined, 1, 2, 0},
        {"mode 1 save of user-defined characters", false, 1, Source::CF_TEXT, userDefined + Hex("00"), 1, 2, 0},
        {"mode 1 save of Unicode that 932 lacks", false, 1, Source::UNICODE, lacking, 1, 0, 1},
        {"mode 1 save of JIS text that is already JIS", false, 1, Source::CF_TEXT, jisOfUserDefined + Hex("00"), 1, 0,
         0},
        {"mode 0 load of user-defined characters", true, 0, Source::FILE, userDefined, 1, 0, 0},
        {"mode 2 save of Unicode that 932 lacks", false, 2, Source::UNICODE, lacking, 1, 0, 0},
        {"mode 1 load of no file", true, 1, Source::FILE, Bytes{}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        HostReset();
        HostSetAnsiCodePage(932);
        // Each case after a call that replaced something, so that what is told is the case's own.
        WriteFile(path, userDefined);
        ASSERT_EQ(SlateLoad(path.c_str(), 1, 0), 1) << c.name;
        std::filesystem::remove(path);
        if (c.source == Source::FILE && !c.text.empty()) WriteFile(path, c.text);
        if (c.source == Source::CF_TEXT) PutClipboardFormats({{CF_TEXT, c.text}, {CF_LOCALE, Locale(JAPANESE)}});
        if (c.source == Source::UNICODE) PutClipboardFormats({{CF_UNICODETEXT, c.text}});
        EXPECT_EQ(c.load ? SlateLoad(path.c_str(), c.mode, 0) : SlateSave(path.c_str(), c.mode, 0), c.result) << c.name;
        SetLastError(ERROR_FILE_NOT_FOUND);
        int32_t getaMarks = -1;
        int32_t questionMarks = -1;
        EXPECT_EQ(SlateLastReplacements(&getaMarks, &questionMarks), 1) << c.name;
        EXPECT_EQ(getaMarks, c.getaMarks) << c.name << ": geta marks";
        EXPECT_EQ(questionMarks, c.questionMarks) << c.name << ": question marks";
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.name << ": the last error";
        EXPECT_EQ(SlateLastReplacements(nullptr, nullptr), 1) << c.name << ": null pointers";
        ExpectNothingLeaked(c.name);
        std::filesystem::remove(path);
    }

    // Another thread's answer: none before its own call, and none to this
    // thread once that call came after this thread's last.
    HostReset();
    WriteFile(path, userDefined);
    ASSERT_EQ(SlateLoad(path.c_str(), 1, 0), 1);
    std::thread other([&] {
        int32_t getaMarks = -1;
        int32_t questionMarks = -1;
        EXPECT_EQ(SlateLastReplacements(&getaMarks, &questionMarks), 0) << "a thread that made no call";
        EXPECT_EQ(getaMarks, 0);
        EXPECT_EQ(questionMarks, 0);
        EXPECT_EQ(SlateLoad(path.c_str(), 1, 0), 1);
        EXPECT_EQ(SlateLastReplacements(&getaMarks, &questionMarks), 1) << "the other thread after its call";
        EXPECT_EQ(getaMarks, 2);
    });
    other.join();
    int32_t getaMarks = -1;
    EXPECT_EQ(SlateLastReplacements(&getaMarks, nullptr), 0) << "after another thread's call";
    EXPECT_EQ(getaMarks, 0);
}

}  // namespace
