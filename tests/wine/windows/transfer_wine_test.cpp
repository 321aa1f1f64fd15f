// transfer_wine_test.exe load|save SAMPLES
//
// Runs SlateLoad or SlateSave of slateload.dll against the real Windows API:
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
            if (c.text) CheckBytes(c.text, LoadedText(c.text->size(), what), what, "clipboard text");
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
        CheckBytes(s.sjisText, LoadedText(s.sjisText.size(), what), what, "clipboard text");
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
            CheckBytes(s.sjisText, LoadedText(s.sjisText.size(), what), what, "clipboard text");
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
        const std::string what = Describe("SlateLoad of a path of " + std::to_string(c.length) + " bytes", c.mode, 1);
        PutClipboard(EARLIER_TEXT);
        Check(slateLoad(std::string(c.length, 'x').c_str(), c.mode, 1) == 0, what, "wrong result");
        CheckReleased(what);
        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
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

    // The file is open elsewhere without sharing: it cannot be replaced. It
    // stays as it was, and the temporary file holds the whole text, converted
    // for mode 2, for the caller to take.
    for (const int32_t mode : {0, 2}) {
        const std::string what = Describe("SlateSave to a file held open without sharing", mode, 0);
        PutFile(PATH, OLD);
        PutFile(TEMP_PATH, ABSENT);
        PutClipboard(s.jisLines + NUL);
        const HANDLE other =
            CreateFileA(PATH, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        SetLastError(ERROR_SUCCESS);
        Check(slateSave(PATH, mode, 0) == 0, what, "wrong result");
        CheckLastError(ANY_ERROR, GetLastError(), what);
        CloseHandle(other);
        CheckReleased(what);
        CheckBytes(OLD, FileBytes(PATH), what, PATH);
        CheckBytes(mode == 0 ? s.jisLines : s.sjisText, FileBytes(TEMP_PATH), what, TEMP_PATH);
        PutFile(TEMP_PATH, ABSENT);
    }

    const struct {
        int32_t mode;
        size_t length;
    } longPaths[] = {{0, 512}, {1, 508}, {2, 508}, {0, 5000}};
    for (const auto& c : longPaths) {
        const std::string what = Describe("SlateSave to a path of " + std::to_string(c.length) + " bytes", c.mode, 1);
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
    CreateTestWindow();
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
