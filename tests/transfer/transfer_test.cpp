// SlateLoad and SlateSave over the host stand-in: every path through both,
// each failure of a platform call included, with and without the delete flag.
// After every call nothing may leak: no open handle, no block of ours, the
// clipboard closed, no call on something that was not open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bytes.h"
#include "platform.h"
#include "slateload.h"

namespace {

using MaybeBytes = std::optional<Bytes>;
const MaybeBytes ABSENT = std::nullopt;
constexpr HostCall NO_FAILURE = HostCall::COUNT;
constexpr size_t BLOCK_SLACK = 64;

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
    ASSERT_TRUE(CloseClipboard());
}

void PutEmptyClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
}

// The whole CF_TEXT block, or ABSENT when the clipboard holds no text.
MaybeBytes ClipboardBlock() {
    if (!OpenClipboard(nullptr)) return ABSENT;
    MaybeBytes block;
    if (const HANDLE handle = GetClipboardData(CF_TEXT)) {
        const auto* const bytes = static_cast<const unsigned char*>(GlobalLock(handle));
        block = Bytes(bytes, bytes + GlobalSize(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return block;
}

// The text with the zero fill behind it that SlateLoad puts on the clipboard.
Bytes LoadedBlock(const Bytes& text) { return text + Bytes(BLOCK_SLACK, 0); }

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

// ---------------------------------------------------------------- SlateLoad

enum class Clipboard { UNTOUCHED, EMPTIED, LOADED };

struct LoadCase {
    const char* name;
    int32_t mode;
    MaybeBytes file;
    HostCall failing;
    int nth;
    int32_t result;
    Clipboard clipboard;
    Bytes text;  // what LOADED puts there
};

const LoadCase LOAD_CASES[] = {
    {"copies the bytes", 0, Text("abc"), NO_FAILURE, 0, 1, Clipboard::LOADED, Text("abc")},
    {"keeps bytes and line ends as they are", 0, SJIS_LINES + Hex("1a 00 7e"), NO_FAILURE, 0, 1, Clipboard::LOADED,
     SJIS_LINES + Hex("1a 00 7e")},
    {"mode 3 does not convert", 3, SJIS_LINES, NO_FAILURE, 0, 1, Clipboard::LOADED, SJIS_LINES},
    {"mode -1 does not convert", -1, JIS_LINES, NO_FAILURE, 0, 1, Clipboard::LOADED, JIS_LINES},
    {"mode 1 loads JIS", 1, SJIS_LINES, NO_FAILURE, 0, 1, Clipboard::LOADED, JIS_TEXT},
    {"mode 2 loads Shift_JIS", 2, JIS_LINES, NO_FAILURE, 0, 1, Clipboard::LOADED, SJIS_TEXT},
    {"mode 2 of one byte with no line end", 2, Text("a"), NO_FAILURE, 0, 1, Clipboard::LOADED, Hex("61 0d 0a")},

    {"missing file", 0, ABSENT, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},
    {"missing file, mode 1", 1, ABSENT, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},
    {"missing file, mode 2", 2, ABSENT, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},
    {"empty file", 0, Bytes{}, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},
    {"empty file, mode 2 converts to nothing", 2, Bytes{}, NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},
    {"end-of-file byte first, mode 1", 1, Hex("1a 61 62"), NO_FAILURE, 0, 0, Clipboard::UNTOUCHED, {}},

    {"file cannot be opened", 0, Text("abc"), HostCall::CreateFileA, 1, 0, Clipboard::UNTOUCHED, {}},
    {"converted file cannot be opened", 2, JIS_LINES, HostCall::CreateFileA, 1, 0, Clipboard::UNTOUCHED, {}},
    // INVALID_FILE_SIZE: also a size too close to 4 GiB for the block to hold it and its NULs.
    {"size unknown", 0, Text("abc"), HostCall::GetFileSize, 1, 0, Clipboard::UNTOUCHED, {}},
    {"size unknown, mode 2", 2, JIS_LINES, HostCall::GetFileSize, 1, 0, Clipboard::UNTOUCHED, {}},
    {"no memory", 0, Text("abc"), HostCall::GlobalAlloc, 1, 0, Clipboard::UNTOUCHED, {}},
    {"no memory, mode 2", 2, JIS_LINES, HostCall::GlobalAlloc, 1, 0, Clipboard::UNTOUCHED, {}},
    {"block cannot be locked", 0, Text("abc"), HostCall::GlobalLock, 1, 0, Clipboard::UNTOUCHED, {}},
    {"read fails", 0, Text("abc"), HostCall::ReadFile, 1, 0, Clipboard::UNTOUCHED, {}},
    {"read fails, mode 2", 2, JIS_LINES, HostCall::ReadFile, 1, 0, Clipboard::UNTOUCHED, {}},
    {"clipboard held by another window", 0, Text("abc"), HostCall::OpenClipboard, 1, 0, Clipboard::UNTOUCHED, {}},
    {"clipboard held by another window, mode 2", 2, JIS_LINES, HostCall::OpenClipboard, 1, 0, Clipboard::UNTOUCHED,
     {}},
    // Reporting 1 here would tell the caller the text was loaded when it was not.
    {"clipboard cannot be emptied", 0, Text("abc"), HostCall::EmptyClipboard, 1, 0, Clipboard::UNTOUCHED, {}},
    {"clipboard refuses the text", 0, Text("abc"), HostCall::SetClipboardData, 1, 0, Clipboard::EMPTIED, {}},
    {"clipboard refuses the text, mode 1", 1, SJIS_LINES, HostCall::SetClipboardData, 1, 0, Clipboard::EMPTIED, {}},
};

TEST_F(TransferTest, SlateLoadEveryPath) {
    for (const LoadCase& c : LOAD_CASES) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = c.name + DeleteFlagName(deleteFlag);
            Restart();
            if (c.file) WriteFile(path, *c.file);
            if (c.failing != NO_FAILURE) HostFailCall(c.failing, c.nth);

            EXPECT_EQ(SlateLoad(path.c_str(), c.mode, deleteFlag), c.result) << what;
            if (c.failing != NO_FAILURE) {
                EXPECT_TRUE(HostFailureHappened()) << what << ": call " << c.nth << " of " << HostCallName(c.failing)
                                                   << " never came";
            }
            ExpectNothingLeaked(what);

            const MaybeBytes block = ClipboardBlock();
            if (c.clipboard == Clipboard::UNTOUCHED) {
                EXPECT_EQ(block, EARLIER_TEXT) << what << ": the clipboard changed";
            } else if (c.clipboard == Clipboard::EMPTIED) {
                EXPECT_EQ(block, ABSENT) << what << ": the clipboard still holds text";
            } else {
                EXPECT_TRUE(SameBytes(LoadedBlock(c.text), block.value_or(Bytes{}))) << what;
            }
            EXPECT_EQ(FileBytes(path), deleteFlag != 0 ? ABSENT : c.file) << what << ": the file";
            EXPECT_FALSE(FileExists(temp)) << what << ": the temporary file remains";
        }
    }
}

TEST_F(TransferTest, SlateLoadReplacesAStaleTemporaryFile) {
    Restart();
    WriteFile(path, JIS_LINES);
    WriteFile(temp, Text("stale converted text"));
    EXPECT_EQ(SlateLoad(path.c_str(), 2, 0), 1);
    ExpectNothingLeaked("stale temporary file");
    EXPECT_EQ(ClipboardBlock(), LoadedBlock(SJIS_TEXT));
    EXPECT_FALSE(FileExists(temp));
}

TEST_F(TransferTest, SlateLoadWhenTheConverterCannotCreateTheTemporaryFile) {
    for (const int32_t deleteFlag : {0, 1}) {
        const std::string what = "temporary name taken by a directory" + DeleteFlagName(deleteFlag);
        Restart();
        WriteFile(path, JIS_LINES);
        ASSERT_TRUE(std::filesystem::create_directory(temp));
        EXPECT_EQ(SlateLoad(path.c_str(), 2, deleteFlag), 0) << what;
        ExpectNothingLeaked(what);
        EXPECT_EQ(ClipboardBlock(), EARLIER_TEXT) << what;
        EXPECT_EQ(FileBytes(path), deleteFlag != 0 ? ABSENT : MaybeBytes(JIS_LINES)) << what;
    }
}

// Another program holds the file open for reading and lets others read it.
// Mode 0 opens the file itself without sharing and is kept out; modes 1 and 2
// read it through the converter's shared stream and open only their own
// temporary file without sharing.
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
        ExpectNothingLeaked(what, 1);
        EXPECT_EQ(ClipboardBlock(), c.clipboard) << what;
        EXPECT_FALSE(FileExists(temp)) << what;
        CloseHandle(holder);
    }
}

// ---------------------------------------------------------------- SlateSave

struct SaveCase {
    const char* name;
    int32_t mode;
    MaybeBytes clipboard;  // the CF_TEXT block, ABSENT for none
    MaybeBytes before;     // the file before the call
    HostCall failing;
    int nth;
    int32_t result;
    MaybeBytes after;  // the file after the call without the delete flag
    MaybeBytes temp;   // the temporary file after the call
};

const Bytes OLD = Text("old text, longer than the new");

const SaveCase SAVE_CASES[] = {
    {"writes the text without its NUL", 0, Text("abc") + Hex("00"), ABSENT, NO_FAILURE, 0, 1, Text("abc"), ABSENT},
    {"stops at the first NUL", 0, Text("ab") + Hex("00") + Text("cd") + Hex("00"), ABSENT, NO_FAILURE, 0, 1,
     Text("ab"), ABSENT},
    {"text filling its block, no NUL", 0, Text("abc"), ABSENT, NO_FAILURE, 0, 1, Text("abc"), ABSENT},
    {"replaces an existing file", 0, Text("abc") + Hex("00"), OLD, NO_FAILURE, 0, 1, Text("abc"), ABSENT},
    {"mode 4 does not convert", 4, SJIS_LINES + Hex("00"), ABSENT, NO_FAILURE, 0, 1, SJIS_LINES, ABSENT},
    {"mode 1 saves JIS", 1, SJIS_LINES + Hex("00"), OLD, NO_FAILURE, 0, 1, JIS_TEXT, ABSENT},
    {"mode 2 saves Shift_JIS", 2, JIS_LINES + Hex("00"), OLD, NO_FAILURE, 0, 1, SJIS_TEXT, ABSENT},
    {"empty text", 0, Hex("00"), OLD, NO_FAILURE, 0, 1, Bytes{}, ABSENT},
    {"empty text, mode 1", 1, Hex("00"), OLD, NO_FAILURE, 0, 1, Bytes{}, ABSENT},
    {"empty text, mode 2", 2, Hex("00 00 00"), OLD, NO_FAILURE, 0, 1, Bytes{}, ABSENT},

    {"no text on the clipboard", 0, ABSENT, OLD, NO_FAILURE, 0, 0, OLD, ABSENT},
    {"no text on the clipboard, no file", 1, ABSENT, ABSENT, NO_FAILURE, 0, 0, ABSENT, ABSENT},
    {"clipboard held by another window", 0, Text("abc") + Hex("00"), OLD, HostCall::OpenClipboard, 1, 0, OLD, ABSENT},
    {"no memory for the copy", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalAlloc, 1, 0, OLD, ABSENT},
    {"clipboard's block cannot be locked", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 1, 0, OLD, ABSENT},
    {"copy cannot be locked", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 2, 0, OLD, ABSENT},
    {"file cannot be created", 1, Text("abc") + Hex("00"), OLD, HostCall::CreateFileA, 1, 0, OLD, ABSENT},
    // The file was created (truncated) before the text could be written.
    {"copy cannot be locked for writing", 0, Text("abc") + Hex("00"), OLD, HostCall::GlobalLock, 3, 0, Bytes{},
     ABSENT},
    {"write fails", 2, JIS_LINES + Hex("00"), OLD, HostCall::WriteFile, 1, 0, Bytes{}, ABSENT},
    // The rename never replaces: path stays unconverted and the converted text stays in the temporary file.
    {"old file cannot be deleted", 1, SJIS_LINES + Hex("00"), OLD, HostCall::DeleteFileA, 1, 0, SJIS_LINES,
     JIS_TEXT},
    {"rename fails", 2, JIS_LINES + Hex("00"), OLD, HostCall::MoveFileA, 1, 0, ABSENT, SJIS_TEXT},
};

TEST_F(TransferTest, SlateSaveEveryPath) {
    for (const SaveCase& c : SAVE_CASES) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = c.name + DeleteFlagName(deleteFlag);
            Restart();
            if (c.clipboard) PutClipboardBlock(*c.clipboard);
            else PutEmptyClipboard();
            if (c.before) WriteFile(path, *c.before);
            if (c.failing != NO_FAILURE) HostFailCall(c.failing, c.nth);

            EXPECT_EQ(SlateSave(path.c_str(), c.mode, deleteFlag), c.result) << what;
            if (c.failing != NO_FAILURE) {
                EXPECT_TRUE(HostFailureHappened()) << what << ": call " << c.nth << " of " << HostCallName(c.failing)
                                                   << " never came";
            }
            ExpectNothingLeaked(what);

            EXPECT_EQ(ClipboardBlock(), c.clipboard) << what << ": the clipboard changed";
            const MaybeBytes after = FileBytes(path);
            if (deleteFlag != 0) EXPECT_EQ(after, ABSENT) << what << ": the file was not deleted";
            else if (c.after && after) EXPECT_TRUE(SameBytes(*c.after, *after)) << what;
            else EXPECT_EQ(after, c.after) << what << ": the file";
            EXPECT_EQ(FileBytes(temp), c.temp) << what << ": the temporary file";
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

// The converter cannot create its target: path keeps the unconverted text.
TEST_F(TransferTest, SlateSaveWhenTheConverterCannotCreateTheTemporaryFile) {
    for (const int32_t deleteFlag : {0, 1}) {
        const std::string what = "temporary name taken by a directory" + DeleteFlagName(deleteFlag);
        Restart();
        PutClipboardBlock(SJIS_LINES + Hex("00"));
        ASSERT_TRUE(std::filesystem::create_directory(temp));
        EXPECT_EQ(SlateSave(path.c_str(), 1, deleteFlag), 0) << what;
        ExpectNothingLeaked(what);
        EXPECT_EQ(FileBytes(path), deleteFlag != 0 ? ABSENT : MaybeBytes(SJIS_LINES)) << what;
    }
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
                 {2, 507, 1}, {2, 508, 0}, {2, 511, 0}, {3, 511, 1}, {3, 512, 0}};
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.length) +
                                     " bytes" + DeleteFlagName(deleteFlag);
            const std::string longPath = PathOfLength(dir.Path("long"), c.length);
            ASSERT_EQ(longPath.size(), c.length);
            const Bytes loaded = c.mode == 1 || c.mode == 2 ? Text("abc") + Hex("0d 0a") : Text("abc");

            Restart();
            WriteFile(longPath, Text("abc"));
            EXPECT_EQ(SlateLoad(longPath.c_str(), c.mode, deleteFlag), c.result) << "SlateLoad, " << what;
            ExpectNothingLeaked("SlateLoad, " + what);
            EXPECT_EQ(ClipboardBlock(), c.result == 1 ? LoadedBlock(loaded) : EARLIER_TEXT) << "SlateLoad, " << what;
            EXPECT_EQ(FileExists(longPath), deleteFlag == 0) << "SlateLoad, " << what;
            EXPECT_FALSE(FileExists(longPath + ".tmp")) << "SlateLoad, " << what;
            std::filesystem::remove(longPath);

            Restart();
            PutClipboardBlock(Text("abc") + Hex("00"));
            WriteFile(longPath, OLD);
            EXPECT_EQ(SlateSave(longPath.c_str(), c.mode, deleteFlag), c.result) << "SlateSave, " << what;
            ExpectNothingLeaked("SlateSave, " + what);
            const MaybeBytes expected = deleteFlag != 0 ? ABSENT : c.result == 1 ? MaybeBytes(loaded) : OLD;
            EXPECT_EQ(FileBytes(longPath), expected) << "SlateSave, " << what;
            EXPECT_FALSE(FileExists(longPath + ".tmp")) << "SlateSave, " << what;
            std::filesystem::remove(longPath);
        }
    }
}

}  // namespace
