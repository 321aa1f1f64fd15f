// bad_input_wine_test.exe SAMPLES READONLY READONLY_BACKING
//
// SlateLoad and SlateSave of slateload.dll given what a careless or unlucky
// host gives them: a path too long for the name buffer, a directory where the
// file or its temporary file should be, files that another process holds open
// without sharing, folders that cannot be written, a read-only file, a file
// of NUL bytes only, and a clipboard whose text is empty in a large block.
// Each must give its result, leave the clipboard closed and every file free
// to reopen exclusively, and lose no data: a failed transfer leaves what was
// there, except where a save has written the text before its conversion failed.
//
// SAMPLES is make_samples.py's folder. READONLY should be a read-only view of
// READONLY_BACKING (a read-only bind mount, made by the runner where the
// machine allows it): the test writes its files through the backing folder.
// If READONLY turns out writable, those cases are reported as not run. The
// test works in its current directory.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "slateload.h"
#include "wine_checks.h"

namespace {

TransferFunction slateLoad = nullptr;
TransferFunction slateSave = nullptr;

// The text a mode takes in: JIS for mode 2, Shift_JIS otherwise.
const Bytes& Source(const Samples& s, int32_t mode) { return mode == 2 ? s.jisLines : s.sjisLines; }
// What the mode makes of that text.
const Bytes& Converted(const Samples& s, int32_t mode) {
    return mode == 1 ? s.jisText : mode == 2 ? s.sjisText : s.sjisLines;
}

std::string ExportName(TransferFunction function) { return function == slateLoad ? "SlateLoad" : "SlateSave"; }

// ------------------------------------------- what the DLL asks to delete

// The DLL's own calls of DeleteFileW (the ANSI exports too: they convert the
// name and go the wide way) pass through RecordingDeleteFileW, which notes
// each name (the paths here are ASCII) and then deletes. A path that Windows itself refuses (ANSI
// paths stop at MAX_PATH) shows the delete flag only this way.
decltype(&DeleteFileW) realDeleteFileW = nullptr;
std::vector<std::string> deletedNames;

BOOL WINAPI RecordingDeleteFileW(LPCWSTR name) {
    std::string narrow;
    for (const wchar_t* c = name; *c != 0; ++c) narrow += static_cast<char>(*c);
    deletedNames.push_back(narrow);
    return realDeleteFileW(name);
}

// Points the module's import of dll!function at replacement; false if it has none.
bool RedirectImport(HMODULE module, const char* dll, const char* function, void* replacement, void** original) {
    BYTE* const base = reinterpret_cast<BYTE*>(module);
    const auto* const headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
            *original = reinterpret_cast<void*>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------- the cases

// A path of 600 bytes fits no name buffer: both exports give 0 without
// touching the clipboard or any file, and still delete the path when asked,
// the whole path and nothing else (no temporary name was made).
void TestLongPath() {
    const std::string path = std::string(600 - 9, 'x') + "/tail.txt";
    for (const TransferFunction function : {slateLoad, slateSave}) {
        for (const int32_t mode : {0, 1, 2}) {
            for (const int32_t deleteFlag : {0, 1}) {
                const std::string what = Describe(ExportName(function) + " of a path of 600 bytes", mode, deleteFlag);
                PutClipboard(EARLIER_TEXT);
                deletedNames.clear();
                SetLastError(ERROR_SUCCESS);
                Check(function(path.c_str(), mode, deleteFlag) == 0, what, "wrong result");
                CheckLastError(ERROR_FILENAME_EXCED_RANGE, GetLastError(), what);
                CheckClipboardClosed(what);
                CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
                const std::vector<std::string> expected =
                    deleteFlag != 0 ? std::vector<std::string>{path} : std::vector<std::string>{};
                if (deletedNames != expected) {
                    std::string names;
                    for (const std::string& name : deletedNames)
                        names += " [" + std::to_string(name.size()) + " bytes]";
                    Fail(what, "DeleteFileW was asked to delete" + (names.empty() ? std::string(" nothing") : names));
                }
            }
        }
    }
}

// What stands where a file should be: a directory (holding a file of its
// own), or a file that another process holds open without sharing.
enum class Obstacle { DIRECTORY, HELD_FILE };
const Bytes INNER_TEXT = "a file inside the directory\r\n";
const Bytes HELD_TEXT = "someone else's file, held open\r\n";

std::string InnerPath(const std::string& directory) { return directory + "/inner.txt"; }

void PlaceObstacle(Obstacle obstacle, const std::string& at) {
    if (obstacle == Obstacle::DIRECTORY) {
        if (!CreateDirectoryA(at.c_str(), nullptr) && !IsDirectory(at)) {
            std::printf("cannot make the directory %s (error %lu)\n", at.c_str(), GetLastError());
            std::exit(2);
        }
        PutFile(InnerPath(at), INNER_TEXT);
    } else {
        PutFile(at, HELD_TEXT);
    }
}

void CheckObstacle(Obstacle obstacle, const std::string& at, const std::string& what) {
    if (obstacle == Obstacle::DIRECTORY) {
        Check(IsDirectory(at), what, at + " is no longer a directory");
        CheckBytes(INNER_TEXT, FileBytes(InnerPath(at)), what, InnerPath(at));
        CheckReopens(InnerPath(at), what);
    } else {
        CheckBytes(HELD_TEXT, FileBytes(at), what, at);
        CheckReopens(at, what);
    }
}

void RemoveObstacle(const std::string& at) {
    DeleteFileA(InnerPath(at).c_str());
    RemoveDirectoryA(at.c_str());
    DeleteFileA(at.c_str());
}

// One call with the obstacle in place; a held file is held only during the call.
int32_t CallAgainst(Obstacle obstacle, const std::string& at, TransferFunction function, int32_t mode,
                    int32_t deleteFlag, const std::string& what) {
    if (obstacle == Obstacle::DIRECTORY) return function(PATH, mode, deleteFlag);
    HelperProcess holder("file_holder.exe", "\"" + at + "\"", what);
    if (!holder.Holding()) return -1;
    return function(PATH, mode, deleteFlag);
}

// The obstacle is the path itself: nothing can be loaded from it, and a save
// cannot replace it, so the whole text, converted for modes 1 and 2, stays in
// the temporary file. The delete flag cannot remove it either (DeleteFileW
// removes no directory and no file open without sharing): it is left as it
// was. The last error is the system's: access denied for a directory, a
// sharing violation for a held file (either, for the replace).
void TestObstacleAtPath(Obstacle obstacle, const char* name, const Samples& s) {
    for (const TransferFunction function : {slateLoad, slateSave}) {
        for (const int32_t mode : {0, 1, 2}) {
            for (const int32_t deleteFlag : {0, 1}) {
                const bool load = function == slateLoad;
                const std::string what = Describe(ExportName(function) + " when the path is " + name, mode, deleteFlag);
                const Bytes clipboard = load ? EARLIER_TEXT : Source(s, mode) + NUL;
                PutFile(TEMP_PATH, ABSENT);
                PlaceObstacle(obstacle, PATH);
                PutClipboard(clipboard);
                SetLastError(ERROR_SUCCESS);
                Check(CallAgainst(obstacle, PATH, function, mode, deleteFlag, what) == 0, what, "wrong result");
                const DWORD error = GetLastError();
                if (load) {
                    CheckLastError(obstacle == Obstacle::DIRECTORY ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION,
                                   error, what);
                } else if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
                    Fail(what, "last error " + ErrorName(error) + ", expected access denied or a sharing violation");
                }
                CheckClipboardClosed(what);
                CheckBytes(clipboard, ClipboardBlock(), what, "clipboard");
                CheckObstacle(obstacle, PATH, what);
                CheckBytes(load ? ABSENT : MaybeBytes(Converted(s, mode)), FileBytes(TEMP_PATH), what, TEMP_PATH);
                CheckReopens(TEMP_PATH, what);
                PutFile(TEMP_PATH, ABSENT);
                RemoveObstacle(PATH);
            }
        }
    }
}

// The obstacle is the temporary name, so neither the conversion of a load
// nor any save can make the temporary file: SlateLoad in modes 1 and 2 gives
// 0 and leaves the clipboard alone; SlateSave gives 0 in every mode and
// leaves the file it was to replace as it was. The obstacle, someone else's,
// is left as it was.
void TestObstacleAtTemporaryName(Obstacle obstacle, const char* name, const Samples& s) {
    for (const TransferFunction function : {slateLoad, slateSave}) {
        for (const int32_t mode : {0, 1, 2}) {
            for (const int32_t deleteFlag : {0, 1}) {
                const bool load = function == slateLoad;
                if (load && mode == 0) continue;  // mode 0 loads the file itself
                const std::string what =
                    Describe(ExportName(function) + " when the temporary name is " + name, mode, deleteFlag);
                const Bytes clipboard = load ? EARLIER_TEXT : Source(s, mode) + NUL;
                const Bytes before = load ? Source(s, mode) : OLD;
                PutFile(PATH, before);
                PlaceObstacle(obstacle, TEMP_PATH);
                PutClipboard(clipboard);
                SetLastError(ERROR_SUCCESS);
                Check(CallAgainst(obstacle, TEMP_PATH, function, mode, deleteFlag, what) == 0, what, "wrong result");
                CheckLastError(obstacle == Obstacle::DIRECTORY ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION,
                               GetLastError(), what);
                CheckClipboardClosed(what);
                CheckBytes(clipboard, ClipboardBlock(), what, "clipboard");
                CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(before), FileBytes(PATH), what, PATH);
                CheckReopens(PATH, what);
                CheckObstacle(obstacle, TEMP_PATH, what);
                RemoveObstacle(TEMP_PATH);
            }
        }
    }
    PutFile(PATH, ABSENT);
}

// True if nothing can be created in folder (a probe file is removed again).
bool Unwritable(const std::string& folder) {
    const std::string probe = folder + "/write-probe";
    const HANDLE file =
        CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    DeleteFileA(probe.c_str());
    return false;
}

// Saving into a folder that cannot be written, or does not exist: 0, nothing
// created, an existing file unchanged. A file in a read-only folder loads
// only unconverted: the conversion has no room for its temporary file.
void TestUnwritableFolders(const std::string& readOnly, const std::string& backing, const Samples& s) {
    const Bytes KEPT = s.sjisLines;
    struct Folder {
        std::string path;
        std::string name;
        bool holdsKept;  // the folder holds kept.txt, written through the backing folder
    };
    std::vector<Folder> folders = {{"no-such-folder", "a missing folder", false},
                                   // sysfs lets no one, root included, create files
                                   {"Z:\\sys", "the system's sysfs", false}};
    PutFile(backing + "/kept.txt", KEPT);
    if (Unwritable(readOnly)) {
        folders.push_back({readOnly, "a read-only folder", true});
    } else {
        std::printf("NOTE %s can be written here (no read-only bind mount): the read-only folder cases did not run\n",
                    readOnly.c_str());
    }
    for (const Folder& folder : folders) {
        Check(Unwritable(folder.path), folder.name, folder.path + " can be written");
        const std::vector<std::string> targets =
            folder.holdsKept ? std::vector<std::string>{"kept.txt", "new.txt"} : std::vector<std::string>{"new.txt"};
        for (const std::string& target : targets) {
            const std::string path = folder.path + "/" + target;
            const MaybeBytes before = target == "kept.txt" ? MaybeBytes(KEPT) : ABSENT;
            for (const int32_t mode : {0, 1, 2}) {
                for (const int32_t deleteFlag : {0, 1}) {
                    const std::string what =
                        Describe("SlateSave to " + target + " in " + folder.name, mode, deleteFlag);
                    PutClipboard(Source(s, mode) + NUL);
                    Check(slateSave(path.c_str(), mode, deleteFlag) == 0, what, "wrong result");
                    CheckClipboardClosed(what);
                    CheckBytes(before, FileBytes(path), what, path);
                    CheckReopens(path, what);
                    Check(!Exists(path + ".tmp"), what, "a temporary file was made");
                }
            }
        }
        if (folder.holdsKept) {
            const std::string path = folder.path + "/kept.txt";
            for (const int32_t mode : {0, 1, 2}) {
                for (const int32_t deleteFlag : {0, 1}) {
                    const std::string what = Describe("SlateLoad of kept.txt in " + folder.name, mode, deleteFlag);
                    PutClipboard(EARLIER_TEXT);
                    const int32_t result = slateLoad(path.c_str(), mode, deleteFlag);
                    CheckClipboardClosed(what);
                    if (mode == 0) {
                        Check(result == 1, what, "wrong result");
                        CheckBytes(KEPT, LoadedText(KEPT.size(), what), what, "clipboard text");
                    } else {
                        Check(result == 0, what, "wrong result");
                        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
                    }
                    CheckBytes(KEPT, FileBytes(path), what, path);
                    CheckReopens(path, what);
                    Check(!Exists(path + ".tmp"), what, "a temporary file was made");
                }
            }
        }
        Check(!Exists(folder.path + "/new.txt"), folder.name, "new.txt was made");
    }
    Check(!Exists("no-such-folder"), "a missing folder", "the folder was made");
    PutFile(backing + "/kept.txt", ABSENT);
}

// A read-only file loads, and the delete flag cannot remove it, which the
// last error after the 1 says. Windows refuses to replace it, so a save gives
// 0, leaves it as it was and the whole text, converted for modes 1 and 2, in
// the temporary file: the DLL asks for the attribute itself, since Wine's
// rename replaces a read-only file (probed first, for the note).
void TestReadOnlyFile(const Samples& s) {
    const auto MakeReadOnly = [](const Bytes& bytes) {
        PutFile(PATH, bytes);
        SetFileAttributesA(PATH, FILE_ATTRIBUTE_READONLY);
    };
    const auto Clear = []() {
        SetFileAttributesA(PATH, FILE_ATTRIBUTE_NORMAL);
        PutFile(PATH, ABSENT);
        PutFile(TEMP_PATH, ABSENT);
    };
    MakeReadOnly(OLD);
    PutFile(TEMP_PATH, Bytes("probe"));
    const bool replaceable = MoveFileExA(TEMP_PATH, PATH, MOVEFILE_REPLACE_EXISTING) != 0;
    Clear();
    if (replaceable) std::printf("NOTE a rename replaces a read-only file here\n");

    for (const int32_t mode : {0, 1, 2}) {
        for (const int32_t deleteFlag : {0, 1}) {
            std::string what = Describe("SlateLoad of a read-only file", mode, deleteFlag);
            MakeReadOnly(Source(s, mode));
            PutClipboard(EARLIER_TEXT);
            SetLastError(0x12345678);
            Check(slateLoad(PATH, mode, deleteFlag) == 1, what, "wrong result");
            CheckLastError(deleteFlag != 0 ? SLATELOAD_ERROR_NOT_DELETED : ERROR_SUCCESS, GetLastError(), what);
            CheckClipboardClosed(what);
            const Bytes& loaded = mode == 1 ? s.jisText : mode == 2 ? s.sjisText : s.sjisLines;
            CheckBytes(loaded, LoadedText(loaded.size(), what), what, "clipboard text");
            CheckBytes(Source(s, mode), FileBytes(PATH), what, PATH);
            CheckReopens(PATH, what);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
            Clear();

            what = Describe("SlateSave to a read-only file", mode, deleteFlag);
            MakeReadOnly(OLD);
            PutClipboard(Source(s, mode) + NUL);
            SetLastError(ERROR_SUCCESS);
            const int32_t result = slateSave(PATH, mode, deleteFlag);
            const DWORD error = GetLastError();
            CheckClipboardClosed(what);
            Check(result == 0, what, "wrong result");
            CheckLastError(ERROR_ACCESS_DENIED, error, what);
            CheckBytes(OLD, FileBytes(PATH), what, PATH);
            Check((GetFileAttributesA(PATH) & FILE_ATTRIBUTE_READONLY) != 0, what, "the file lost its attribute");
            CheckBytes(loaded, FileBytes(TEMP_PATH), what, TEMP_PATH);
            CheckReopens(PATH, what);
            CheckReopens(TEMP_PATH, what);
            Clear();
        }
    }
}

// A file of NULs alone holds no text: mode 0 puts a block of NULs on the
// clipboard (the file's and the 64 behind them); the converters end the
// line's text at its first NUL, one empty line. Saving the block of NULs,
// an empty text, gives an empty file in every mode.
void TestNulsOnly() {
    for (const size_t size : {size_t(1), size_t(1024), size_t(3000)}) {
        const Bytes nuls(size, '\0');
        for (const int32_t mode : {0, 1, 2}) {
            const std::string what = Describe("SlateLoad of " + std::to_string(size) + " NULs", mode, 0);
            PutFile(PATH, nuls);
            PutClipboard(EARLIER_TEXT);
            Check(slateLoad(PATH, mode, 0) == 1, what, "wrong result");
            CheckClipboardClosed(what);
            Bytes expected;
            if (mode == 0) expected = nuls;
            else expected = "\r\n";
            CheckBytes(expected, LoadedText(expected.size(), what), what, "clipboard text");
            CheckBytes(nuls, FileBytes(PATH), what, PATH);
            CheckReopens(PATH, what);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        }
        PutFile(PATH, nuls);
        slateLoad(PATH, 0, 0);
        const MaybeBytes block = ClipboardBlock();
        for (const int32_t mode : {0, 1, 2}) {
            const std::string what =
                Describe("SlateSave of a block of " + std::to_string(block ? block->size() : 0) + " NULs", mode, 0);
            PutFile("saved.txt", OLD);
            Check(slateSave("saved.txt", mode, 0) == 1, what, "wrong result");
            CheckClipboardClosed(what);
            CheckBytes(Bytes(), FileBytes("saved.txt"), what, "saved.txt");
            CheckReopens("saved.txt", what);
            Check(!Exists("saved.txt.tmp"), what, "the temporary file remains");
            CheckBytes(block, ClipboardBlock(), what, "clipboard");
        }
    }
    PutFile(PATH, ABSENT);
    PutFile("saved.txt", ABSENT);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: bad_input_wine_test SAMPLES READONLY READONLY_BACKING\n");
        return 2;
    }
    const Samples samples = ReadSamples(argv[1]);
    CreateTestWindow();
    const HMODULE module = LoadSlateload();
    slateLoad = Export(module, "SlateLoad");
    slateSave = Export(module, "SlateSave");
    if (!RedirectImport(module, "KERNEL32.dll", "DeleteFileW", reinterpret_cast<void*>(&RecordingDeleteFileW),
                        reinterpret_cast<void**>(&realDeleteFileW))) {
        std::printf("FAIL slateload.dll imports no KERNEL32.dll!DeleteFileW to watch\n");
        return 1;
    }
    PutFile(PATH, ABSENT);
    PutFile(TEMP_PATH, ABSENT);

    TestLongPath();
    TestObstacleAtPath(Obstacle::DIRECTORY, "a directory", samples);
    TestObstacleAtPath(Obstacle::HELD_FILE, "a file held open by another process", samples);
    TestObstacleAtTemporaryName(Obstacle::DIRECTORY, "a directory", samples);
    TestObstacleAtTemporaryName(Obstacle::HELD_FILE, "a file held open by another process", samples);
    TestUnwritableFolders(argv[2], argv[3], samples);
    TestReadOnlyFile(samples);
    TestNulsOnly();

    return Summary("bad input");
}
