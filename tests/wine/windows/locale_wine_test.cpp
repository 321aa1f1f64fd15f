// locale_wine_test.exe check SAMPLES CODE_PAGE
// locale_wine_test.exe codepage
// locale_wine_test.exe x11-save FILE
// locale_wine_test.exe x11-load FILE
//
// Japanese text through slateload.dll on a system whose ANSI code page may
// not be 932, against the real Windows API under Wine. SAMPLES is the folder
// that make_locale_samples.py filled with texts encoded by Python's codecs,
// the expected results.
//
// check: the system runs at CODE_PAGE, and then, in the current directory:
//   - the text of a Unicode owner (a second process that placed
//     CF_UNICODETEXT) saved in mode 1 is its exact JIS form, whatever the
//     system made of it for CF_TEXT; an owner that placed CF_TEXT first is
//     taken at its CF_TEXT bytes when they are code page 932 (CF_LOCALE
//     Japanese, or none on a system of 932), else at its Unicode text, for
//     every owner order, locale and system code page; the JIS standard's
//     code points come out as their JIS codes, best fit stays, and a
//     character JIS lacks gives SLATELOAD_ERROR_CHARACTERS_REPLACED after the
//     1 (0 after any other 1); modes 0 and 2 read CF_TEXT;
//   - SlateLoad in mode 2 puts the exact Shift_JIS bytes as CF_TEXT, tags
//     them Japanese, and a Unicode reader in a second process sees the right
//     text; modes 0 and 1 put their bytes unchanged;
//   - SlateLoadW and SlateSaveW move text in every mode under a Japanese
//     file name; the last save leaves it holding the JIS text, for the
//     runner to find under its UTF-8 name.
// It prints one line per failed check and exits 1 if any failed.
//
// codepage prints the system's ANSI code page. x11-save and x11-load are the
// Windows steps of xclip_wine_test.py: x11-save waits (20 seconds at most)
// until the clipboard offers Unicode text and saves it with SlateSaveW in
// mode 1; x11-load loads FILE with SlateLoadW in mode 2, prints "loaded R"
// with the result R, and stays running until its standard input ends, so that
// the text is there to be pasted. Both exit 0 when the call returned 1.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "slateload.h"
#include "wine_checks.h"

namespace {

typedef int32_t(WINAPI* WideTransferFunction)(const wchar_t* path, int32_t mode, int32_t deleteFlag);

constexpr LCID JAPANESE = 0x0411;
constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
// A file name no ANSI code page but 932 spells: メモ.jis.
const wchar_t* const MEMO = L"\u30e1\u30e2.jis";
const wchar_t* const MEMO_TEMP = L"\u30e1\u30e2.jis.tmp";
// The same name in code page 932, for the ANSI exports on a system of that code page.
const char* const MEMO_932 = "\x83\x81\x83\x82.jis";
// Where the Unicode reader writes what it saw.
const char* const READER_OUT = "reader.out";

std::string samplesFolder;

Bytes Sample(const char* name) {
    const MaybeBytes bytes = FileBytes(samplesFolder + "/" + name);
    if (!bytes) {
        std::printf("cannot read the sample %s/%s\n", samplesFolder.c_str(), name);
        std::exit(2);
    }
    return *bytes;
}

// ------------------------------------------------------------ wide names

MaybeBytes WideFileBytes(const wchar_t* path) {
    return BytesOfOpenFile(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void PutWideFile(const wchar_t* path, const MaybeBytes& bytes) {
    DeleteFileW(path);
    if (!bytes) return;
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!bytes->empty() && !WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &put, nullptr))) {
        std::printf("cannot write the file of the Japanese name (error %lu)\n", GetLastError());
        std::exit(2);
    }
    CloseHandle(file);
}

bool WideExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

WideTransferFunction WideExport(HMODULE module, const char* name) {
    const auto function =
        reinterpret_cast<WideTransferFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    if (function == nullptr) {
        std::printf("FAIL GetProcAddress: no undecorated export named %s\n", name);
        std::exit(1);
    }
    return function;
}

// ------------------------------------------------------------ clipboard

Bytes BeforeNul(const Bytes& bytes) { return bytes.substr(0, bytes.find('\0')); }

// After every call: the clipboard closed again and no handle left on the files.
void CheckReleased(const std::string& what) {
    CheckClipboardClosed(what);
    for (const char* path : {PATH, TEMP_PATH}) CheckReopens(path, what, GENERIC_READ | GENERIC_WRITE);
}

// A Unicode (or any) program in a second process that placed these blocks,
// "FORMAT=SAMPLE" separated by spaces, and stays the clipboard's owner.
class Owner : public HelperProcess {
public:
    Owner(const std::string& placements, const std::string& what)
        : HelperProcess("unicode_clipboard.exe", "put " + SamplePaths(placements), what) {}

private:
    static std::string SamplePaths(const std::string& placements) {
        std::string out;
        size_t at = 0;
        while (at < placements.size()) {
            size_t end = placements.find(' ', at);
            if (end == std::string::npos) end = placements.size();
            const std::string one = placements.substr(at, end - at);
            const size_t equals = one.find('=');
            out += (out.empty() ? "" : " ") + one.substr(0, equals + 1) + samplesFolder + "/" + one.substr(equals + 1);
            at = end + 1;
        }
        return out;
    }
};

// What a Unicode program in a second process reads as CF_UNICODETEXT
// (UTF-16LE before the first U+0000); ABSENT when it finds none.
MaybeBytes UnicodeSeenElsewhere(const std::string& what) {
    PutFile(READER_OUT, ABSENT);
    {
        const HelperProcess reader("unicode_clipboard.exe", std::string("read ") + READER_OUT, what);
        if (!reader.Holding()) return Bytes("(the reader failed)");
    }
    const MaybeBytes seen = FileBytes(READER_OUT);
    PutFile(READER_OUT, ABSENT);
    return seen;
}

// ------------------------------------------------------------ checks

void CheckCodePage(UINT expected) {
    const UINT actual = GetACP();
    if (actual == expected) return;
    Fail("the system's code page", "GetACP() is " + std::to_string(actual) + ", not " + std::to_string(expected) +
                                       ": the locale did not reach Wine, no other check can mean anything");
    std::exit(Summary("locale"));
}

// What another program placed, saved. The owner keeps the clipboard all along.
void TestSaveOwnersText(TransferFunction slateSave) {
    const struct {
        const char* name;
        const char* placements;
        int32_t mode;
        const char* expected;  // a sample; "": an empty file; nullptr: CF_TEXT as the system offers it
    } cases[] = {
        {"Unicode text", "13=unicode_block.txt", 1, "jis.txt"},
        {"Unicode text without a terminator", "13=unicode_unterminated_block.txt", 1, "jis.txt"},
        {"Unicode text that ends at a U+0000 inside the block", "13=unicode_nul_block.txt", 1, "jis.txt"},
        {"empty Unicode text", "13=unicode_empty_block.txt", 1, ""},
        {"Unicode text, then its owner's own lossy CF_TEXT", "13=unicode_block.txt 1=lossy_block.txt", 1, "jis.txt"},
        // An owner of code page 1252 that placed its own lossy CF_TEXT first: its Unicode
        // text is the text, except where CF_TEXT is code page 932 and so what it says.
        {"lossy CF_TEXT, then Unicode text", "1=lossy_block.txt 13=unicode_block.txt", 1,
         GetACP() == SHIFT_JIS_CODE_PAGE ? "lossy_block.txt" : "jis.txt"},
        {"Shift_JIS CF_TEXT tagged Japanese, then other Unicode text",
         "1=sjis_block.txt 13=lossy_unicode_block.txt 16=locale_japanese_block.txt", 1, "jis.txt"},
        {"Shift_JIS CF_TEXT tagged Japanese", "1=sjis_block.txt 16=locale_japanese_block.txt", 1, "jis.txt"},
        {"Shift_JIS CF_TEXT alone", "1=sjis_block.txt", 0, "sjis.txt"},
        {"JIS text as Unicode", "13=jis_unicode_block.txt", 2, "sjis_widened.txt"},
        {"Unicode text, then its owner's own lossy CF_TEXT", "13=unicode_block.txt 1=lossy_block.txt", 0,
         "lossy_block.txt"},
        {"Unicode text", "13=unicode_block.txt", 0, nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = "SlateSave " + Describe(std::string("of an owner's ") + c.name, c.mode, 0);
        PutFile(PATH, OLD);
        PutFile(TEMP_PATH, ABSENT);
        const Owner owner(c.placements, what);
        if (!owner.Holding()) continue;
        Bytes expected;
        if (c.expected == nullptr) {
            const MaybeBytes system = ClipboardBlock();
            if (!system) {
                Fail(what, "the system offers no CF_TEXT");
                continue;
            }
            expected = BeforeNul(*system);
            // Where the system's code page is 932, its CF_TEXT is the Shift_JIS text.
            if (GetACP() == SHIFT_JIS_CODE_PAGE) CheckBytes(Sample("sjis.txt"), expected, what, "the system's CF_TEXT");
        } else if (c.expected[0] != '\0') {
            expected = BeforeNul(Sample(c.expected));
        }
        Check(slateSave(PATH, c.mode, 0) == 1, what, "wrong result (error " + std::to_string(GetLastError()) + ")");
        CheckReleased(what);
        CheckBytes(expected, FileBytes(PATH), what, PATH);
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }
}

// Which text a mode 1 save takes: every owner order, without a locale and
// with a Japanese and an English one. CF_TEXT is in the ANSI code page of the
// locale's language, or the system's without one; it is taken as it is only
// when placed first in code page 932, else the Unicode text is.
void TestCodePageMatrix(TransferFunction slateSave) {
    const struct {
        const char* name;
        bool unicodeFirst, unicode, text;
    } orders[] = {
        {"Unicode only", true, true, false},
        {"CF_TEXT only", false, false, true},
        {"CF_TEXT, then Unicode", false, true, true},
        {"Unicode, then CF_TEXT", true, true, true},
    };
    const struct {
        const char* name;
        const char* placement;
        UINT codePage;  // 0: the system's
    } locales[] = {
        {"no locale", "", 0},
        {"a Japanese locale", " 16=locale_japanese_block.txt", SHIFT_JIS_CODE_PAGE},
        {"an English locale", " 16=locale_english_block.txt", 1252},
    };
    for (const auto& locale : locales) {
        const UINT textCodePage = locale.codePage != 0 ? locale.codePage : GetACP();
        const std::string ansi = "1=matrix_ansi_" + std::to_string(textCodePage) + "_block.txt";
        const std::string unicode = "13=matrix_unicode_block.txt";
        for (const auto& order : orders) {
            const std::string what =
                "SlateSave " + Describe(std::string("of ") + order.name + " with " + locale.name, 1, 0);
            std::string placements;
            if (order.unicodeFirst) placements = unicode + (order.text ? " " + ansi : "");
            else placements = ansi + (order.unicode ? " " + unicode : "");
            placements += locale.placement;
            const bool takesUnicode = order.unicodeFirst || (order.unicode && textCodePage != SHIFT_JIS_CODE_PAGE);
            PutFile(PATH, OLD);
            const Owner owner(placements, what);
            if (!owner.Holding()) continue;
            SetLastError(ERROR_FILE_NOT_FOUND);
            Check(slateSave(PATH, 1, 0) == 1, what, "wrong result (error " + std::to_string(GetLastError()) + ")");
            const DWORD error = GetLastError();
            Check(error == ERROR_SUCCESS, what, "last error " + std::to_string(error) + " after a 1, not 0");
            CheckReleased(what);
            CheckBytes(Sample(takesUnicode ? "matrix_unicode_jis.txt" : "matrix_ansi_jis.txt"), FileBytes(PATH), what,
                       PATH);
        }
    }
}

typedef int32_t(WINAPI* ReplacementsFunction)(int32_t* getaMarks, int32_t* questionMarks);

// Unicode text in code page 932: the JIS standard's code points spelled as
// 932 spells them, best fit kept, and what has neither reported as replaced,
// by the last error and by SlateLastReplacements as "?" written (no geta
// marks: every code point that 932 encodes has a JIS code); the IBM
// extension codes Windows writes become their twins' JIS codes.
void TestJisStandardCodePoints(TransferFunction slateSave, ReplacementsFunction lastReplacements) {
    const struct {
        const char* name;
        const char* placements;
        const char* expected;
        DWORD lastError;
    } cases[] = {
        {"the JIS standard's code points", "13=jis_standard_block.txt", "jis_standard_jis.txt", ERROR_SUCCESS},
        {"a character JIS lacks", "13=unencodable_block.txt", "unencodable_jis.txt",
         SLATELOAD_ERROR_CHARACTERS_REPLACED},
        {"IBM extension kanji from a Unicode owner", "13=ibm_twins_block.txt", "ibm_twins_jis.txt", ERROR_SUCCESS},
        {"IBM extension codes as Shift_JIS tagged Japanese", "1=ibm_twins_sjis_block.txt 16=locale_japanese_block.txt",
         "ibm_twins_jis.txt", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        const std::string what = "SlateSave " + Describe(std::string("of ") + c.name, 1, 0);
        PutFile(PATH, OLD);
        const Owner owner(c.placements, what);
        if (!owner.Holding()) continue;
        SetLastError(ERROR_FILE_NOT_FOUND);
        Check(slateSave(PATH, 1, 0) == 1, what, "wrong result (error " + std::to_string(GetLastError()) + ")");
        const DWORD error = GetLastError();
        Check(error == c.lastError, what,
              "last error " + std::to_string(error) + ", not " + std::to_string(c.lastError));
        CheckReleased(what);
        CheckBytes(Sample(c.expected), FileBytes(PATH), what, PATH);
        int32_t getaMarks = -1;
        int32_t questionMarks = -1;
        Check(lastReplacements(&getaMarks, &questionMarks) == 1, what, "SlateLastReplacements gave 0");
        Check(getaMarks == 0, what, "SlateLastReplacements counts " + std::to_string(getaMarks) + " geta marks");
        Check(questionMarks == (c.lastError == SLATELOAD_ERROR_CHARACTERS_REPLACED ? 1 : 0), what,
              "SlateLastReplacements says " + std::to_string(questionMarks) + " for question marks");
    }
}

// What SlateLoad puts, seen here and by a Unicode program elsewhere, and saved back.
void TestLoad(TransferFunction slateLoad, TransferFunction slateSave) {
    const struct {
        int32_t mode;
        const char* file;
        const char* text;     // CF_TEXT
        const char* unicode;  // CF_UNICODETEXT as another program reads it; nullptr: the system decodes it, unchecked
        struct {
            int32_t mode;
            const char* file;
        } saves[2];  // then saved in these modes
    } cases[] = {
        {2, "jis_lines.txt", "sjis_widened.txt", "sjis_widened_unicode.txt", {{1, "jis.txt"}, {0, "sjis_widened.txt"}}},
        {1, "sjis.txt", "jis.txt", "jis_unicode.txt", {{2, "sjis_widened.txt"}, {0, "jis.txt"}}},
        {0, "sjis.txt", "sjis.txt", nullptr, {{0, "sjis.txt"}, {1, "jis.txt"}}},
    };
    for (const auto& c : cases) {
        const std::string what = "SlateLoad " + Describe(std::string("of ") + c.file, c.mode, 0);
        PutFile(PATH, Sample(c.file));
        PutFile(TEMP_PATH, ABSENT);
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(PATH, c.mode, 0) == 1, what, "wrong result (error " + std::to_string(GetLastError()) + ")");
        CheckReleased(what);
        const Bytes text = Sample(c.text);
        CheckBytes(text, LoadedText(text.size(), what), what, "CF_TEXT");
        if (c.unicode != nullptr)
            CheckBytes(Sample(c.unicode), UnicodeSeenElsewhere(what), what, "CF_UNICODETEXT read by another program");
        if (c.mode == 2) {
            const MaybeBytes locale = ClipboardFormat(CF_LOCALE);
            LCID id = 0;
            if (locale && locale->size() >= sizeof id) std::memcpy(&id, locale->data(), sizeof id);
            Check(id == JAPANESE, what, "CF_LOCALE is " + std::to_string(id) + ", not Japanese (1041)");
        }
        CheckBytes(Sample(c.file), FileBytes(PATH), what, PATH);
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        for (const auto& save : c.saves) {
            const std::string then = what + ", then SlateSave " + Describe("", save.mode, 0);
            Check(slateSave(PATH, save.mode, 0) == 1, then, "wrong result");
            CheckReleased(then);
            CheckBytes(Sample(save.file), FileBytes(PATH), then, PATH);
        }
    }

    // A character that code page 932 spells two ways: the Unicode form would
    // bring back the other spelling, so saving what SlateLoad put must take
    // its CF_TEXT, which it lists first.
    {
        const std::string what = "SlateLoad (mode 2) of a character that code page 932 spells two ways";
        PutFile(PATH, Sample("jis_nec_line.txt"));
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(PATH, 2, 0) == 1, what, "wrong result");
        CheckBytes(Sample("jis_nec_unicode.txt"), UnicodeSeenElsewhere(what), what,
                   "CF_UNICODETEXT read by another program");
        Check(slateSave(PATH, 1, 0) == 1, what + ", then SlateSave (mode 1)", "wrong result");
        CheckBytes(Sample("jis_nec_line.txt"), FileBytes(PATH), what + ", then SlateSave (mode 1)", PATH);
    }
}

// The wide exports under a Japanese file name, in every mode.
void TestWideExports(WideTransferFunction slateLoadW, WideTransferFunction slateSaveW, TransferFunction slateSave) {
    const struct {
        int32_t mode;
        const char* file;       // loaded
        const char* text;       // what that puts as CF_TEXT
        const char* clipboard;  // a CF_TEXT block to save
        const char* saved;      // what saving it writes
    } cases[] = {
        {0, "sjis.txt", "sjis.txt", "sjis_block.txt", "sjis.txt"},
        {1, "sjis.txt", "jis.txt", "sjis_block.txt", "jis.txt"},
        {2, "jis_lines.txt", "sjis_widened.txt", "jis.txt", "sjis_widened.txt"},
    };
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "SlateLoadW " + Describe("of a Japanese file name", c.mode, deleteFlag);
            PutWideFile(MEMO, Sample(c.file));
            PutWideFile(MEMO_TEMP, ABSENT);
            PutClipboard(EARLIER_TEXT);
            Check(slateLoadW(MEMO, c.mode, deleteFlag) == 1, what,
                  "wrong result (error " + std::to_string(GetLastError()) + ")");
            CheckClipboardClosed(what);
            const Bytes text = Sample(c.text);
            CheckBytes(text, LoadedText(text.size(), what), what, "CF_TEXT");
            CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(Sample(c.file)), WideFileBytes(MEMO), what, "the file");
            Check(!WideExists(MEMO_TEMP), what, "the temporary file remains");
        }
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "SlateSaveW " + Describe("to a Japanese file name", c.mode, deleteFlag);
            PutWideFile(MEMO, OLD);
            PutWideFile(MEMO_TEMP, ABSENT);
            Bytes block = Sample(c.clipboard);
            if (block.back() != '\0') block += NUL;
            PutClipboard(block);
            Check(slateSaveW(MEMO, c.mode, deleteFlag) == 1, what,
                  "wrong result (error " + std::to_string(GetLastError()) + ")");
            CheckClipboardClosed(what);
            CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(Sample(c.saved)), WideFileBytes(MEMO), what, "the file");
            Check(!WideExists(MEMO_TEMP), what, "the temporary file remains");
        }
    }

    {
        const std::string what = "SlateLoadW of a missing Japanese file name";
        PutWideFile(MEMO, ABSENT);
        PutClipboard(EARLIER_TEXT);
        Check(slateLoadW(MEMO, 2, 0) == 0, what, "wrong result");
        const DWORD error = GetLastError();
        Check(error == ERROR_FILE_NOT_FOUND, what,
              "last error " + std::to_string(error) + ", not ERROR_FILE_NOT_FOUND");
        CheckClipboardClosed(what);
        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
        Check(!WideExists(MEMO_TEMP), what, "the temporary file remains");
    }

    // On a system of code page 932 the ANSI export spells the same name.
    if (GetACP() == SHIFT_JIS_CODE_PAGE) {
        const std::string what = "SlateSave (mode 1) of the Japanese file name in code page 932";
        PutWideFile(MEMO, OLD);
        PutClipboard(Sample("sjis_block.txt"));
        Check(slateSave(MEMO_932, 1, 0) == 1, what, "wrong result");
        CheckBytes(Sample("jis.txt"), WideFileBytes(MEMO), what, "the file");
    }

    // Last: a Unicode owner's text saved under the Japanese name, left for the runner.
    {
        const std::string what = "SlateSaveW (mode 1) of an owner's Unicode text to a Japanese file name";
        PutWideFile(MEMO, OLD);
        const Owner owner("13=unicode_block.txt", what);
        if (owner.Holding()) {
            Check(slateSaveW(MEMO, 1, 0) == 1, what, "wrong result (error " + std::to_string(GetLastError()) + ")");
            CheckClipboardClosed(what);
            CheckBytes(Sample("jis.txt"), WideFileBytes(MEMO), what, "the file");
            Check(!WideExists(MEMO_TEMP), what, "the temporary file remains");
        }
    }
}

int RunChecks(const char* samples, UINT codePage) {
    samplesFolder = samples;
    CheckCodePage(codePage);
    CreateTestWindow();
    const HMODULE module = LoadSlateload();
    TestSaveOwnersText(Export(module, "SlateSave"));
    TestCodePageMatrix(Export(module, "SlateSave"));
    const auto lastReplacements = OptionalExport<ReplacementsFunction>(module, "SlateLastReplacements");
    if (lastReplacements == nullptr) Fail("GetProcAddress", "no SlateLastReplacements");
    else TestJisStandardCodePoints(Export(module, "SlateSave"), lastReplacements);
    TestLoad(Export(module, "SlateLoad"), Export(module, "SlateSave"));
    TestWideExports(WideExport(module, "SlateLoadW"), WideExport(module, "SlateSaveW"), Export(module, "SlateSave"));
    Check(FreeLibrary(module) != 0, "FreeLibrary", "the DLL did not unload");
    PutFile(PATH, ABSENT);
    PutFile(TEMP_PATH, ABSENT);
    return Summary("locale (code page " + std::to_string(codePage) + ")");
}

// ------------------------------------------------------------ X11 steps

std::wstring WideArgument(int index) {
    int count = 0;
    LPWSTR* const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring argument = arguments != nullptr && index < count ? arguments[index] : L"";
    LocalFree(arguments);
    return argument;
}

// The clipboard's text comes from the X11 side when Wine has taken it over;
// until then the clipboard offers none.
bool AwaitUnicodeText(DWORD limitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (OpenClipboard(testWindow)) {
            const bool offered = IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
            CloseClipboard();
            if (offered) return true;
        }
        if (GetTickCount() - start > limitMs) return false;
        Sleep(50);
    }
}

int X11Save(const std::wstring& path) {
    CreateTestWindow();
    const WideTransferFunction slateSaveW = WideExport(LoadSlateload(), "SlateSaveW");
    if (!AwaitUnicodeText(20000)) {
        std::printf("the clipboard offered no Unicode text within 20 seconds\n");
        return 1;
    }
    const int32_t result = slateSaveW(path.c_str(), 1, 0);
    std::printf("saved %d\n", result);
    return result == 1 ? 0 : 1;
}

int X11Load(const std::wstring& path) {
    const WideTransferFunction slateLoadW = WideExport(LoadSlateload(), "SlateLoadW");
    const int32_t result = slateLoadW(path.c_str(), 2, 0);
    std::printf("loaded %d\n", result);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return result == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "check") == 0) return RunChecks(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 2 && std::strcmp(argv[1], "codepage") == 0) {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "x11-save") == 0) return X11Save(WideArgument(2));
    if (argc == 3 && std::strcmp(argv[1], "x11-load") == 0) return X11Load(WideArgument(2));
    std::printf("usage: locale_wine_test check SAMPLES CODE_PAGE | codepage | x11-save FILE | x11-load FILE\n");
    return 2;
}
