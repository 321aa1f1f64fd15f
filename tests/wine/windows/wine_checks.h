// What the Wine test programs share: byte comparisons that print the
// differing bytes in hex, files and the clipboard through the Windows API,
// the DLL's two functions, the sample texts, and a second process that holds
// something open. Each test prints one line per failed check and exits 1 if
// any failed.
#ifndef SLATELOAD_WINE_CHECKS_H
#define SLATELOAD_WINE_CHECKS_H

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

typedef int32_t(WINAPI* TransferFunction)(const char* path, int32_t mode, int32_t deleteFlag);

using Bytes = std::string;  // any bytes, NULs included
using MaybeBytes = std::optional<Bytes>;
inline const MaybeBytes ABSENT = std::nullopt;
// SlateLoad's block is this much larger than the text, all NULs behind it.
constexpr size_t CLIPBOARD_BLOCK_SLACK = 64;

inline int failures = 0;

inline void Fail(const std::string& what, const std::string& message) {
    ++failures;
    std::printf("FAIL %s: %s\n", what.c_str(), message.c_str());
    std::fflush(stdout);
}

inline void Check(bool ok, const std::string& what, const std::string& message) {
    if (!ok) Fail(what, message);
}

// The last line of a test, "NAME: N failed checks", and its exit code.
inline int Summary(const std::string& name) {
    std::printf("%s: %d failed check%s\n", name.c_str(), failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}

// How a check names a call: "NAME (mode M)" or "NAME (mode M, delete flag)".
inline std::string Describe(const std::string& name, int32_t mode, int32_t deleteFlag) {
    return name + " (mode " + std::to_string(mode) + (deleteFlag != 0 ? ", delete flag)" : ")");
}

inline std::string HexAround(const Bytes& bytes, size_t from) {
    std::string out;
    char cell[4];
    for (size_t i = from; i < bytes.size() && i < from + 48; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned char>(bytes[i]));
        out += cell;
    }
    if (from + 48 < bytes.size()) out += "...";
    return out;
}

inline void CheckBytes(const MaybeBytes& expected, const MaybeBytes& actual, const std::string& what,
                       const std::string& subject) {
    if (expected == actual) return;
    if (!expected || !actual) {
        Fail(what, subject + (expected ? " is missing" : " should not exist"));
        return;
    }
    size_t at = 0;
    while (at < expected->size() && at < actual->size() && (*expected)[at] == (*actual)[at]) ++at;
    const size_t from = at < 16 ? 0 : at - 16;
    Fail(what, subject + ": first difference at byte " + std::to_string(at) + " (expected " +
                   std::to_string(expected->size()) + " bytes, got " + std::to_string(actual->size()) +
                   ")\n  expected @" + std::to_string(from) + ": " + HexAround(*expected, from) + "\n  actual   @" +
                   std::to_string(from) + ": " + HexAround(*actual, from));
}

// ------------------------------------------------------------------ files

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The bytes of a file opened for reading, which is closed; ABSENT if it did not open.
inline MaybeBytes BytesOfOpenFile(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return ABSENT;
    Bytes bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

// The file's bytes, ABSENT if it cannot be opened for reading.
inline MaybeBytes FileBytes(const std::string& path) {
    return BytesOfOpenFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Gives path exactly these bytes, or deletes it for ABSENT; a setup that fails ends the test.
inline void PutFile(const std::string& path, const MaybeBytes& bytes) {
    DeleteFileA(path.c_str());
    if (!bytes) return;
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!bytes->empty() && !WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &put, nullptr))) {
        std::printf("cannot write %s (error %lu)\n", path.c_str(), GetLastError());
        std::exit(2);
    }
    CloseHandle(file);
}

// No handle is left on a file if it opens without sharing: that open fails
// while any other handle can read, write or delete it. (Reading alone by
// default, so that read-only files and files in a read-only folder can be
// checked too.)
inline void CheckReopens(const std::string& path, const std::string& what, DWORD access = GENERIC_READ) {
    if (!Exists(path) || IsDirectory(path)) return;
    const HANDLE file = CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail(what, path + " was left open (error " + std::to_string(GetLastError()) + ")");
    else CloseHandle(file);
}

// -------------------------------------------------------------- clipboard

// A message-only window of the test's own. Opening the clipboard for it fails
// while anyone else has the clipboard open, even this thread without a window.
inline HWND testWindow = nullptr;

inline void CreateTestWindow() {
    testWindow = CreateWindowExA(0, "STATIC", "slateload test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (testWindow == nullptr) {
        std::printf("cannot create a message-only window (error %lu)\n", GetLastError());
        std::exit(2);
    }
}

// Puts exactly this block on the clipboard as CF_TEXT, tagged Japanese (ABSENT: empties it).
inline void PutClipboard(const MaybeBytes& block) {
    if (!OpenClipboard(testWindow) || !EmptyClipboard()) {
        std::printf("cannot take the clipboard (error %lu)\n", GetLastError());
        std::exit(2);
    }
    if (block) {
        const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, block->size());
        std::memcpy(GlobalLock(handle), block->data(), block->size());
        GlobalUnlock(handle);
        if (SetClipboardData(CF_TEXT, handle) == nullptr) {
            std::printf("cannot place text on the clipboard (error %lu)\n", GetLastError());
            std::exit(2);
        }
        // The tests' text is Shift_JIS, which its owner tags Japanese on a system
        // of any code page: a mode 1 save takes CF_TEXT as it is only in code page 932.
        const LCID japanese = 0x0411;
        const HGLOBAL locale = GlobalAlloc(GMEM_MOVEABLE, sizeof japanese);
        std::memcpy(GlobalLock(locale), &japanese, sizeof japanese);
        GlobalUnlock(locale);
        SetClipboardData(CF_LOCALE, locale);
    }
    CloseClipboard();
}

// The whole block of one clipboard format, or ABSENT when it is not offered.
inline MaybeBytes ClipboardFormat(UINT format) {
    if (!OpenClipboard(testWindow)) return Bytes("(clipboard could not be opened)");
    MaybeBytes block;
    if (const HANDLE handle = GetClipboardData(format)) {
        const char* const bytes = static_cast<const char*>(GlobalLock(handle));
        if (bytes != nullptr) block = Bytes(bytes, GlobalSize(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return block;
}

// The whole CF_TEXT block, or ABSENT when the clipboard offers no text.
inline MaybeBytes ClipboardBlock() { return ClipboardFormat(CF_TEXT); }

// The clipboard block cut where `length` text bytes end, after checking that at
// least CLIPBOARD_BLOCK_SLACK NULs follow them, as SlateLoad's block guarantees.
inline MaybeBytes LoadedText(size_t length, const std::string& what) {
    MaybeBytes block = ClipboardBlock();
    if (!block) return block;
    if (block->size() < length + CLIPBOARD_BLOCK_SLACK) {
        Fail(what, "the clipboard block holds " + std::to_string(block->size()) + " bytes, fewer than " +
                       std::to_string(length) + " and " + std::to_string(CLIPBOARD_BLOCK_SLACK) + " NULs");
    } else if (block->find_first_not_of('\0', length) != Bytes::npos) {
        Fail(what, "the bytes behind the text on the clipboard are not all NUL");
    }
    block->resize(std::min(block->size(), length));
    return block;
}

inline void CheckClipboardClosed(const std::string& what) {
    if (OpenClipboard(testWindow)) CloseClipboard();
    else Fail(what, "the clipboard was left open");
}

// ------------------------------------------------------------------ the DLL

inline HMODULE LoadSlateload() {
    const HMODULE module = LoadLibraryA("slateload.dll");
    if (module == nullptr) {
        std::printf("FAIL LoadLibrary(\"slateload.dll\"): error %lu\n", GetLastError());
        std::exit(1);
    }
    return module;
}

inline TransferFunction Export(HMODULE module, const char* name) {
    const auto function =
        reinterpret_cast<TransferFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    if (function == nullptr) {
        std::printf("FAIL GetProcAddress: no undecorated export named %s\n", name);
        std::exit(1);
    }
    return function;
}

// ---------------------------------------------------------------- samples

// The texts that make_samples.py writes with Python's codecs.
struct Samples {
    Bytes sjisLines;  // Shift_JIS with LF line ends, half-width katakana included
    Bytes jisText;    // what mode 1 makes of it: JIS, katakana widened, CR LF
    Bytes jisLines;   // JIS with LF line ends
    Bytes sjisText;   // what mode 2 makes of it: Shift_JIS, CR LF
};

// Reads the samples from folder; a missing or empty one ends the test.
inline Samples ReadSamples(const std::string& folder) {
    Samples samples;
    const struct {
        const char* name;
        Bytes* bytes;
    } files[] = {{"sjis_lines.txt", &samples.sjisLines},
                 {"jis_text.txt", &samples.jisText},
                 {"jis_lines.txt", &samples.jisLines},
                 {"sjis_text.txt", &samples.sjisText}};
    for (const auto& file : files) {
        const MaybeBytes bytes = FileBytes(folder + "/" + file.name);
        if (!bytes || bytes->empty()) {
            std::printf("cannot read the sample %s/%s\n", folder.c_str(), file.name);
            std::exit(2);
        }
        *file.bytes = *bytes;
    }
    return samples;
}

// The file the scenarios transfer, its temporary name, and the texts they
// start from.
inline const char* const PATH = "text.txt";
inline const char* const TEMP_PATH = "text.txt.tmp";
inline const Bytes EARLIER_TEXT = Bytes("earlier text", 13);  // with its NUL
inline const Bytes OLD = "old text, longer than the new";
inline const Bytes NUL(1, '\0');

// ----------------------------------------------------- a second process

// CreateProcessA, tried again when it fails with ERROR_INTERNAL_ERROR: under
// a loaded wineserver a start now and then fails so, the next one does not.
// `flags` are CreateProcess's creation flags (DETACHED_PROCESS: no console).
inline bool StartProcess(std::string& command, BOOL inherit, STARTUPINFOA* startup, PROCESS_INFORMATION* process,
                         DWORD flags = 0) {
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, inherit, flags, nullptr, nullptr, startup, process))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return false;
        Sleep(500);
    }
}

// Runs PROGRAM (beside this test's .exe) with ARGUMENTS READY_EVENT
// RELEASE_EVENT, and waits until it sets READY_EVENT: then it holds what it
// was asked to hold, until the holder goes out of scope.
class HelperProcess {
public:
    HelperProcess(const char* program, const std::string& arguments, const std::string& what) {
        static int serial = 0;
        const std::string prefix =
            "slateload-helper-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        ready_ = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-ready").c_str());
        release_ = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-release").c_str());
        char self[MAX_PATH];
        const std::string own(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
        std::string command = "\"" + own.substr(0, own.find_last_of("\\/") + 1) + program + "\" " + arguments + " " +
                              prefix + "-ready " + prefix + "-release";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!StartProcess(command, FALSE, &startup, &process_)) {
            Fail(what, std::string("cannot start ") + program + " (error " + std::to_string(GetLastError()) + ")");
            return;
        }
        const HANDLE waits[] = {ready_, process_.hProcess};
        holding_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
        Check(holding_, what, std::string(program) + " did not get ready");
    }
    ~HelperProcess() {
        SetEvent(release_);
        if (process_.hProcess != nullptr) {
            WaitForSingleObject(process_.hProcess, 20000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    bool Holding() const { return holding_; }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_ = {};
    bool holding_ = false;
};

// ------------------------------------------- wide exports and last errors

typedef int32_t(WINAPI* WideTransferFunction)(const wchar_t* path, int32_t mode, int32_t deleteFlag);

// An export that an older DLL may lack: nullptr then, for the test to report.
template <typename Function>
Function OptionalExport(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The ANSI path in UTF-16, as a host with a wide path would pass it.
inline std::wstring Widen(const std::string& path) {
    std::wstring wide(path.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(units > 0 ? units - 1 : 0);
    return wide;
}

inline std::string ErrorName(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, code > 0xFFFF ? "0x%08lx" : "%lu", static_cast<unsigned long>(code));
    return text;
}

// Any nonzero code will do where the system's code is Wine's affair.
constexpr DWORD ANY_ERROR = 0xFFFFFFFF;

// Checks the last error a call left, read straight after it: `expected`, or
// any nonzero code for ANY_ERROR.
inline void CheckLastError(DWORD expected, DWORD actual, const std::string& what) {
    if (expected == ANY_ERROR ? actual != ERROR_SUCCESS : actual == expected) return;
    Fail(what, "last error " + ErrorName(actual) + ", expected " +
                   (expected == ANY_ERROR ? std::string("a nonzero code") : ErrorName(expected)));
}

// The names in the current folder, sorted, to see that a call made or removed nothing there.
inline std::string FolderListing(const std::string& folder = ".") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
                names.push_back(found.cFileName);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += (listing.empty() ? "" : " ") + name;
    return listing;
}

// A child of the test that runs `command` (this test program again, with
// another role); false, with a failure, when it cannot start.
inline bool StartChild(std::string command, PROCESS_INFORMATION* child, const std::string& what, const char* who) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (StartProcess(command, FALSE, &startup, child)) return true;
    Fail(what, std::string("cannot start ") + who + ", error " + ErrorName(GetLastError()));
    return false;
}

// Waits for such a child (two minutes at most, then ends it), checks that
// its own checks passed (exit code 0), and closes its handles.
inline void AwaitChild(PROCESS_INFORMATION& child, const std::string& what, const char* who) {
    if (WaitForSingleObject(child.hProcess, 120000) != WAIT_OBJECT_0) {
        Fail(what, std::string(who) + " did not end within 120 s");
        TerminateProcess(child.hProcess, 3);
    }
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    Check(code == 0, what, std::string(who) + " failed checks of its own");
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
}

#endif
