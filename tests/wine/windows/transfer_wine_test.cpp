// transfer_wine_test.exe load|save|scenarios SAMPLES
//
// "scenarios" walks the transfer scenarios shared with the host tests
// (transfer_scenarios.h) through all four exports; "load" and "save" run
// SlateLoad or SlateSave over Python's sample texts and what only the real
// system shows. Both run slateload.dll against the real Windows API:
// the DLL is loaded with LoadLibrary and called through WINAPI function
// pointers, as a host program would. SAMPLES is the folder that
// make_samples.py filled with Python-encoded texts, the expected results.
// The test works in its current directory. It prints one line per failed
// check, with the differing bytes in hex, and exits 1 if any failed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "transfer_scenarios.h"
#include "wine_checks.h"

namespace {

// Only a format of our own: the clipboard holds something, but no text.
void PutClipboardPrivateFormat() {
    const UINT format = RegisterClipboardFormatA("slateload test data");
    OpenClipboard(testWindow);
    EmptyClipboard();
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    SetClipboardData(format, handle);
    CloseClipboard();
}

// After every call: the clipboard closed again and no handle left open on the
// files, each of which must open for reading and writing without sharing.
void CheckReleased(const std::string& what) {
    CheckClipboardClosed(what);
    for (const char* path : {PATH, TEMP_PATH}) CheckReopens(path, what, GENERIC_READ | GENERIC_WRITE);
}

// A second process that holds the clipboard open for a window of its own.
class ClipboardHolder : public HelperProcess {
public:
    explicit ClipboardHolder(const std::string& what) : HelperProcess("clipboard_holder.exe", "", what) {
        if (Holding()) Check(!OpenClipboard(testWindow), what, "the clipboard is not held after all");
    }
};

// ----------------------------------------------------------------- SlateLoad

void TestLoad(TransferFunction slateLoad, const Samples& s) {
    const struct {
        const char* name;
        int32_t mode;
        MaybeBytes file;
        int32_t result;
        MaybeBytes text;  // ABSENT: the clipboard keeps the earlier text
    } cases[] = {
        {"loads the bytes as they are", 0, s.sjisLines, 1, s.sjisLines},
        {"loads Shift_JIS as JIS", 1, s.sjisLines, 1, s.jisText},
        {"loads JIS as Shift_JIS", 2, s.jisLines, 1, s.sjisText},
        {"another mode loads the bytes as they are", 7, s.jisLines, 1, s.jisLines},
        // Missing and empty files, stale temporary files, a held clipboard and
        // paths too long: the shared scenarios.
    };
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "SlateLoad " + Describe(c.name, c.mode, deleteFlag);
            PutFile(PATH, c.file);
            PutFile(TEMP_PATH, ABSENT);
            PutClipboard(EARLIER_TEXT);
            Check(slateLoad(PATH, c.mode, deleteFlag) == c.result, what, "wrong result");
            CheckReleased(what);
            if (c.text) CheckBytes(c.text, LoadedText(c.text->size(), what), what, "clipboard text");
            else CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
            CheckBytes(deleteFlag != 0 ? ABSENT : c.file, FileBytes(PATH), what, PATH);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        }
    }

    // Another opener that lets others read: mode 0 opens the file without
    // sharing and is kept out, mode 2 reads it through the converter's stream.
    for (const int32_t mode : {0, 2}) {
        const std::string what = Describe("SlateLoad of a file open elsewhere", mode, 0);
        PutFile(PATH, s.jisLines);
        PutClipboard(EARLIER_TEXT);
        const HANDLE other = CreateFileA(PATH, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        const int32_t result = slateLoad(PATH, mode, 0);
        CloseHandle(other);
        CheckReleased(what);
        if (mode == 0) {
            Check(result == 0, what, "wrong result");
            CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
        } else {
            Check(result == 1, what, "wrong result");
            CheckBytes(s.sjisText, LoadedText(s.sjisText.size(), what), what, "clipboard text");
        }
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }
}

// ----------------------------------------------------------------- SlateSave

void TestSave(TransferFunction slateSave, const Samples& s) {
    const struct {
        const char* name;
        int32_t mode;
        MaybeBytes clipboard;  // the CF_TEXT block; ABSENT: an empty clipboard
        MaybeBytes before;
        int32_t result;
        MaybeBytes after;  // without the delete flag
    } cases[] = {
        {"saves the bytes as they are", 0, s.sjisLines + NUL, ABSENT, 1, s.sjisLines},
        {"saves Shift_JIS as JIS", 1, s.sjisLines + NUL, OLD, 1, s.jisText},
        {"saves JIS as Shift_JIS", 2, s.jisLines + NUL, OLD, 1, s.sjisText},
        {"another mode saves the bytes as they are", 9, s.jisLines + NUL, ABSENT, 1, s.jisLines},
        {"replaces a longer file", 0, Bytes("abc", 4), OLD, 1, Bytes("abc")},
        // The first NUL, empty texts, a clipboard without text or held, and
        // paths too long: the shared scenarios.
    };
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "SlateSave " + Describe(c.name, c.mode, deleteFlag);
            PutFile(PATH, c.before);
            PutFile(TEMP_PATH, ABSENT);
            PutClipboard(c.clipboard);
            Check(slateSave(PATH, c.mode, deleteFlag) == c.result, what, "wrong result");
            CheckReleased(what);
            CheckBytes(deleteFlag != 0 ? ABSENT : c.after, FileBytes(PATH), what, PATH);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
            CheckBytes(c.clipboard, ClipboardBlock(), what, "clipboard");
        }
    }

    {
        const std::string what = "SlateSave of a clipboard holding only a private format";
        PutFile(PATH, ABSENT);
        PutClipboardPrivateFormat();
        Check(slateSave(PATH, 0, 0) == 0, what, "wrong result");
        CheckReleased(what);
        Check(!Exists(PATH), what, "the file was created");
    }

    // The file is open elsewhere without sharing: it cannot be replaced. It
    // stays as it was, and the temporary file holds the whole text, converted
    // for mode 2, for the caller to take.
    for (const int32_t mode : {0, 2}) {
        const std::string what = Describe("SlateSave to a file held open without sharing", mode, 0);
        PutFile(PATH, OLD);
        PutFile(TEMP_PATH, ABSENT);
        PutClipboard(s.jisLines + NUL);
        const HANDLE other = CreateFileA(PATH, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        SetLastError(ERROR_SUCCESS);
        Check(slateSave(PATH, mode, 0) == 0, what, "wrong result");
        CheckLastError(ANY_ERROR, GetLastError(), what);
        CloseHandle(other);
        CheckReleased(what);
        CheckBytes(OLD, FileBytes(PATH), what, PATH);
        CheckBytes(mode == 0 ? s.jisLines : s.sjisText, FileBytes(TEMP_PATH), what, TEMP_PATH);
        PutFile(TEMP_PATH, ABSENT);
    }
}

// ------------------------------------------------------- shared scenarios

namespace ts = transfer_scenarios;

MaybeBytes ToBytes(const ts::Blob& blob) {
    if (blob.data == nullptr) return ABSENT;
    return Bytes(blob.data, blob.length);
}

// What no call leaves as its last error: a call that gives 0 without setting one shows.
constexpr DWORD UNSET_ERROR = 0x12345678;

// The table's texts against the files make_samples.py wrote with Python's codecs.
void CheckScenarioTexts(const std::string& samples) {
    for (const ts::NamedText& text : ts::TEXTS) {
        const std::string file = samples + "/scenario_" + text.name + ".txt";
        CheckBytes(FileBytes(file), ToBytes(text.bytes), std::string("the scenarios' text ") + text.name,
                   "the table's bytes, against " + file);
    }
}

std::string ScenarioPath(const ts::Scenario& c, size_t run) {
    switch (c.path) {
    case ts::PathKind::EMPTY: return "";
    case ts::PathKind::TOO_LONG:
        return std::string(c.mode == SLATELOAD_MODE_SJIS_TO_JIS || c.mode == SLATELOAD_MODE_JIS_TO_SJIS ? 508 : 512,
                           'x');
    case ts::PathKind::MISSING_FOLDER: return "no-such-folder/text.txt";
    default: return ts::RefusedPath(c.path, run) != nullptr ? ts::RefusedPath(c.path, run) : PATH;
    }
}

// Clears what any scenario may have left in the folder.
void ClearScenarioFolder() {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("folder\\*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileA((std::string("folder\\") + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    for (const char* name : {PATH, TEMP_PATH, ".tmp", "folder"}) {
        SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(name);
        RemoveDirectoryA(name);
    }
}

void MakeDirectory(const char* path) {
    if (!CreateDirectoryA(path, nullptr)) {
        std::printf("cannot make the directory %s (error %lu)\n", path, GetLastError());
        std::exit(2);
    }
}

// The current folder's and "folder"'s names, to see that a call made nothing.
std::string ScenarioListing() { return FolderListing() + " | " + FolderListing("folder"); }

// One scenario, one flag, one of its paths, through the ANSI or the wide export.
void RunScenario(const ts::Scenario& c, int32_t deleteFlag, size_t run, TransferFunction ansi,
                 WideTransferFunction wide) {
    const bool load = c.call == ts::Call::LOAD;
    const bool nameless = c.path == ts::PathKind::NULL_PATH || c.path == ts::PathKind::EMPTY;
    const bool refused = ts::RefusedPath(c.path, run) != nullptr;
    const bool device = c.path == ts::PathKind::DEVICE;
    const std::string path = ScenarioPath(c, run);
    const std::string name = std::string(load ? "SlateLoad" : "SlateSave") + (wide != nullptr ? "W" : "");
    const std::string what = name + " " + Describe(c.name + (refused ? " '" + path + "'" : ""), c.mode, deleteFlag);
    const std::string temp = nameless ? ".tmp" : path + ".tmp";

    ClearScenarioFolder();
    if (refused) MakeDirectory("folder");
    if (c.path == ts::PathKind::DIRECTORY) MakeDirectory(PATH);
    else if (c.path != ts::PathKind::TOO_LONG && c.path != ts::PathKind::MISSING_FOLDER && !nameless && !refused) {
        PutFile(PATH, ToBytes(c.file));
    }
    if (c.path == ts::PathKind::READ_ONLY_FILE && !SetFileAttributesA(PATH, FILE_ATTRIBUTE_READONLY)) {
        std::printf("cannot make %s read-only (error %lu)\n", PATH, GetLastError());
        std::exit(2);
    }
    if (c.path == ts::PathKind::TEMP_DIRECTORY) MakeDirectory(TEMP_PATH);
    else if (c.temp.data != nullptr) PutFile(temp, ToBytes(c.temp));
    PutClipboard(ToBytes(c.clipboardText));
    const std::string listing = ScenarioListing();

    int32_t result = -1;
    DWORD error = 0;
    const auto Invoke = [&]() {
        const char* const argument = c.path == ts::PathKind::NULL_PATH ? nullptr : path.c_str();
        const std::wstring widened = Widen(path);
        SetLastError(UNSET_ERROR);
        result = wide != nullptr ? wide(argument != nullptr ? widened.c_str() : nullptr, c.mode, deleteFlag)
                                 : ansi(argument, c.mode, deleteFlag);
        error = GetLastError();
    };
    if (c.clipboard == ts::ClipboardBefore::HELD) {
        ClipboardHolder holder(what);
        if (!holder.Holding()) return;
        Invoke();
    } else if (c.path == ts::PathKind::HELD_FILE) {
        HelperProcess holder("file_holder.exe", std::string("\"") + PATH + "\"", what);
        if (!holder.Holding()) return;
        Invoke();
    } else {
        Invoke();
    }

    Check(result == c.result, what, "result " + std::to_string(result) + ", expected " + std::to_string(c.result));
    if (result == 0) {
        if (c.error == ts::ANY_ERROR) {
            Check(error != ERROR_SUCCESS && error != UNSET_ERROR, what, "last error " + ErrorName(error));
        } else {
            CheckLastError(c.error, error, what);
        }
    }
    if (result == 1 && c.path == ts::PathKind::READ_ONLY_FILE) {
        CheckLastError(deleteFlag != 0 ? SLATELOAD_ERROR_NOT_DELETED : ERROR_SUCCESS, error, what);
    }
    if (result == 0) {
        static bool noted = false;
        if (c.clipboard == ts::ClipboardBefore::HELD && !noted) {
            std::printf("NOTE a clipboard held by another window leaves the last error %s\n", ErrorName(error).c_str());
            noted = true;
        }
    }
    CheckClipboardClosed(what);
    if (c.clipboardAfter == ts::ClipboardAfter::LOADED) {
        const Bytes text = *ToBytes(c.loaded);
        CheckBytes(text, LoadedText(text.size(), what), what, "clipboard text");
    } else {
        CheckBytes(ToBytes(c.clipboardText), ClipboardBlock(), what, "clipboard");
    }
    if (c.path == ts::PathKind::DIRECTORY) {
        Check(IsDirectory(PATH), what, std::string(PATH) + " is no longer a directory");
    } else if (refused) {
        Check(IsDirectory("folder"), what, "the folder is no longer a directory");
    } else if (!nameless && c.path != ts::PathKind::TOO_LONG) {
        const bool kept =
            c.path == ts::PathKind::HELD_FILE || c.path == ts::PathKind::READ_ONLY_FILE || deleteFlag == 0;
        CheckBytes(kept ? ToBytes(c.fileAfter) : ABSENT, FileBytes(path), what, path);
        if (c.path == ts::PathKind::READ_ONLY_FILE)
            Check((GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, what,
                  path + " lost its read-only attribute");
        CheckReopens(path, what, c.path == ts::PathKind::READ_ONLY_FILE ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
    }
    if (c.path == ts::PathKind::TEMP_DIRECTORY) {
        Check(IsDirectory(TEMP_PATH), what, std::string(TEMP_PATH) + " is no longer a directory");
    } else if (device) {
        Check(ScenarioListing() == listing, what,
              "the folders hold [" + ScenarioListing() + "], not [" + listing + "]");
    } else if (c.path != ts::PathKind::TOO_LONG) {
        CheckBytes(ToBytes(c.tempAfter), FileBytes(temp), what, temp);
        CheckReopens(temp, what, GENERIC_READ | GENERIC_WRITE);
    }
    Check(!Exists("no-such-folder"), what, "a folder was made");
}

void TestScenarios(HMODULE module) {
    const TransferFunction load = Export(module, "SlateLoad");
    const TransferFunction save = Export(module, "SlateSave");
    const auto loadW = OptionalExport<WideTransferFunction>(module, "SlateLoadW");
    const auto saveW = OptionalExport<WideTransferFunction>(module, "SlateSaveW");
    if (loadW == nullptr || saveW == nullptr) Fail("GetProcAddress", "no SlateLoadW or SlateSaveW");
    for (const ts::Scenario& c : ts::SCENARIOS) {
        const bool isLoad = c.call == ts::Call::LOAD;
        for (const int32_t deleteFlag : {0, 1}) {
            for (size_t run = 0; run < ts::PathCount(c.path); ++run) {
                RunScenario(c, deleteFlag, run, isLoad ? load : save, nullptr);
                if ((isLoad ? loadW : saveW) != nullptr)
                    RunScenario(c, deleteFlag, run, nullptr, isLoad ? loadW : saveW);
            }
        }
    }
    ClearScenarioFolder();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "save") != 0 &&
                      std::strcmp(argv[1], "scenarios") != 0)) {
        std::printf("usage: transfer_wine_test load|save|scenarios SAMPLES\n");
        return 2;
    }
    CreateTestWindow();
    if (std::strcmp(argv[1], "scenarios") == 0) {
        CheckScenarioTexts(argv[2]);
        const HMODULE module = LoadSlateload();
        TestScenarios(module);
        Check(FreeLibrary(module) != 0, "FreeLibrary", "the DLL did not unload");
        return Summary("scenarios");
    }
    const Samples samples = ReadSamples(argv[2]);
    const HMODULE module = LoadSlateload();
    const bool load = std::strcmp(argv[1], "load") == 0;
    const TransferFunction function = Export(module, load ? "SlateLoad" : "SlateSave");
    if (load) TestLoad(function, samples);
    else TestSave(function, samples);
    Check(FreeLibrary(module) != 0, "FreeLibrary", "the DLL did not unload");

    PutFile(PATH, ABSENT);
    PutFile(TEMP_PATH, ABSENT);
    return Summary(argv[1]);
}
