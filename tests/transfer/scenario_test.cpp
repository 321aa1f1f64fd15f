// The transfer scenarios that the Wine tests walk on the real Windows API,
// walked here over the host stand-in, through the ANSI and the wide exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "conversion.h"
#include "host_clipboard.h"
#include "platform.h"
#include "slateload.h"
#include "transfer_scenarios.h"

namespace {

using namespace transfer_scenarios;
using MaybeBytes = std::optional<Bytes>;

constexpr DWORD UNTOUCHED_ERROR = 0x12345678;  // no call leaves this
constexpr size_t CLIPBOARD_BLOCK_SLACK = 64;

// Null data means "absent" and gives nullopt, while non-null data of length 0 gives empty Bytes,
// so a missing file and an empty one compare as different.
MaybeBytes Of(Blob blob) {
    if (blob.data == nullptr) return std::nullopt;
    return Bytes(blob.data, blob.data + blob.length);
}

MaybeBytes FileBytes(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return ReadFile(path);
}

// Removes first, so that null data leaves no file at all at the path.
void PutFile(const std::string& path, Blob blob) {
    std::filesystem::remove(path);
    if (blob.data != nullptr) WriteFile(path, *Of(blob));
}

void PutClipboard(ClipboardBefore state, Blob text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    if (state != ClipboardBefore::NO_TEXT) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.length);
        // A movable block of 0 bytes has no memory to lock, so empty text is placed without a lock
        // or a copy.
        if (text.length > 0) {
            std::memcpy(GlobalLock(block), text.data, text.length);
            GlobalUnlock(block);
        }
        // Once this succeeds the clipboard owns the block, so it is not freed here.
        ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
        PlaceJapaneseLocale();
    }
    ASSERT_TRUE(CloseClipboard());
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

int32_t CallExport(const Scenario& s, bool wide, const char* path, int32_t deleteFlag) {
    if (wide) {
        // Declared outside the call because name points into its buffer. A null path stays a null
        // pointer instead of turning into an empty string, which is a separate case.
        const std::wstring widePath = path != nullptr ? Widen(path) : std::wstring();
        const wchar_t* const name = path != nullptr ? widePath.c_str() : nullptr;
        return s.call == Call::LOAD ? SlateLoadW(name, s.mode, deleteFlag) : SlateSaveW(name, s.mode, deleteFlag);
    }
    return s.call == Call::LOAD ? SlateLoad(path, s.mode, deleteFlag) : SlateSave(path, s.mode, deleteFlag);
}

// The names in the current folder and in "folder", to see that a call made nothing.
std::string Listing() {
    std::string listing;
    for (const char* folder : {".", "folder"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order; sorting lets two listings be compared as strings.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) listing += std::string(folder) + "/" + name + " ";
    }
    return listing;
}

// One scenario, one flag, one of its paths, through the ANSI or the wide export.
void RunScenario(const Scenario& s, bool wide, int32_t deleteFlag, size_t run) {
    const char* const refused = RefusedPath(s.path, run);
    const std::string what = std::string(wide ? "wide: " : "") + s.name + (refused != nullptr ? " '" : "") +
                             (refused != nullptr ? refused : "") + (refused != nullptr ? "'" : "") + " (" +
                             (s.call == Call::LOAD ? "load" : "save") + ", mode " + std::to_string(s.mode) +
                             (deleteFlag != 0 ? ", delete flag)" : ")");
    HostReset();
    // Deletes everything in the current folder, so this must never run outside the test's
    // temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());

    const bool device = s.path == PathKind::DEVICE;
    std::string pathText = "text.txt";
    if (s.path == PathKind::NULL_PATH || s.path == PathKind::EMPTY) pathText = "";
    // Both lengths are one too many for a 512-byte name buffer: 508 + 4 for ".tmp" + 1 for the NUL
    // is 513, and so is 512 + 1 in the modes that do not convert.
    if (s.path == PathKind::TOO_LONG) pathText.assign(IsConvertingMode(s.mode) ? 508 : 512, 'x');
    if (s.path == PathKind::MISSING_FOLDER) pathText = "no-such-folder/text.txt";
    if (refused != nullptr) {
        pathText = refused;
        std::filesystem::create_directory("folder");
    }
    // For a null or empty path this is ".tmp" in the current folder, so a call that added the
    // suffix to an empty name would show.
    const std::string temp = pathText + ".tmp";
    if (s.path == PathKind::DIRECTORY) std::filesystem::create_directory(pathText);
    else if (s.path != PathKind::TOO_LONG && s.path != PathKind::MISSING_FOLDER && refused == nullptr)
        PutFile(pathText, s.file);
    // Comes after PutFile, which still has to write the file.
    if (s.path == PathKind::READ_ONLY_FILE)
        std::filesystem::permissions(pathText, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    if (s.path == PathKind::TEMP_DIRECTORY) std::filesystem::create_directory(temp);
    else if (s.path != PathKind::TOO_LONG && s.path != PathKind::MISSING_FOLDER && !device) PutFile(temp, s.temp);
    // Share mode 0 shuts out every other open of the file while the call runs.
    const HANDLE holder = s.path == PathKind::HELD_FILE ? CreateFileA(pathText.c_str(), GENERIC_READ, 0, nullptr,
                                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                                        : INVALID_HANDLE_VALUE;
    PutClipboard(s.clipboard, s.clipboardText);
    if (s.clipboard == ClipboardBefore::HELD) {  // another window
        ASSERT_TRUE(OpenClipboard(nullptr));
    }
    // Taken after all the setup, so a later difference can only come from the call.
    const std::string listing = Listing();

    // Set last, since the setup's own calls may change the last error.
    SetLastError(UNTOUCHED_ERROR);
    const char* const path = s.path == PathKind::NULL_PATH ? nullptr : pathText.c_str();
    const int32_t result = CallExport(s, wide, path, deleteFlag);
    // Read before the clean-up below, whose calls could overwrite it.
    const DWORD error = GetLastError();

    // The test's own hold on the clipboard and the file must end here, or the checks below would
    // count them as leaks.
    if (s.clipboard == ClipboardBefore::HELD) CloseClipboard();
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(result, s.result) << what;
    if (result == 0 && s.error == ANY_ERROR) {
        EXPECT_TRUE(error != 0 && error != UNTOUCHED_ERROR) << what << ": last error " << error;
    } else if (result == 0) {
        EXPECT_EQ(error, s.error) << what << ": the last error";
    } else if (s.path == PathKind::READ_ONLY_FILE) {
        EXPECT_EQ(error, deleteFlag != 0 ? SLATELOAD_ERROR_NOT_DELETED : ERROR_NONE) << what << ": the last error";
    }
    EXPECT_EQ(HostOpenHandles(), 0) << what << ": open file handles";
    EXPECT_EQ(HostLiveBlocks(), 0) << what << ": blocks neither freed nor taken by the clipboard";
    EXPECT_FALSE(HostClipboardIsOpen()) << what << ": clipboard left open";
    EXPECT_EQ(HostMisuses(), 0) << what << ": calls on handles or blocks that were not open";
    EXPECT_EQ(HostLiveWindows(), 0) << what << ": windows left";

    if (s.path == PathKind::DIRECTORY) {
        EXPECT_TRUE(std::filesystem::is_directory(pathText)) << what;
    } else if (s.path == PathKind::FILE || s.path == PathKind::HELD_FILE || s.path == PathKind::TEMP_DIRECTORY ||
               s.path == PathKind::READ_ONLY_FILE) {
        const bool deletable = s.path != PathKind::HELD_FILE && s.path != PathKind::READ_ONLY_FILE;
        // The result plays no part: with the flag set, a deletable file must be gone after a 0 as
        // well as after a 1. A held or read-only file must still have its fileAfter bytes.
        const MaybeBytes expected = deleteFlag != 0 && deletable ? std::nullopt : Of(s.fileAfter);
        EXPECT_EQ(FileBytes(pathText), expected) << what << ": the file";
    }
    if (s.path == PathKind::TEMP_DIRECTORY) {
        EXPECT_TRUE(std::filesystem::is_directory(temp)) << what;
    } else if (s.path != PathKind::TOO_LONG && s.path != PathKind::MISSING_FOLDER && !device) {
        EXPECT_EQ(FileBytes(temp), Of(s.tempAfter)) << what << ": the temporary file";
    }
    if (refused != nullptr) {
        EXPECT_TRUE(std::filesystem::is_directory("folder")) << what << ": the folder";
    }
    if (device) {
        // Stands in for the temporary file check, which devices skip: no new name may appear in
        // either folder.
        EXPECT_EQ(Listing(), listing) << what << ": the folders";
    }
    const MaybeBytes clipboard = ClipboardFormat(CF_TEXT);
    if (s.clipboardAfter == ClipboardAfter::LOADED) {
        // The block is the text and 64 zero bytes, so 3 bytes of text make 67. An absent block
        // counts as empty and fails the comparison.
        EXPECT_TRUE(SameBytes(*Of(s.loaded) + Bytes(CLIPBOARD_BLOCK_SLACK, 0), clipboard.value_or(Bytes{}))) << what;
    } else {
        EXPECT_EQ(clipboard, s.clipboard == ClipboardBefore::NO_TEXT ? std::nullopt : Of(s.clipboardText))
            << what << ": the clipboard";
    }
}

TEST(TransferScenarios, OverTheHostStandIn) {
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    for (const bool wide : {false, true})
        for (const Scenario& s : SCENARIOS)
            for (const int32_t deleteFlag : {0, 1})
                for (size_t run = 0; run < PathCount(s.path); ++run) RunScenario(s, wide, deleteFlag, run);
    HostReset();  // the clipboard's blocks too, before the stand-in goes away at exit
    // Leaves the temporary folder before dir goes out of scope.
    std::filesystem::current_path(previous);
}

}  // namespace
