// transfer_wine_test.exe load|save SAMPLES
//
// Runs SlateLoad or SlateSave of slateload.dll against the real Windows API:
// the DLL is loaded with LoadLibrary and called through WINAPI function
// pointers, as a host program would. SAMPLES is the folder that
// make_samples.py filled with Python-encoded texts, the expected results.
// The test works in its current directory. It prints one line per failed
// check, with the differing bytes in hex, and exits 1 if any failed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

typedef int32_t(WINAPI* TransferFunction)(const char* path, int32_t mode, int32_t deleteFlag);

using Bytes = std::string;  // any bytes, NULs included
using MaybeBytes = std::optional<Bytes>;
const MaybeBytes ABSENT = std::nullopt;
constexpr size_t BLOCK_SLACK = 64;

const char* const PATH = "text.txt";
const char* const TEMP_PATH = "text.txt.tmp";

int failures = 0;

void Fail(const std::string& what, const std::string& message) {
    ++failures;
    std::printf("FAIL %s: %s\n", what.c_str(), message.c_str());
}

void Check(bool ok, const std::string& what, const std::string& message) {
    if (!ok) Fail(what, message);
}

std::string HexAround(const Bytes& bytes, size_t from) {
    std::string out;
    char cell[4];
    for (size_t i = from; i < bytes.size() && i < from + 48; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned char>(bytes[i]));
        out += cell;
    }
    if (from + 48 < bytes.size()) out += "...";
    return out;
}

void CheckBytes(const MaybeBytes& expected, const MaybeBytes& actual, const std::string& what,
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

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

MaybeBytes FileBytes(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ABSENT;
    Bytes bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void PutFile(const std::string& path, const MaybeBytes& bytes) {
    DeleteFileA(path.c_str());
    if (!bytes) return;
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE || (!bytes->empty() && !WriteFile(file, bytes->data(),
                                                                        static_cast<DWORD>(bytes->size()), &put,
                                                                        nullptr))) {
        std::printf("cannot write %s (error %lu)\n", path.c_str(), GetLastError());
        std::exit(2);
    }
    CloseHandle(file);
}

// -------------------------------------------------------------- clipboard

// A message-only window of the test's own. Opening the clipboard for it fails
// while anyone else has the clipboard open, even this thread without a window.
HWND testWindow = nullptr;

void PutClipboard(const MaybeBytes& block) {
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
    }
    CloseClipboard();
}

// Only a format of our own: the clipboard holds something, but no text.
void PutClipboardPrivateFormat() {
    const UINT format = RegisterClipboardFormatA("slateload test data");
    OpenClipboard(testWindow);
    EmptyClipboard();
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    SetClipboardData(format, handle);
    CloseClipboard();
}

// The whole CF_TEXT block, or ABSENT when the clipboard offers no text.
MaybeBytes ClipboardBlock() {
    if (!OpenClipboard(testWindow)) return Bytes("(clipboard could not be opened)");
    MaybeBytes block;
    if (const HANDLE handle = GetClipboardData(CF_TEXT)) {
        const char* const bytes = static_cast<const char*>(GlobalLock(handle));
        if (bytes != nullptr) block = Bytes(bytes, GlobalSize(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return block;
}

// The clipboard's text without the NULs behind it, after checking that at
// least BLOCK_SLACK of them follow it, as SlateLoad's block guarantees.
MaybeBytes LoadedText(const std::string& what) {
    const MaybeBytes block = ClipboardBlock();
    if (!block) return block;
    const size_t last = block->find_last_not_of('\0');
    const size_t length = last == Bytes::npos ? 0 : last + 1;
    Check(block->size() - length >= BLOCK_SLACK, what,
          "only " + std::to_string(block->size() - length) + " NUL bytes follow the text on the clipboard");
    return block->substr(0, length);
}

// After every call: the clipboard closed again and no handle left open on the files.
void CheckReleased(const std::string& what) {
    if (OpenClipboard(testWindow)) CloseClipboard();
    else Fail(what, "the clipboard was left open");
    for (const char* path : {PATH, TEMP_PATH}) {
        if (!Exists(path)) continue;
        const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) Fail(what, std::string(path) + " was left open");
        else CloseHandle(file);
    }
}

// A second process that holds the clipboard open for a window of its own.
class ClipboardHolder {
public:
    explicit ClipboardHolder(const std::string& what) {
        const std::string prefix = "slateload-holder-" + std::to_string(GetCurrentProcessId());
        ready_ = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-ready").c_str());
        release_ = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-release").c_str());
        char program[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string command(program, length);
        command = "\"" + command.substr(0, command.find_last_of("\\/") + 1) + "clipboard_holder.exe\" " + prefix +
                  "-ready " + prefix + "-release";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            Fail(what, "cannot start clipboard_holder.exe (error " + std::to_string(GetLastError()) + ")");
            return;
        }
        const HANDLE waits[] = {ready_, process_.hProcess};
        holding_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
        Check(holding_, what, "clipboard_holder.exe did not take the clipboard");
        if (holding_) Check(!OpenClipboard(testWindow), what, "the clipboard is not held after all");
    }
    ~ClipboardHolder() {
        SetEvent(release_);
        if (process_.hProcess != nullptr) {
            WaitForSingleObject(process_.hProcess, 20000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    bool Holding() const { return holding_; }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_ = {};
    bool holding_ = false;
};

// ---------------------------------------------------------------- samples

struct Samples {
    Bytes sjisLines;  // Shift_JIS with LF line ends, half-width katakana included
    Bytes jisText;    // what mode 1 makes of it: JIS, katakana widened, CR LF
    Bytes jisLines;   // JIS with LF line ends
    Bytes sjisText;   // what mode 2 makes of it: Shift_JIS, CR LF
};

Samples ReadSamples(const std::string& folder) {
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

std::string Describe(const char* name, int32_t mode, int32_t deleteFlag) {
    return std::string(name) + " (mode " + std::to_string(mode) + (deleteFlag != 0 ? ", delete flag)" : ")");
}

const Bytes EARLIER_TEXT = Bytes("earlier text", 13);  // with its NUL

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
        {"missing file", 0, ABSENT, 0, ABSENT},
        {"missing file", 1, ABSENT, 0, ABSENT},
        {"missing file", 2, ABSENT, 0, ABSENT},
        {"empty file", 0, Bytes(), 0, ABSENT},
        {"empty file", 2, Bytes(), 0, ABSENT},
    };
    for (const auto& c : cases) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = "SlateLoad " + Describe(c.name, c.mode, deleteFlag);
            PutFile(PATH, c.file);
            PutFile(TEMP_PATH, ABSENT);
            PutClipboard(EARLIER_TEXT);
            Check(slateLoad(PATH, c.mode, deleteFlag) == c.result, what, "wrong result");
            CheckReleased(what);
            if (c.text) CheckBytes(c.text, LoadedText(what), what, "clipboard text");
            else CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
            CheckBytes(deleteFlag != 0 ? ABSENT : c.file, FileBytes(PATH), what, PATH);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        }
    }

    // A stale temporary file is replaced and removed.
    {
        const std::string what = "SlateLoad with a stale temporary file";
        PutFile(PATH, s.jisLines);
        PutFile(TEMP_PATH, Bytes("stale text"));
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(PATH, 2, 0) == 1, what, "wrong result");
        CheckReleased(what);
        CheckBytes(s.sjisText, LoadedText(what), what, "clipboard text");
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }

    // Another opener that lets others read: mode 0 opens the file without
    // sharing and is kept out, mode 2 reads it through the converter's stream.
    for (const int32_t mode : {0, 2}) {
        const std::string what = Describe("SlateLoad of a file open elsewhere", mode, 0);
        PutFile(PATH, s.jisLines);
        PutClipboard(EARLIER_TEXT);
        const HANDLE other = CreateFileA(PATH, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const int32_t result = slateLoad(PATH, mode, 0);
        CloseHandle(other);
        CheckReleased(what);
        if (mode == 0) {
            Check(result == 0, what, "wrong result");
            CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
        } else {
            Check(result == 1, what, "wrong result");
            CheckBytes(s.sjisText, LoadedText(what), what, "clipboard text");
        }
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }

    // The clipboard held by a second process: the converted temporary file is still deleted.
    for (const int32_t mode : {0, 2}) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = Describe("SlateLoad while another process holds the clipboard", mode, deleteFlag);
            PutFile(PATH, s.jisLines);
            PutClipboard(EARLIER_TEXT);
            {
                ClipboardHolder holder(what);
                if (!holder.Holding()) continue;
                Check(slateLoad(PATH, mode, deleteFlag) == 0, what, "wrong result");
            }
            CheckReleased(what);
            CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
            CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(s.jisLines), FileBytes(PATH), what, PATH);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        }
    }

    // Paths too long for the name buffer fail without touching anything.
    const struct {
        int32_t mode;
        size_t length;
    } longPaths[] = {{0, 512}, {1, 508}, {2, 508}, {2, 5000}};
    for (const auto& c : longPaths) {
        const std::string what = Describe(("SlateLoad of a path of " + std::to_string(c.length) + " bytes").c_str(),
                                          c.mode, 1);
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(std::string(c.length, 'x').c_str(), c.mode, 1) == 0, what, "wrong result");
        CheckReleased(what);
        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
    }
}

// ----------------------------------------------------------------- SlateSave

void TestSave(TransferFunction slateSave, const Samples& s) {
    const Bytes OLD = "old text, longer than the new";
    const Bytes NUL(1, '\0');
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
        {"stops at the first NUL", 0, Bytes("ab\0cd", 6), ABSENT, 1, Bytes("ab")},
        {"replaces a longer file", 0, Bytes("abc", 4), OLD, 1, Bytes("abc")},
        {"empty text", 0, NUL, OLD, 1, Bytes()},
        {"empty text", 1, NUL, OLD, 1, Bytes()},
        {"empty text", 2, NUL, ABSENT, 1, Bytes()},
        {"clipboard without text", 0, ABSENT, OLD, 0, OLD},
        {"clipboard without text", 1, ABSENT, ABSENT, 0, ABSENT},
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

    for (const int32_t mode : {0, 1}) {
        for (const int32_t deleteFlag : {0, 1}) {
            const std::string what = Describe("SlateSave while another process holds the clipboard", mode, deleteFlag);
            PutFile(PATH, OLD);
            PutClipboard(s.sjisLines + NUL);
            {
                ClipboardHolder holder(what);
                if (!holder.Holding()) continue;
                Check(slateSave(PATH, mode, deleteFlag) == 0, what, "wrong result");
            }
            CheckReleased(what);
            CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(OLD), FileBytes(PATH), what, PATH);
            Check(!Exists(TEMP_PATH), what, "the temporary file remains");
        }
    }

    // The file is open elsewhere without sharing: it cannot be created.
    for (const int32_t mode : {0, 2}) {
        const std::string what = Describe("SlateSave to a file held open without sharing", mode, 0);
        PutFile(PATH, OLD);
        PutClipboard(s.jisLines + NUL);
        const HANDLE other =
            CreateFileA(PATH, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(slateSave(PATH, mode, 0) == 0, what, "wrong result");
        CloseHandle(other);
        CheckReleased(what);
        CheckBytes(OLD, FileBytes(PATH), what, PATH);
        Check(!Exists(TEMP_PATH), what, "the temporary file remains");
    }

    const struct {
        int32_t mode;
        size_t length;
    } longPaths[] = {{0, 512}, {1, 508}, {2, 508}, {0, 5000}};
    for (const auto& c : longPaths) {
        const std::string what = Describe(("SlateSave to a path of " + std::to_string(c.length) + " bytes").c_str(),
                                          c.mode, 1);
        PutClipboard(Bytes("abc", 4));
        Check(slateSave(std::string(c.length, 'x').c_str(), c.mode, 1) == 0, what, "wrong result");
        CheckReleased(what);
        CheckBytes(Bytes("abc", 4), ClipboardBlock(), what, "clipboard");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "save") != 0)) {
        std::printf("usage: transfer_wine_test load|save SAMPLES\n");
        return 2;
    }
    const Samples samples = ReadSamples(argv[2]);
    testWindow = CreateWindowExA(0, "STATIC", "slateload test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (testWindow == nullptr) {
        std::printf("cannot create a message-only window (error %lu)\n", GetLastError());
        return 2;
    }

    const HMODULE module = LoadLibraryA("slateload.dll");
    if (module == nullptr) {
        std::printf("FAIL LoadLibrary(\"slateload.dll\"): error %lu\n", GetLastError());
        return 1;
    }
    const auto function = reinterpret_cast<TransferFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, std::strcmp(argv[1], "load") == 0 ? "SlateLoad"
                                                                                               : "SlateSave")));
    if (function == nullptr) {
        std::printf("FAIL GetProcAddress: no undecorated export named %s\n",
                    std::strcmp(argv[1], "load") == 0 ? "SlateLoad" : "SlateSave");
        return 1;
    }
    if (std::strcmp(argv[1], "load") == 0) TestLoad(function, samples);
    else TestSave(function, samples);
    Check(FreeLibrary(module) != 0, "FreeLibrary", "the DLL did not unload");

    PutFile(PATH, ABSENT);
    PutFile(TEMP_PATH, ABSENT);
    std::printf("%s: %d failed check%s\n", argv[1], failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
