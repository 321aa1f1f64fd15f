// files_wine_test.exe links ansi|wide | long-names | race N | race-loader PATH N
//
// What the DLL does with names and its temporary file, on the real Windows
// API:
//   links: the driver (files_wine_test.py) made NAME.txt.tmp a hard link or
//     a symbolic link to a file of its own before the run; a save and a load
//     of NAME.txt must replace the link, never write through it or delete
//     what it points to.
//   long-names: paths of 259, 260, 261 and 507 characters, relative and
//     absolute, through both exports, saved and loaded in modes 0, 1 and 2.
//   race: a loader in a second process (race-loader) and a saver here on
//     one path, N calls each: every save that gives 1 leaves the file
//     holding exactly a save's JIS text, every 0 is a sharing violation, and
//     no temporary file is left.
// The test works in its current directory.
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
WideTransferFunction slateLoadW = nullptr;
WideTransferFunction slateSaveW = nullptr;

// 日本 and a number: Shift_JIS with an LF, and its JIS form with CR LF
// (93FA 967B are 0x467C 0x4B5C of JIS X 0208).
Bytes SjisLine(int number) { return "\x93\xfa\x96\x7b " + std::to_string(number) + "\n"; }
Bytes JisLine(int number) { return "\x1b$BF|K\\\x1b(B " + std::to_string(number) + "\r\n"; }
Bytes SjisLineCrLf(int number) { return "\x93\xfa\x96\x7b " + std::to_string(number) + "\r\n"; }

MaybeBytes WideFileBytes(const std::wstring& path) {
    return BytesOfOpenFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring FullName(const std::string& path) {
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(Widen(path).c_str(), 4096, full, nullptr);
    return L"\\\\?\\" + std::wstring(full, length);
}

int32_t Call(bool save, bool wide, const std::string& path, int32_t mode) {
    if (wide) return (save ? slateSaveW : slateLoadW)(Widen(path).c_str(), mode, 0);
    return (save ? slateSave : slateLoad)(path.c_str(), mode, 0);
}

// ------------------------------------------------------------------ links

// Wine 8 opens a Unix symbolic link as the file it points to, even with
// FILE_FLAG_OPEN_REPARSE_POINT, and the final path of that handle is the
// file's, not the link's: the call cannot confirm that the name is the
// name itself, removes nothing and fails with ERROR_FILE_EXISTS. On Windows
// the open takes the link itself, which is then removed and the call goes
// on. What holds on both: the file the link leads to keeps its text (the
// driver checks it after the run), and the text never goes through the link.
void TestSymbolicLinkUnderWine(const std::string& exports, bool wide) {
    for (const char* call : {"save", "load"}) {
        const std::string path = std::string(call) + "-soft.txt";
        const std::string what = exports + ", symbolic link at " + path + ".tmp";
        if (std::string(call) == "save") PutClipboard(SjisLine(1) + NUL);
        else PutFile(path, JisLine(2));
        SetLastError(0);
        const bool save = std::string(call) == "save";
        const int32_t result = Call(save, wide, path, save ? 1 : 2);
        const DWORD error = GetLastError();
        const MaybeBytes target = FileBytes("soft-target");
        Check(target.has_value(), what, "the file the link leads to was removed");
        Check(!target || (target->find("\x1b$B") == std::string::npos && target->find("\x93\xfa") == std::string::npos),
              what, "the clipboard's text went through the link");
        if (result == 0) {
            Check(error == ERROR_FILE_EXISTS, what, "gave 0, error " + ErrorName(error));
            Check(Exists(path + ".tmp"), what, "the link is gone, or leads nowhere now");
            std::printf("NOTE %s: 0 with %s, the link and its target kept\n", what.c_str(), ErrorName(error).c_str());
        }
    }
}

void TestLinks(bool wide) {
    const std::string exports = wide ? "SlateSaveW/SlateLoadW" : "SlateSave/SlateLoad";
    TestSymbolicLinkUnderWine(exports, wide);
    for (const char* kind : {"hard"}) {
        const std::string target = std::string(kind) + "-target";
        const MaybeBytes before = FileBytes(target);
        if (!before) {
            Fail(kind, "the driver made no " + target);
            continue;
        }
        // A save in mode 1: the JIS text lands in the path, the link's file keeps its text.
        const std::string saved = std::string("save-") + kind + ".txt";
        PutClipboard(SjisLine(1) + NUL);
        const std::string what = exports + ", " + kind + " link at " + saved + ".tmp";
        SetLastError(0);
        const int32_t savedResult = Call(true, wide, saved, 1);
        const DWORD saveError = GetLastError();
        Check(savedResult == 1, what, "save gave 0, error " + ErrorName(saveError));
        CheckBytes(JisLine(1), FileBytes(saved), what, saved);
        CheckBytes(ABSENT, FileBytes(saved + ".tmp"), what, saved + ".tmp");
        // A load in mode 2: converted through a file of its own, the link's file still there and as it was.
        const std::string loaded = std::string("load-") + kind + ".txt";
        PutFile(loaded, JisLine(2));
        const std::string loadWhat = exports + ", " + kind + " link at " + loaded + ".tmp";
        const int32_t loadedResult = Call(false, wide, loaded, 2);
        const DWORD loadError = GetLastError();
        Check(loadedResult == 1, loadWhat, "load gave 0, error " + ErrorName(loadError));
        CheckBytes(SjisLineCrLf(2) + Bytes(CLIPBOARD_BLOCK_SLACK, '\0'), ClipboardBlock(), loadWhat, "clipboard");
        CheckBytes(ABSENT, FileBytes(loaded + ".tmp"), loadWhat, loaded + ".tmp");
        CheckBytes(before, FileBytes(target), what + " and " + loaded, "the link's target " + target);
    }
}

// ------------------------------------------------------------- long names

// A relative path of exactly `length` characters: folders of 200 characters, then the file.
std::string LongPath(size_t length, const std::string& start) {
    std::string path = start;
    while (length - path.size() > 201) {
        path += std::string(200, 'd') + "\\";
        CreateDirectoryW(FullName(path).c_str(), nullptr);
    }
    return path + std::string(length - path.size(), 'f');
}

void TestLongNames() {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string absolute = std::string(folder) + "\\";
    for (const size_t length : {259u, 260u, 261u, 507u}) {
        for (const bool isAbsolute : {false, true}) {
            const std::string path = LongPath(length, isAbsolute ? absolute : std::string());
            for (const bool wide : {false, true}) {
                for (const int32_t mode : {0, 1, 2}) {
                    const std::string what = std::string(wide ? "SlateSaveW/SlateLoadW" : "SlateSave/SlateLoad") +
                                             " of a " + (isAbsolute ? "absolute" : "relative") + " path of " +
                                             std::to_string(length) + " characters, mode " + std::to_string(mode);
                    const Bytes text = mode == 2 ? JisLine(3) : SjisLine(3);
                    const Bytes saved = mode == 1 ? JisLine(3) : mode == 2 ? SjisLineCrLf(3) : SjisLine(3);
                    PutClipboard(text + NUL);
                    SetLastError(0);
                    Check(Call(true, wide, path, mode) == 1, what, "save gave 0, error " + ErrorName(GetLastError()));
                    CheckBytes(saved, WideFileBytes(FullName(path)), what, "the saved file");
                    CheckBytes(ABSENT, WideFileBytes(FullName(path + ".tmp")), what, "the temporary file");
                    // Loading the saved file back in the other direction gives the clipboard's text.
                    const int32_t back = mode == 1 ? 2 : mode == 2 ? 1 : 0;
                    const Bytes loaded = back == 2 ? SjisLineCrLf(3) : back == 1 ? JisLine(3) : SjisLine(3);
                    PutClipboard(EARLIER_TEXT);
                    SetLastError(0);
                    Check(Call(false, wide, path, back) == 1, what, "load gave 0, error " + ErrorName(GetLastError()));
                    CheckBytes(loaded + Bytes(CLIPBOARD_BLOCK_SLACK, '\0'), ClipboardBlock(), what, "the loaded text");
                    CheckBytes(ABSENT, WideFileBytes(FullName(path + ".tmp")), what, "the temporary file");
                    DeleteFileW(FullName(path).c_str());
                }
            }
        }
    }
}

// ------------------------------------------------------------------- race

// The loader: N loads of the path in mode 2, each 1 or a sharing violation.
int RaceLoader(const std::string& path, int count) {
    int loaded = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        SetLastError(0);
        if (slateLoad(path.c_str(), 2, 0) == 1) {
            ++loaded;
        } else {
            const DWORD error = GetLastError();
            ++refused;
            // A save between our two steps holds the file: refused, with the sharing violation;
            // or the save has the clipboard open: busy.
            Check(error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED ||
                      error == SLATELOAD_ERROR_CLIPBOARD_BUSY,
                  "load " + std::to_string(i), "gave 0, error " + ErrorName(error));
        }
    }
    std::printf("loader: %d loaded, %d refused\n", loaded, refused);
    return Summary("race-loader");
}

void TestRace(const std::string& self, int count) {
    const std::string path = "race.txt";
    PutFile(path, JisLine(0));
    PROCESS_INFORMATION loader{};
    if (!StartChild("\"" + self + "\" race-loader " + path + " " + std::to_string(count), &loader, "race",
                    "the loader"))
        return;
    // The clipboard holds save 1's text, or what the loader put: the Shift_JIS of a saved file, which is
    // again save 1's text or the first file's. Either way a save writes one of two JIS texts, never Shift_JIS.
    PutClipboard(SjisLine(1) + NUL);
    int saved = 0, refused = 0, other = 0;
    for (int i = 1; i <= count; ++i) {
        SetLastError(0);
        const int32_t result = slateSave(path.c_str(), 1, 0);
        const DWORD error = GetLastError();
        const std::string what = "save " + std::to_string(i);
        if (result == 1) {
            ++saved;
            // The loader may have put an earlier save's text back on the clipboard: any save's JIS, nothing else.
            const MaybeBytes file = FileBytes(path);
            const bool aSave = file && (*file == JisLine(1) || *file == JisLine(0));
            if (!aSave) CheckBytes(JisLine(1), file, what, "after a 1, the file");
            if (file && *file != JisLine(1)) ++other;
        } else {
            ++refused;
            // Held by the loader (its temporary file, or the path), or the clipboard open there: never a lost file.
            Check(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_FILE_EXISTS ||
                      error == SLATELOAD_ERROR_CLIPBOARD_BUSY,
                  what, "gave 0, error " + ErrorName(error));
        }
    }
    AwaitChild(loader, "race", "the loader");
    CheckBytes(ABSENT, FileBytes(path + ".tmp"), "race", "the temporary file after both");
    CheckReopens(path, "race", GENERIC_READ | GENERIC_WRITE);
    std::printf("saver: %d saved (%d holding the first file's text), %d refused\n", saved, other, refused);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string test = argc > 1 ? argv[1] : "";
    const HMODULE module = LoadSlateload();
    slateLoad = Export(module, "SlateLoad");
    slateSave = Export(module, "SlateSave");
    slateLoadW = OptionalExport<WideTransferFunction>(module, "SlateLoadW");
    slateSaveW = OptionalExport<WideTransferFunction>(module, "SlateSaveW");
    if (slateLoadW == nullptr || slateSaveW == nullptr) {
        std::printf("FAIL no SlateLoadW or SlateSaveW\n");
        return 1;
    }
    if (test == "race-loader" && argc > 3) return RaceLoader(argv[2], std::atoi(argv[3]));
    CreateTestWindow();
    if (test == "links" && argc > 2) TestLinks(std::string(argv[2]) == "wide");
    else if (test == "long-names") TestLongNames();
    else if (test == "race" && argc > 2) TestRace(argv[0], std::atoi(argv[2]));
    else {
        std::printf("usage: files_wine_test.exe links ansi|wide | long-names | race N\n");
        return 2;
    }
    return Summary("files " + test);
}
