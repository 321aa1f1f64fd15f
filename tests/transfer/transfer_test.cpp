// The exports over the host stand-in: every path through both, each failure
// of a platform call included, with and without the delete flag, through the
// ANSI and the wide exports alike. After every call nothing may leak: no open
// handle, no block of ours, the clipboard closed, no call on something that
// was not open; after a 0 the last error names the step that failed first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "host_clipboard.h"
#include "platform.h"
#include "slateload.h"

namespace {

using MaybeBytes = std::optional<Bytes>;
const MaybeBytes ABSENT = std::nullopt;
constexpr HostCall NO_FAILURE = HostCall::COUNT;
constexpr size_t CLIPBOARD_BLOCK_SLACK = 64;
// In the tables' error column: the code the armed failure leaves, and "no check" for results of 1.
constexpr DWORD INJECTED = 0xFFFFFFFF;
constexpr DWORD ANY = 0xFFFFFFFE;

// The ANSI or the wide pair of exports, both called with a UTF-8 name here.
struct Exports {
    const char* name;
    int32_t (*load)(const std::string& path, int32_t mode, int32_t deleteFlag);
    int32_t (*save)(const std::string& path, int32_t mode, int32_t deleteFlag);
};

std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<wchar_t>(c);
        i += 1 + extra;
    }
    return out;
}

const Exports EXPORTS[] = {
    {"SlateLoad/SlateSave",
     [](const std::string& path, int32_t mode, int32_t flag) { return SlateLoad(path.c_str(), mode, flag); },
     [](const std::string& path, int32_t mode, int32_t flag) { return SlateSave(path.c_str(), mode, flag); }},
    {"SlateLoadW/SlateSaveW",
     [](const std::string& path, int32_t mode, int32_t flag) { return SlateLoadW(Wide(path).c_str(), mode, flag); },
     [](const std::string& path, int32_t mode, int32_t flag) { return SlateSaveW(Wide(path).c_str(), mode, flag); }},
};

void ExpectError(DWORD expected, HostCall failing, const std::string& what) {
    if (expected == ANY) return;
    const DWORD wanted = expected == INJECTED ? HostInjectedError(failing) : expected;
    EXPECT_EQ(GetLastError(), wanted) << what << ": the last error";
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 日本 and "a", two lines with LF ends. 日 is 0x467C in JIS X 0208 and 93 FA in
// Shift_JIS, 本 0x4B5C and 96 7B: the JIS X 0208 table, not our converter.
const Bytes SJIS_LINES = Hex("93 fa 96 7b 0a 61 0a");
const Bytes SJIS_TEXT = Hex("93 fa 96 7b 0d 0a 61 0d 0a");
const Bytes JIS_LINES = Hex("1b 24 42 46 7c 4b 5c 1b 28 42 0a 61 0a");
const Bytes JIS_TEXT = Hex("1b 24 42 46 7c 4b 5c 1b 28 42 0d 0a 61 0d 0a");
// What the clipboard holds before each call, so that "untouched" can be seen.
const Bytes EARLIER_TEXT = Text("earlier") + Hex("00");

MaybeBytes FileBytes(const std::string& path) {
    if (!FileExists(path)) return ABSENT;
    return ReadFile(path);
}

// Places a CF_TEXT block holding exactly `block` (no NUL added), as another program would.
void PutClipboardBlock(const Bytes& block) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, block.size());
    if (!block.empty()) {
        std::memcpy(GlobalLock(handle), block.data(), block.size());
        GlobalUnlock(handle);
    }
    ASSERT_NE(SetClipboardData(CF_TEXT, handle), nullptr);
    PlaceJapaneseLocale();
    ASSERT_TRUE(CloseClipboard());
}

void PutEmptyClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
}

// The whole CF_TEXT block, or ABSENT when the clipboard holds no text.
MaybeBytes ClipboardBlock() { return ClipboardFormat(CF_TEXT); }

// The text with the zero fill behind it that SlateLoad puts on the clipboard.
Bytes LoadedBlock(const Bytes& text) { return text + Bytes(CLIPBOARD_BLOCK_SLACK, 0); }

std::string DeleteFlagName(int32_t deleteFlag) { return deleteFlag != 0 ? " (delete flag)" : ""; }

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override { HostReset(); }
    void TearDown() override { HostReset(); }

    // Everything the call acquired was released; `heldHandles` are the test's own.
    void ExpectNothingLeaked(const std::string& what, int heldHandles = 0) {
        EXPECT_EQ(HostOpenHandles(), heldHandles) << what << ": open file handles";
        EXPECT_EQ(HostLiveBlocks(), 0) << what << ": blocks neither freed nor taken by the clipboard";
        EXPECT_FALSE(HostClipboardIsOpen()) << what << ": clipboard left open";
        EXPECT_EQ(HostMisuses(), 0) << what << ": calls on handles or blocks that were not open";
        EXPECT_EQ(HostLiveWindows(), 0) << what << ": windows left";
    }

    // A fresh start for one call: no files, the clipboard holding EARLIER_TEXT.
    void Restart() {
        HostReset();
        std::filesystem::remove(path);
        std::filesystem::remove_all(temp);
        PutClipboardBlock(EARLIER_TEXT);
    }

    TempDir dir;
    const std::string path = dir.Path("text.txt");
    const std::string temp = path + ".tmp";
};

// UTF-16 text up to its first U+0000.
Bytes WideText(const Bytes& block) {
    size_t end = 0;
    while (end + 1 < block.size() && (block[end] | block[end + 1]) != 0) end += 2;
    return Bytes(block.begin(), block.begin() + static_cast<long>(end));
}

// 日本, a: U+65E5 U+672C in UTF-16LE, with the CR LF ends of a converted text.
const Bytes UNICODE_TEXT = Hex("e5 65 2c 67 0d 00 0a 00 61 00 0d 00 0a 00");

// ------------------------------------------------------- every path of both

enum class Clipboard { UNTOUCHED, EMPTIED, LOADED };
enum class Call { LOAD, SAVE };

// One call with everything it may meet, a failing platform call above all;
// the plain paths are the shared scenarios' (tests/scenarios). A load starts
// with EARLIER_TEXT on the clipboard, a save with `clipboard`.
struct TransferCase {
    const char* name;
    Call call;
    int32_t mode;
    MaybeBytes clipboard;  // a save's CF_TEXT block before the call, ABSENT for none
    MaybeBytes file;       // the file before the call
    HostCall failing;
    int nth;
    int32_t result;
    DWORD error;
    Clipboard clipboardAfter;
    Bytes loaded;          // what LOADED puts there
    MaybeBytes fileAfter;  // without the delete flag
    MaybeBytes tempAfter;  // the temporary file after the call
};

// A load leaves the file as it was and no temporary file.
TransferCase Load(const char* name, int32_t mode, MaybeBytes file, HostCall failing, int nth, int32_t result,
                  Clipboard clipboard, Bytes loaded, DWORD error) {
    return {name, Call::LOAD, mode, ABSENT, file, failing, nth, result, error, clipboard, loaded, file, ABSENT};
}

// A save leaves the clipboard as it was.
TransferCase Save(const char* name, int32_t mode, MaybeBytes clipboard, MaybeBytes before, HostCall failing, int nth,
                  int32_t result, MaybeBytes after, MaybeBytes temp, DWORD error) {
    return {name,  Call::SAVE,           mode, clipboard, before, failing, nth, result,
            error, Clipboard::UNTOUCHED, {},   after,     temp};
}

const Bytes OLD = Text("old text, longer than the new");

const TransferCase CASES[] = {
    // SlateLoad
    Load("mode 2 of one byte with no line end", 2, Text("a"), NO_FAILURE, 0, 1, Clipboard::LOADED, Hex("61 0d 0a"),
         ANY),
    Load("empty file, mode 2 converts to nothing", 2, Bytes{}, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {},
         SLATELOAD_ERROR_EMPTY_FILE),
    Load("file cannot be opened", 0, Text("abc"), HostCall::CreateFile, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("source cannot be opened, mode 1", 1, SJIS_LINES, HostCall::CreateFile, 1, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    Load("temporary file cannot be created, mode 2", 2, JIS_LINES, HostCall::CreateFile, 3, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    Load("converted file cannot be rewound", 2, JIS_LINES, HostCall::SetFilePointerEx, 1, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    Load("stale temporary file cannot be removed, mode 1", 1, SJIS_LINES, HostCall::CreateFile, 2, 0,
         Clipboard::UNTOUCHED, {}, INJECTED),
    Load("full name cannot be made", 0, Text("abc"), HostCall::GetFullPathName, 1, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    Load("conversion cannot write", 1, SJIS_LINES, HostCall::WriteFile, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("conversion cannot read", 2, JIS_LINES, HostCall::ReadFile, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    // A file type that cannot be told is not a disk file's.
    Load("file type unknown, mode 1", 1, SJIS_LINES, HostCall::GetFileType, 1, 0, Clipboard::UNTOUCHED, {},
         SLATELOAD_ERROR_NOT_A_DISK_FILE),
    // INVALID_FILE_SIZE with an error: also a size too close to 4 GiB for the block to hold it and its NULs.
    Load("size unknown", 0, Text("abc"), HostCall::GetFileSize, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("size unknown, mode 2", 2, JIS_LINES, HostCall::GetFileSize, 2, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    // The source's size only screens out files of 4 GiB and more; the conversion finds out the rest.
    Load("source size unknown, mode 2", 2, JIS_LINES, HostCall::GetFileSize, 1, 1, Clipboard::LOADED, SJIS_TEXT, ANY),
    Load("no memory", 0, Text("abc"), HostCall::GlobalAlloc, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("no memory, mode 2", 2, JIS_LINES, HostCall::GlobalAlloc, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("block cannot be locked", 0, Text("abc"), HostCall::GlobalLock, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("read fails", 0, Text("abc"), HostCall::ReadFile, 1, 0, Clipboard::UNTOUCHED, {}, INJECTED),
    Load("read of the converted file fails", 2, JIS_LINES, HostCall::ReadFile, 3, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    // The system says only "access denied" of a clipboard another window has open: the code says busy.
    Load("clipboard held by another window", 0, Text("abc"), HostCall::OpenClipboard, 1, 0, Clipboard::UNTOUCHED, {},
         SLATELOAD_ERROR_CLIPBOARD_BUSY),
    Load("clipboard held by another window, mode 2", 2, JIS_LINES, HostCall::OpenClipboard, 1, 0, Clipboard::UNTOUCHED,
         {}, SLATELOAD_ERROR_CLIPBOARD_BUSY),
    Load("no window to open the clipboard for", 0, Text("abc"), HostCall::CreateWindowEx, 1, 0, Clipboard::UNTOUCHED,
         {}, INJECTED),
    // Reporting 1 here would tell the caller the text was loaded when it was not.
    Load("clipboard cannot be emptied", 0, Text("abc"), HostCall::EmptyClipboard, 1, 0, Clipboard::UNTOUCHED, {},
         INJECTED),
    Load("clipboard refuses the text", 0, Text("abc"), HostCall::SetClipboardData, 1, 0, Clipboard::EMPTIED, {},
         INJECTED),
    Load("clipboard refuses the text, mode 1", 1, SJIS_LINES, HostCall::SetClipboardData, 1, 0, Clipboard::EMPTIED, {},
         INJECTED),
    // The Unicode form and the locale only help readers: without them the text is still loaded.
    Load("clipboard refuses the Unicode form, mode 2", 2, JIS_LINES, HostCall::SetClipboardData, 2, 1,
         Clipboard::LOADED, SJIS_TEXT, ANY),
    Load("clipboard refuses the locale, mode 2", 2, JIS_LINES, HostCall::SetClipboardData, 3, 1, Clipboard::LOADED,
         SJIS_TEXT, ANY),
    Load("no memory for the Unicode form, mode 2", 2, JIS_LINES, HostCall::GlobalAlloc, 2, 1, Clipboard::LOADED,
         SJIS_TEXT, ANY),
    Load("decoding fails, mode 2", 2, JIS_LINES, HostCall::MultiByteToWideChar, 1, 1, Clipboard::LOADED, SJIS_TEXT,
         ANY),

    // SlateSave. A save writes the temporary file whole, then it replaces
    // the file: any failure before the replace leaves the old file as it was
    // and no temporary file; a failed replace leaves the whole text in the
    // temporary file.
    Save("text filling its block, no NUL", 0, Text("abc"), ABSENT, NO_FAILURE, 0, 1, Text("abc"), ABSENT, ANY),
    // Looking at what the path names only tells a device apart; the save goes on without it.
    Save("path cannot be looked at", 1, SJIS_LINES + Hex("00"), OLD, HostCall::CreateFile, 1, 1, JIS_TEXT, ABSENT, ANY),
    Save("clipboard held by another window", 0, Text("abc") + Hex("00"), OLD, HostCall::OpenClipboard, 1, 0, OLD,
         ABSENT, SLATELOAD_ERROR_CLIPBOARD_BUSY),
    Save("no window to open the clipboard for", 1, Text("abc") + Hex("00"), OLD, HostCall::CreateWindowEx, 1, 0, OLD,
         ABSENT, INJECTED),
    Save("no memory for the copy", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalAlloc, 1, 0, OLD, ABSENT, INJECTED),
    // Text the clipboard lists but cannot give (a block too large to make): its own code, not "no text".
    Save("clipboard's text cannot be had", 0, Text("abc") + Hex("00"), OLD, HostCall::GetClipboardData, 1, 0, OLD,
         ABSENT, INJECTED),
    Save("clipboard's block cannot be locked", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 1, 0, OLD, ABSENT,
         INJECTED),
    Save("copy cannot be locked", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 2, 0, OLD, ABSENT, INJECTED),
    Save("copy cannot be locked for writing", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 3, 0, OLD, ABSENT,
         INJECTED),
    Save("temporary file cannot be created", 1, Text("abc") + Hex("00"), OLD, HostCall::CreateFile, 3, 0, OLD, ABSENT,
         INJECTED),
    Save("write fails", 0, Text("abc") + Hex("00"), OLD, HostCall::WriteFile, 1, 0, OLD, ABSENT, INJECTED),
    Save("write fails, mode 2", 2, JIS_LINES + Hex("00"), OLD, HostCall::WriteFile, 1, 0, OLD, ABSENT, INJECTED),
    Save("flush fails", 1, SJIS_LINES + Hex("00"), OLD, HostCall::FlushFileBuffers, 1, 0, OLD, ABSENT, INJECTED),
    Save("stale temporary file cannot be removed", 0, Text("abc") + Hex("00"), OLD, HostCall::CreateFile, 2, 0, OLD,
         ABSENT, INJECTED),
    Save("replace fails", 0, Text("abc") + Hex("00"), OLD, HostCall::SetFileInformationByHandle, 1, 0, OLD, Text("abc"),
         INJECTED),
    Save("replace fails, mode 1", 1, SJIS_LINES + Hex("00"), OLD, HostCall::SetFileInformationByHandle, 1, 0, OLD,
         JIS_TEXT, INJECTED),
    Save("replace fails, mode 2", 2, JIS_LINES + Hex("00"), ABSENT, HostCall::SetFileInformationByHandle, 1, 0, ABSENT,
         SJIS_TEXT, INJECTED),
};

TEST_F(TransferTest, EveryPathOfBothCalls) {
    for (const Exports& exports : EXPORTS) {
        for (const TransferCase& c : CASES) {
            for (const int32_t deleteFlag : {0, 1}) {
                const bool load = c.call == Call::LOAD;
                const std::string what = std::string(exports.name) + ": " + (load ? "load, " : "save, ") + c.name +
                                         DeleteFlagName(deleteFlag);
                Restart();
                if (!load && c.clipboard) PutClipboardBlock(*c.clipboard);
                else if (!load) PutEmptyClipboard();
                if (c.file) WriteFile(path, *c.file);
                // The ANSI exports' first MultiByteToWideChar converts the name.
                const bool ansi = exports.load == EXPORTS[0].load;
                if (c.failing != NO_FAILURE)
                    HostFailCall(c.failing, c.nth + (ansi && c.failing == HostCall::MultiByteToWideChar ? 1 : 0));

                EXPECT_EQ((load ? exports.load : exports.save)(path, c.mode, deleteFlag), c.result) << what;
                if (c.result == 0) ExpectError(c.error, c.failing, what);
                if (c.failing != NO_FAILURE) {
                    EXPECT_TRUE(HostFailureHappened())
                        << what << ": call " << c.nth << " of " << HostCallName(c.failing) << " never came";
                }
                ExpectNothingLeaked(what);

                const MaybeBytes block = ClipboardBlock();
                if (c.clipboardAfter == Clipboard::UNTOUCHED) {
                    EXPECT_EQ(block, load ? MaybeBytes(EARLIER_TEXT) : c.clipboard)
                        << what << ": the clipboard changed";
                } else if (c.clipboardAfter == Clipboard::EMPTIED) {
                    EXPECT_EQ(block, ABSENT) << what << ": the clipboard still holds text";
                } else {
                    EXPECT_TRUE(SameBytes(LoadedBlock(c.loaded), block.value_or(Bytes{}))) << what;
                }
                // Shift_JIS reads right in Unicode programs on a system whose code page is not 932,
                // whether the clipboard took our Unicode form or makes its own.
                if (c.clipboardAfter == Clipboard::LOADED && c.loaded == SJIS_TEXT) {
                    EXPECT_TRUE(SameBytes(UNICODE_TEXT, WideText(ClipboardFormat(CF_UNICODETEXT).value_or(Bytes{}))))
                        << what << ": the Unicode text";
                }
                const MaybeBytes after = FileBytes(path);
                if (deleteFlag != 0) EXPECT_EQ(after, ABSENT) << what << ": the file was not deleted";
                else if (c.fileAfter && after) EXPECT_TRUE(SameBytes(*c.fileAfter, *after)) << what;
                else EXPECT_EQ(after, c.fileAfter) << what << ": the file";
                EXPECT_EQ(FileBytes(temp), c.tempAfter) << what << ": the temporary file";
            }
        }
    }
}

// Mode 2 places CF_TEXT first, then Unicode and the locale: a later mode 1
// save takes the Shift_JIS bytes back as they were.
TEST_F(TransferTest, SlateLoadShiftJisFormatsInOrder) {
    Restart();
    WriteFile(path, JIS_LINES);
    ASSERT_EQ(SlateLoad(path.c_str(), 2, 0), 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<UINT> formats;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
        formats.push_back(format);
    CloseClipboard();
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(formats[0], CF_TEXT);
    EXPECT_EQ(formats[1], CF_UNICODETEXT);
    EXPECT_EQ(formats[2], CF_LOCALE);
    EXPECT_EQ(ClipboardFormat(CF_LOCALE), Hex("11 04 00 00"));
    for (int32_t mode : {0, 1}) {  // modes 0 and 1 put no Unicode or locale of their own
        Restart();
        WriteFile(path, SJIS_LINES);
        ASSERT_EQ(SlateLoad(path.c_str(), mode, 0), 1);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT) << mode;
        EXPECT_EQ(EnumClipboardFormats(CF_TEXT), RegisterClipboardFormatW(L"slateload loaded bytes"))
            << mode << ": the mark of a file's own bytes, which a mode 1 save takes as they are";
        CloseClipboard();
        EXPECT_EQ(ClipboardFormat(CF_LOCALE), Hex("09 04 00 00"))
            << mode << ": the user's locale, as the system makes it";
    }
}

TEST_F(TransferTest, SlateLoadWhenTheConverterCannotCreateTheTemporaryFile) {
    for (const int32_t deleteFlag : {0, 1}) {
        const std::string what = "temporary name taken by a directory" + DeleteFlagName(deleteFlag);
        Restart();
        WriteFile(path, JIS_LINES);
        ASSERT_TRUE(std::filesystem::create_directory(temp));
        EXPECT_EQ(SlateLoad(path.c_str(), 2, deleteFlag), 0) << what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << what;
        ExpectNothingLeaked(what);
        EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT) << what;
        EXPECT_EQ(FileBytes(path), deleteFlag != 0 ? ABSENT : MaybeBytes(JIS_LINES)) << what;
    }
}

// Another program holds the file open for reading and lets others read it.
// Mode 0 opens the file itself without sharing and is kept out; modes 1 and 2
// read it shared and open only their own temporary file without sharing.
TEST_F(TransferTest, SlateLoadOfAFileHeldOpenByAnotherProgram) {
    const struct {
        int32_t mode;
        int32_t result;
        Bytes clipboard;
    } cases[] = {{0, 0, EARLIER_TEXT}, {2, 1, LoadedBlock(SJIS_TEXT)}};
    for (const auto& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode);
        Restart();
        WriteFile(path, JIS_LINES);
        const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SlateLoad(path.c_str(), c.mode, 0), c.result) << what;
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << what;
        }
        ExpectNothingLeaked(what, 1);
        EXPECT_EQ(ClipboardBlock(), c.clipboard) << what;
        EXPECT_FALSE(FileExists(temp)) << what;
        CloseHandle(holder);
    }
}

// Devices would block a conversion or never end it; mode 0 reads what it can as before.
TEST_F(TransferTest, SlateLoadOfADevice) {
    for (const int32_t mode : {1, 2}) {
        const std::string what = "/dev/null, mode " + std::to_string(mode);
        Restart();
        EXPECT_EQ(SlateLoad("/dev/null", mode, 0), 0) << what;
        EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_NOT_A_DISK_FILE) << what;
        ExpectNothingLeaked(what);
        EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT) << what;
        for (const DWORD type : {FILE_TYPE_CHAR, FILE_TYPE_PIPE}) {
            Restart();
            WriteFile(path, SJIS_LINES);
            HostSetFileType(type);
            EXPECT_EQ(SlateLoad(path.c_str(), mode, 0), 0) << "device type " << type << ", mode " << mode;
            EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_NOT_A_DISK_FILE);
            ExpectNothingLeaked(what);
            EXPECT_FALSE(FileExists(temp));
        }
    }
    Restart();
    WriteFile(path, Text("abc"));
    HostSetFileType(FILE_TYPE_CHAR);
    EXPECT_EQ(SlateLoad(path.c_str(), 0, 0), 1);
    EXPECT_EQ(ClipboardBlock(), LoadedBlock(Text("abc")));
}

// Only the low half of a size of 4 GiB or more would be read: refused, the clipboard untouched.
TEST_F(TransferTest, SlateLoadOfAFileTooLargeForABlock) {
    const long long GIB4 = 1LL << 32;
    for (const long long size : {GIB4, GIB4 + 20, GIB4 - 1, GIB4 - 64}) {
        for (const int32_t mode : {0, 2}) {
            const std::string what = std::to_string(size) + " bytes, mode " + std::to_string(mode);
            Restart();
            WriteFile(path, JIS_LINES);
            HostFakeFileSize(size);  // the converted file's size, in mode 2
            EXPECT_EQ(SlateLoad(path.c_str(), mode, 0), 0) << what;
            EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_FILE_TOO_LARGE) << what;
            ExpectNothingLeaked(what);
            EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT) << what;
            EXPECT_FALSE(FileExists(temp)) << what;
        }
    }
}

// A full disk, as Wine reports one: WriteFile succeeds with fewer bytes written.
TEST_F(TransferTest, SlateSaveOntoAFullDisk) {
    const Bytes text = Repeat("93 fa 96 7b 0a", 20000);
    for (const int32_t mode : {0, 1, 2}) {
        for (const long long room : {0LL, 1000LL, 65536LL, 99999LL}) {
            const std::string what = "mode " + std::to_string(mode) + ", room for " + std::to_string(room);
            Restart();
            PutClipboardBlock(text + Hex("00"));
            WriteFile(path, OLD);
            HostLimitWrites(room);
            EXPECT_EQ(SlateSave(path.c_str(), mode, 0), 0) << what;
            EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << what;
            ExpectNothingLeaked(what);
            EXPECT_EQ(FileBytes(path), OLD) << what << ": the old file";
            EXPECT_FALSE(FileExists(temp)) << what << ": a partial temporary file";
        }
    }
}

// Text whose owner placed Unicode is taken as Unicode for mode 1, encoded in
// code page 932, whatever the system's code page; CF_TEXT that its owner
// placed in code page 932 is taken as it is. Modes 0 and 2 read CF_TEXT.
// Every owner order against every locale: clipboard_code_page_test.cpp.
TEST_F(TransferTest, SlateSaveOfUnicodeAndAnsiOwners) {
    // 日本 ｱ ① a: U+65E5 U+672C U+FF71 U+2460, which code page 932 has (93FA 967B B1 8740) and 1252 has not.
    const Bytes unicode = Hex("e5 65 2c 67 71 ff 60 24 61 00 0a 00 00 00");
    const Bytes unicodeAsJis = Hex("1b 24 42 46 7c 4b 5c 25 22 2d 21 1b 28 42 61 0d 0a");
    // U+00E9 is in 1252 and not in 932: the system's best fit makes it "e" there.
    const Bytes latin = Hex("e9 00 61 00 00 00");
    const struct {
        const char* name;
        UINT ansiCodePage;
        std::vector<std::pair<UINT, Bytes>> formats;
        int32_t mode;
        Bytes saved;
    } cases[] = {
        {"Unicode owner, code page 1252, mode 1", 1252, {{CF_UNICODETEXT, unicode}}, 1, unicodeAsJis},
        {"Unicode owner, code page 936, mode 1", 936, {{CF_UNICODETEXT, unicode}}, 1, unicodeAsJis},
        {"Unicode owner, code page 932, mode 1", 932, {{CF_UNICODETEXT, unicode}}, 1, unicodeAsJis},
        {"Unicode owner, a character 932 lacks", 1252, {{CF_UNICODETEXT, latin}}, 1, Hex("65 61 0d 0a")},
        {"Unicode owner, code page 932, mode 0",
         932,
         {{CF_UNICODETEXT, unicode}},
         0,
         Hex("93 fa 96 7b b1 87 40 61 0a")},
        // Mode 0 takes what the system makes of Unicode: on code page 1252 the Japanese is lost, as before.
        {"Unicode owner, code page 1252, mode 0", 1252, {{CF_UNICODETEXT, unicode}}, 0, Hex("3f 3f 3f 3f 61 0a")},
        {"Unicode text with nothing behind it", 1252, {{CF_UNICODETEXT, Hex("61 00 62 00")}}, 1, Hex("61 62 0d 0a")},
        {"empty Unicode text", 1252, {{CF_UNICODETEXT, Hex("00 00")}}, 1, Bytes{}},
        {"ANSI owner, code page 932, mode 1", 932, {{CF_TEXT, SJIS_LINES + Hex("00")}}, 1, JIS_TEXT},
        {"ANSI owner of code page 932 placing Unicode second",
         932,
         {{CF_TEXT, SJIS_LINES + Hex("00")}, {CF_UNICODETEXT, Hex("61 00 00 00")}},
         1,
         JIS_TEXT},
        {"OEM owner, code page 932, mode 1", 932, {{CF_OEMTEXT, SJIS_LINES + Hex("00")}}, 1, JIS_TEXT},
        {"Unicode owner, mode 2 reads CF_TEXT", 1252, {{CF_UNICODETEXT, Hex("61 00 00 00")}}, 2, Hex("61 0d 0a")},
    };
    for (const Exports& exports : EXPORTS) {
        for (const auto& c : cases) {
            const std::string what = std::string(exports.name) + ": " + c.name;
            Restart();
            HostSetAnsiCodePage(c.ansiCodePage);
            PutClipboardFormats(c.formats);
            WriteFile(path, OLD);
            EXPECT_EQ(exports.save(path, c.mode, 0), 1) << what;
            ExpectNothingLeaked(what);
            const MaybeBytes saved = FileBytes(path);
            EXPECT_TRUE(SameBytes(c.saved, saved.value_or(Text("(no file)")))) << what;
        }
    }
    // What the Unicode path can fail on, with its own codes.
    const struct {
        HostCall failing;
        int nth;
    } failures[] = {{HostCall::WideCharToMultiByte, 1},
                    {HostCall::WideCharToMultiByte, 2},
                    {HostCall::GlobalLock, 1},
                    {HostCall::GlobalAlloc, 1},
                    {HostCall::EnumClipboardFormats, 1}};
    for (const auto& f : failures) {
        const std::string what = std::string("Unicode owner, ") + HostCallName(f.failing) + " " + std::to_string(f.nth);
        Restart();
        PutClipboardFormats({{CF_UNICODETEXT, unicode}});
        WriteFile(path, OLD);
        HostFailCall(f.failing, f.nth);
        const int32_t result = SlateSave(path.c_str(), 1, 0);
        EXPECT_TRUE(HostFailureHappened()) << what;
        ExpectNothingLeaked(what);
        if (f.failing == HostCall::EnumClipboardFormats) {
            // Formats that cannot be listed leave the code page to decide: 1252, so the Unicode text.
            EXPECT_EQ(result, 1) << what;
            EXPECT_EQ(FileBytes(path), unicodeAsJis) << what;
        } else {
            EXPECT_EQ(result, 0) << what;
            EXPECT_EQ(GetLastError(), HostInjectedError(f.failing)) << what;
            EXPECT_EQ(FileBytes(path), OLD) << what;
        }
    }
}

TEST_F(TransferTest, SlateSaveReplacesAStaleTemporaryFile) {
    Restart();
    PutClipboardBlock(SJIS_LINES + Hex("00"));
    WriteFile(temp, Text("stale converted text, longer than the new"));
    EXPECT_EQ(SlateSave(path.c_str(), 1, 0), 1);
    ExpectNothingLeaked("stale temporary file");
    EXPECT_EQ(FileBytes(path), JIS_TEXT);
    EXPECT_FALSE(FileExists(temp));
}

// The temporary file cannot be created: the old file stays as it was.
TEST_F(TransferTest, SlateSaveWhenTheTemporaryFileCannotBeCreated) {
    for (const int32_t mode : {0, 1}) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what =
                "temporary name taken by a directory, mode " + std::to_string(mode) + DeleteFlagName(deleteFlag);
            Restart();
            PutClipboardBlock(SJIS_LINES + Hex("00"));
            WriteFile(path, OLD);
            ASSERT_TRUE(std::filesystem::create_directory(temp));
            EXPECT_EQ(SlateSave(path.c_str(), mode, deleteFlag), 0) << what;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << what;
            ExpectNothingLeaked(what);
            EXPECT_EQ(FileBytes(path), deleteFlag != 0 ? ABSENT : MaybeBytes(OLD)) << what;
        }
    }
}

// Another process's call on the same path, run in the middle of this one's:
// between a save's flush and its rename, and between a load's conversion and
// its read-back. The temporary file is held unshared all that time, so the
// other call is refused with a sharing violation and never uses it.
struct OtherCall {
    std::string path;
    bool load;
    int32_t result;
    DWORD error;
};

void RunOtherCall(void* context) {
    OtherCall& call = *static_cast<OtherCall*>(context);
    SetLastError(0);
    call.result = call.load ? SlateLoad(call.path.c_str(), 2, 0) : SlateSave(call.path.c_str(), 1, 0);
    call.error = GetLastError();
}

TEST_F(TransferTest, ALoadAndASaveOfOnePathMeanwhile) {
    Restart();
    PutClipboardBlock(SJIS_LINES + Hex("00"));
    WriteFile(path, JIS_LINES);
    OtherCall load{path, true, -1, 0};
    HostBeforeCall(HostCall::SetFileInformationByHandle, 1, RunOtherCall, &load);
    EXPECT_EQ(SlateSave(path.c_str(), 1, 0), 1);
    EXPECT_EQ(load.result, 0) << "the load in the save's gap";
    EXPECT_EQ(load.error, ERROR_SHARING_VIOLATION) << "the load in the save's gap";
    EXPECT_EQ(FileBytes(path), JIS_TEXT) << "exactly the save's text";
    EXPECT_FALSE(FileExists(temp));
    ExpectNothingLeaked("a save with a load in its gap");

    Restart();
    WriteFile(path, JIS_LINES);
    OtherCall save{path, false, -1, 0};
    HostBeforeCall(HostCall::SetFilePointerEx, 1, RunOtherCall, &save);
    EXPECT_EQ(SlateLoad(path.c_str(), 2, 0), 1);
    EXPECT_EQ(save.result, 0) << "the save in the load's gap";
    EXPECT_EQ(save.error, ERROR_SHARING_VIOLATION) << "the save in the load's gap";
    EXPECT_EQ(ClipboardBlock(), LoadedBlock(SJIS_TEXT));
    EXPECT_EQ(FileBytes(path), JIS_LINES);
    EXPECT_FALSE(FileExists(temp));
    ExpectNothingLeaked("a load with a save in its gap");
}

// A hard or symbolic link at the temporary name is replaced, never written
// through: the file it points to keeps its text.
TEST_F(TransferTest, ALinkAtTheTemporaryNameIsNotFollowed) {
    const std::string other = dir.Path("other");
    for (const bool symbolic : {false, true}) {
        for (const bool save : {false, true}) {
            const std::string what = std::string(symbolic ? "symbolic" : "hard") + " link, " + (save ? "save" : "load");
            Restart();
            WriteFile(other, OLD);
            if (symbolic) ASSERT_EQ(symlink(other.c_str(), temp.c_str()), 0);
            else ASSERT_EQ(link(other.c_str(), temp.c_str()), 0);
            if (save) PutClipboardBlock(SJIS_LINES + Hex("00"));
            else WriteFile(path, JIS_LINES);
            EXPECT_EQ(save ? SlateSave(path.c_str(), 1, 0) : SlateLoad(path.c_str(), 2, 0), 1) << what;
            EXPECT_EQ(FileBytes(other), OLD) << what;
            EXPECT_EQ(save ? FileBytes(path) : ClipboardBlock(), save ? JIS_TEXT : LoadedBlock(SJIS_TEXT)) << what;
            EXPECT_FALSE(FileExists(temp) || std::filesystem::is_symlink(temp)) << what;
            ExpectNothingLeaked(what);
        }
    }
}

// Where a link is opened as the file it leads to (Wine does so with a Unix
// symbolic link), the stale name's final path is that file's, not the name's:
// nothing is removed, and the call fails with ERROR_FILE_EXISTS.
TEST_F(TransferTest, ALinkOpenedAsItsTargetIsNotRemoved) {
    const std::string other = dir.Path("other");
    for (const bool save : {false, true}) {
        const std::string what = save ? "save" : "load";
        Restart();
        HostOpenLinksAsTargets(true);
        WriteFile(other, OLD);
        ASSERT_EQ(symlink(other.c_str(), temp.c_str()), 0);
        if (save) PutClipboardBlock(SJIS_LINES + Hex("00"));
        WriteFile(path, save ? OLD : JIS_LINES);
        EXPECT_EQ(save ? SlateSave(path.c_str(), 1, 0) : SlateLoad(path.c_str(), 2, 0), 0) << what;
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << what;
        EXPECT_EQ(FileBytes(other), OLD) << what << ": the file the link leads to";
        EXPECT_TRUE(std::filesystem::is_symlink(temp)) << what << ": the link";
        EXPECT_EQ(FileBytes(path), save ? OLD : JIS_LINES) << what;
        ExpectNothingLeaked(what);
        std::filesystem::remove(temp);
    }
}

// Every call opens the clipboard for a message-only window of its own, made
// on the calling thread and gone when the call returns (the stand-in counts
// any other open inside a call as a misuse); the class is registered once.
TEST_F(TransferTest, EachCallOpensTheClipboardForAWindowOfItsOwn) {
    Restart();
    WriteFile(path, JIS_LINES);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SlateLoad(path.c_str(), i, 0), 1);
        EXPECT_EQ(SlateSaveW(Wide(path).c_str(), i, 0), 1);
        ExpectNothingLeaked("call " + std::to_string(i));
    }
    std::thread other([&] { EXPECT_EQ(SlateLoad(path.c_str(), 0, 0), 1); });
    other.join();
    ExpectNothingLeaked("a call on another thread");
    EXPECT_EQ(HostWindowClassRegistrations(), 1);
}

// The delete flag's deletion failing after a 1 (the file held open without
// delete sharing) is SLATELOAD_ERROR_NOT_DELETED, above characters replaced;
// after a 0 the first failure's code stays.
TEST_F(TransferTest, ADeletionThatFailedIsReported) {
    const struct {
        const char* name;
        Call call;
        int32_t mode;
        Bytes file;
        int32_t result;
        DWORD error;
    } cases[] = {
        {"mode 2 load", Call::LOAD, 2, JIS_LINES, 1, SLATELOAD_ERROR_NOT_DELETED},
        {"mode 0 load", Call::LOAD, 0, SJIS_LINES, 0, ERROR_SHARING_VIOLATION},  // mode 0 opens unshared
        {"mode 1 load with a geta mark", Call::LOAD, 1, Hex("61 f0 40 0a"), 1, SLATELOAD_ERROR_NOT_DELETED},
        {"mode 1 save onto it", Call::SAVE, 1, OLD, 0, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        Restart();
        PutClipboardBlock(SJIS_LINES + Hex("00"));
        WriteFile(path, c.file);
        const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        SetLastError(0);
        EXPECT_EQ(c.call == Call::LOAD ? SlateLoad(path.c_str(), c.mode, 1) : SlateSave(path.c_str(), c.mode, 1),
                  c.result)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name << ": the last error";
        EXPECT_EQ(FileBytes(path), c.file) << c.name << ": the file is still there";
        ExpectNothingLeaked(c.name, 1);
        CloseHandle(holder);
    }
}

// The ANSI exports read the name in the ANSI code page, as the system does:
// a name in Shift_JIS on code page 932 works, and bytes the code page cannot
// read are refused before anything is touched, the delete flag included.
TEST_F(TransferTest, AnsiNamesInTheAnsiCodePage) {
    const std::string memo = dir.Path("\xe3\x83\xa1\xe3\x83\xa2.txt");  // メモ.txt as the host spells it
    const std::string memoAnsi = dir.Path("\x83\x81\x83\x82.txt");      // the same in code page 932
    const std::string unreadable = dir.Path("bad\x81.txt");             // a lead byte and no trail byte
    Restart();
    HostSetAnsiCodePage(932);
    PutClipboardBlock(SJIS_LINES + Hex("00"));
    EXPECT_EQ(SlateSave(memoAnsi.c_str(), 1, 0), 1);
    EXPECT_EQ(FileBytes(memo), JIS_TEXT);
    EXPECT_EQ(SlateLoad(memoAnsi.c_str(), 2, 1), 1);
    EXPECT_EQ(ClipboardBlock(), LoadedBlock(SJIS_TEXT));
    EXPECT_EQ(FileBytes(memo), ABSENT) << "the delete flag";
    for (const bool save : {false, true}) {
        Restart();
        HostSetAnsiCodePage(932);
        WriteFile(unreadable, OLD);
        EXPECT_EQ(save ? SlateSave(unreadable.c_str(), 1, 1) : SlateLoad(unreadable.c_str(), 2, 1), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_EQ(FileBytes(unreadable), OLD) << "nothing deleted";
        EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT);
        ExpectNothingLeaked(save ? "save" : "load");
    }
}

// A file that another program holds open cannot be replaced: it keeps its
// text, and the temporary file holds the new one.
TEST_F(TransferTest, SlateSaveOntoAFileHeldOpen) {
    for (const int32_t mode : {0, 1}) {
        const std::string what = "mode " + std::to_string(mode);
        Restart();
        PutClipboardBlock(SJIS_LINES + Hex("00"));
        WriteFile(path, OLD);
        const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SlateSave(path.c_str(), mode, 0), 0) << what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << what << ": a rename onto an open file, as Windows says";
        ExpectNothingLeaked(what, 1);
        EXPECT_EQ(FileBytes(path), OLD) << what;
        EXPECT_EQ(FileBytes(temp), mode == 0 ? SJIS_LINES : JIS_TEXT) << what;
        CloseHandle(holder);
    }
}

// Onto a device: modes 1 and 2 are refused before anything is written; mode 0
// writes the text to the device as it is, with no temporary file.
TEST_F(TransferTest, SlateSaveOntoADevice) {
    for (const int32_t mode : {0, 1, 2}) {
        const std::string what = "/dev/null, mode " + std::to_string(mode);
        Restart();
        PutClipboardBlock(SJIS_LINES + Hex("00"));
        EXPECT_EQ(SlateSave("/dev/null", mode, 0), mode == 0 ? 1 : 0) << what;
        if (mode != 0) {
            EXPECT_EQ(GetLastError(), SLATELOAD_ERROR_NOT_A_DISK_FILE) << what;
        }
        ExpectNothingLeaked(what);
        EXPECT_FALSE(FileExists("/dev/null.tmp")) << what;
    }
}

// ------------------------------------------------------------- bad paths

// A null or empty path touches nothing: no file, not even one named ".tmp" in
// the current folder, and not the clipboard.
TEST_F(TransferTest, NullAndEmptyPathsTouchNothing) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    WriteFile(".tmp", OLD);
    const struct {
        const char* name;
        int32_t (*call)(int32_t mode, int32_t deleteFlag);
    } calls[] = {
        {"SlateLoad(NULL)", [](int32_t m, int32_t f) { return SlateLoad(nullptr, m, f); }},
        {"SlateSave(NULL)", [](int32_t m, int32_t f) { return SlateSave(nullptr, m, f); }},
        {"SlateLoadW(NULL)", [](int32_t m, int32_t f) { return SlateLoadW(nullptr, m, f); }},
        {"SlateSaveW(NULL)", [](int32_t m, int32_t f) { return SlateSaveW(nullptr, m, f); }},
        {"SlateLoad(\"\")", [](int32_t m, int32_t f) { return SlateLoad("", m, f); }},
        {"SlateSave(\"\")", [](int32_t m, int32_t f) { return SlateSave("", m, f); }},
        {"SlateLoadW(L\"\")", [](int32_t m, int32_t f) { return SlateLoadW(L"", m, f); }},
        {"SlateSaveW(L\"\")", [](int32_t m, int32_t f) { return SlateSaveW(L"", m, f); }},
    };
    for (const auto& c : calls) {
        for (const int32_t mode : {0, 1, 2}) {
            for (const int32_t deleteFlag : {0, 1}) {
                const std::string what =
                    std::string(c.name) + ", mode " + std::to_string(mode) + DeleteFlagName(deleteFlag);
                Restart();
                EXPECT_EQ(c.call(mode, deleteFlag), 0) << what;
                EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << what;
                ExpectNothingLeaked(what);
                EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT) << what;
                EXPECT_EQ(FileBytes(".tmp"), OLD) << what;
            }
        }
    }
    std::filesystem::current_path(previous);
}

// A Japanese file name, which only the wide exports can spell on most systems.
TEST_F(TransferTest, WideExportsWithAJapaneseName) {
    const std::string memo = dir.Path("\xe3\x83\xa1\xe3\x83\xa2.jis");  // メモ.jis
    Restart();
    WriteFile(memo, JIS_LINES);
    EXPECT_EQ(SlateLoadW(Wide(memo).c_str(), 2, 0), 1);
    EXPECT_EQ(ClipboardBlock(), LoadedBlock(SJIS_TEXT));
    EXPECT_FALSE(FileExists(memo + ".tmp"));
    EXPECT_EQ(SlateSaveW(Wide(memo).c_str(), 1, 0), 1);
    EXPECT_EQ(FileBytes(memo), JIS_TEXT);
    EXPECT_FALSE(FileExists(memo + ".tmp"));
    EXPECT_EQ(SlateSaveW(Wide(memo).c_str(), 0, 1), 1);
    EXPECT_FALSE(FileExists(memo));
    ExpectNothingLeaked("Japanese name");
}

// Every call takes the lock once, and no call returns holding it.
TEST_F(TransferTest, EveryCallTakesTheLock) {
    Restart();
    WriteFile(path, JIS_LINES);
    EXPECT_EQ(SlateLoad(path.c_str(), 2, 0), 1);
    EXPECT_EQ(SlateSave(path.c_str(), 1, 0), 1);
    EXPECT_EQ(SlateLoadW(nullptr, 1, 0), 0);
    EXPECT_EQ(SlateSaveW(Wide(path).c_str(), 0, 0), 1);
    EXPECT_EQ(HostLockAcquisitions(), 4);
    EXPECT_FALSE(HostLockHeld());
}

// Saves from several threads at once each give what they give alone.
TEST_F(TransferTest, ConcurrentSaves) {
    Restart();
    const Bytes text = Repeat("93 fa 96 7b b1 de 61 0a", 3000);
    PutClipboardBlock(text + Hex("00"));
    const Bytes expected[] = {text, ConvertBytes(1, text), ConvertBytes(2, text)};
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                const int32_t mode = (t + i) % 3;
                const std::string file = dir.Path("thread" + std::to_string(t));
                if (SlateSave(file.c_str(), mode, 0) != 1 || FileBytes(file) != expected[mode]) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    ExpectNothingLeaked("threads");
}

// ------------------------------------------------------------- long paths

// A path of exactly `length` bytes inside `base`, through directories that exist.
std::string PathOfLength(const std::string& base, size_t length) {
    std::filesystem::create_directory(base);
    std::string path = base;
    while (path.size() + 1 + 200 < length) {
        path += "/" + std::string(199, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/";
    path += std::string(length - path.size(), 'f');
    return path;
}

// The name buffer holds 512 bytes: the path and its NUL, and for modes 1 and 2 ".tmp" as well.
TEST_F(TransferTest, PathLengthLimits) {
    const struct {
        int32_t mode;
        size_t length;
        int32_t result;
    } cases[] = {{0, 511, 1}, {0, 512, 0}, {0, 1500, 0}, {1, 507, 1}, {1, 508, 0},
                 {2, 507, 1}, {2, 508, 0}, {2, 511, 0},  {3, 511, 1}, {3, 512, 0}};
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.length) + " bytes" +
                                     DeleteFlagName(deleteFlag);
            const std::string longPath = PathOfLength(dir.Path("long"), c.length);
            ASSERT_EQ(longPath.size(), c.length);
            const Bytes loaded = c.mode == 1 || c.mode == 2 ? Text("abc") + Hex("0d 0a") : Text("abc");

            Restart();
            WriteFile(longPath, Text("abc"));
            EXPECT_EQ(SlateLoad(longPath.c_str(), c.mode, deleteFlag), c.result) << "SlateLoad, " << what;
            if (c.result == 0) {
                EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << "SlateLoad, " << what;
            }
            ExpectNothingLeaked("SlateLoad, " + what);
            EXPECT_EQ(ClipboardBlock(), c.result == 1 ? LoadedBlock(loaded) : EARLIER_TEXT) << "SlateLoad, " << what;
            EXPECT_EQ(FileExists(longPath), deleteFlag == 0) << "SlateLoad, " << what;
            EXPECT_FALSE(FileExists(longPath + ".tmp")) << "SlateLoad, " << what;
            std::filesystem::remove(longPath);

            Restart();
            PutClipboardBlock(Text("abc") + Hex("00"));
            WriteFile(longPath, OLD);
            EXPECT_EQ(SlateSave(longPath.c_str(), c.mode, deleteFlag), c.result) << "SlateSave, " << what;
            if (c.result == 0) {
                EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << "SlateSave, " << what;
            }
            ExpectNothingLeaked("SlateSave, " + what);
            const MaybeBytes expected = deleteFlag != 0 ? ABSENT : c.result == 1 ? MaybeBytes(loaded) : OLD;
            EXPECT_EQ(FileBytes(longPath), expected) << "SlateSave, " << what;
            EXPECT_FALSE(FileExists(longPath + ".tmp")) << "SlateSave, " << what;
            std::filesystem::remove(longPath);
        }
    }
}

// Only a device's own name is refused: names that merely start or end like
// one, and a device's name behind the long-name prefix, which the system
// takes as written, are files that modes 1 and 2 convert.
TEST_F(TransferTest, NamesNearADevicesNameAreFiles) {
    const std::string names[] = {"console.txt", "COM10", "lpt", "con-x.txt", ".con", "a.con", " nul", "conin", "com"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(dir.Path(name));
    paths.push_back("\\\\?\\" + dir.Path("con.txt"));
    for (const Exports& exports : EXPORTS) {
        for (const std::string& file : paths) {
            const std::string what = std::string(exports.name) + " of '" + file + "'";
            const std::string host = file.rfind("\\\\?\\", 0) == 0 ? file.substr(4) : file;
            Restart();
            WriteFile(host, JIS_LINES);
            EXPECT_EQ(exports.load(file, 2, 0), 1) << what;
            EXPECT_EQ(ClipboardBlock(), LoadedBlock(SJIS_TEXT)) << what;
            PutClipboardBlock(SJIS_LINES + Hex("00"));
            EXPECT_EQ(exports.save(file, 1, 0), 1) << what;
            EXPECT_EQ(FileBytes(host), JIS_TEXT) << what;
            ExpectNothingLeaked(what);
            std::filesystem::remove(host);
        }
    }
}

}  // namespace
