// clipboard_wine_test.exe mark | busy N | busy-loader FILE N SAVER_ID
//
// The DLL's hold on the clipboard, on the real Windows API:
//   mark: after a mode 0 load, a program replaces CF_TEXT without emptying
//     the clipboard, or copies every format back unchanged; a mode 1 save
//     takes CF_TEXT as the loaded bytes only in the second case. No window
//     of the DLL's is left after a call.
//   busy: two loader processes (busy-loader) load files of their own in
//     mode 0 while this one saves in mode 1, N calls each (and at most 100 s):
//     every 0 says the clipboard was busy, and every 1 of a save leaves
//     exactly the JIS form of a text that was on the clipboard.
// The test works in its current directory (code page 1252 in its prefix).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "slateload.h"
#include "wine_checks.h"

namespace {

TransferFunction slateLoad = nullptr;
TransferFunction slateSave = nullptr;

// テスト and 日本, Shift_JIS and their JIS forms (Python's cp932 and iso2022_jp codecs).
const Bytes TESUTO = "\x83\x65\x83\x58\x83\x67";
const Bytes TESUTO_JIS = "\x1b$B%F%9%H\x1b(B\r\n";
const Bytes NIHON = "\x93\xfa\x96\x7b";
const Bytes NIHON_JIS = "\x1b$BF|K\\\x1b(B\r\n";

constexpr DWORD BUSY_TIME_LIMIT_MS = 100000;

void CheckNoWindowLeft(const std::string& what) {
    Check(FindWindowExW(HWND_MESSAGE, nullptr, L"slateload clipboard window", nullptr) == nullptr, what,
          "a window of the DLL's is left after the call");
}

// Sets CF_TEXT to `text` (NUL behind it) without emptying the clipboard.
void ReplaceText(const Bytes& text) {
    if (!OpenClipboard(testWindow)) {
        std::printf("cannot open the clipboard (error %lu)\n", GetLastError());
        std::exit(2);
    }
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

// Empties the clipboard and places these blocks again, in this order.
void PlaceAgain(const std::vector<std::pair<UINT, Bytes>>& formats) {
    OpenClipboard(testWindow);
    EmptyClipboard();
    for (const auto& format : formats) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, format.second.size());
        std::memcpy(GlobalLock(block), format.second.data(), format.second.size());
        GlobalUnlock(block);
        SetClipboardData(format.first, block);
    }
    CloseClipboard();
}

void TestMark() {
    // "café £" at code page 1252: é best-fits to e, £ is U+FFE1 in code page 932, JIS 2172.
    const Bytes cafe = "caf\xe9 \xa3";
    const Bytes cafeJis = "cafe \x1b$B!r\x1b(B\r\n";
    const UINT mark = RegisterClipboardFormatW(L"slateload loaded bytes");
    const struct {
        const char* name;
        int change;  // 0 none, 1 CF_TEXT replaced, 2 every format copied
        Bytes saved;
    } cases[] = {
        {"untouched", 0, TESUTO_JIS},
        {"CF_TEXT replaced without emptying the clipboard", 1, cafeJis},
        {"every format copied back unchanged", 2, TESUTO_JIS},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("mode 0 load, then ") + c.name + ", then a mode 1 save";
        PutFile("mark.txt", TESUTO + "\r\n");
        SetLastError(0);
        Check(slateLoad("mark.txt", 0, 0) == 1, what, "the load gave 0, error " + ErrorName(GetLastError()));
        CheckNoWindowLeft(what);
        if (c.change == 1) {
            ReplaceText(cafe);
        } else if (c.change == 2) {
            const MaybeBytes text = ClipboardFormat(CF_TEXT);
            const MaybeBytes marked = ClipboardFormat(mark);
            Check(text && marked, what, "the load placed no CF_TEXT or no mark");
            if (text && marked) PlaceAgain({{CF_TEXT, *text}, {mark, *marked}});
        }
        SetLastError(0x12345678);
        const int32_t result = slateSave("mark.jis", 1, 0);
        const DWORD error = GetLastError();
        Check(result == 1, what, "the save gave 0, error " + ErrorName(error));
        CheckLastError(ERROR_SUCCESS, error, what);
        CheckBytes(c.saved, FileBytes("mark.jis"), what, "mark.jis");
        CheckNoWindowLeft(what);
    }
}

// ------------------------------------------------------ a busy clipboard

// The loaders say they are ready and then wait for the saver's word, so that
// all three processes start their calls together.
std::string EventName(const char* what, DWORD saver) { return "slateload-busy-" + std::to_string(saver) + "-" + what; }

int BusyLoader(const std::string& file, int count, DWORD saver) {
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName(file.c_str(), saver).c_str());
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, EventName("go", saver).c_str());
    if (ready == nullptr || go == nullptr) {
        std::printf("busy-loader: cannot open the events (error %lu)\n", GetLastError());
        return 2;
    }
    SetEvent(ready);
    WaitForSingleObject(go, 30000);
    const DWORD start = GetTickCount();
    int loaded = 0, busy = 0;
    for (int i = 0; i < count && GetTickCount() - start < BUSY_TIME_LIMIT_MS; ++i) {
        SetLastError(0);
        const int32_t result = slateLoad(file.c_str(), 0, 0);
        const DWORD error = GetLastError();
        Sleep(1);  // each process leaves the others a turn between its calls
        if (result == 1) {
            ++loaded;
            continue;
        }
        ++busy;
        Check(error == SLATELOAD_ERROR_CLIPBOARD_BUSY, file + ", load " + std::to_string(i),
              "gave 0, error " + ErrorName(error) + ", not the busy clipboard's");
    }
    std::printf("loader of %s: %d loaded, %d busy\n", file.c_str(), loaded, busy);
    return Summary("busy-loader " + file);
}

void TestBusy(const std::string& self, int count) {
    PutFile("tesuto.txt", TESUTO);
    PutFile("nihon.txt", NIHON);
    PutClipboard(TESUTO + NUL);  // tagged Japanese: a save takes the bytes
    PROCESS_INFORMATION loaders[2] = {};
    const char* const files[2] = {"tesuto.txt", "nihon.txt"};
    const DWORD saver = GetCurrentProcessId();
    const HANDLE go = CreateEventA(nullptr, TRUE, FALSE, EventName("go", saver).c_str());
    HANDLE ready[2] = {};
    for (int k = 0; k < 2; ++k) {
        ready[k] = CreateEventA(nullptr, TRUE, FALSE, EventName(files[k], saver).c_str());
        const std::string command =
            "\"" + self + "\" busy-loader " + files[k] + " " + std::to_string(count) + " " + std::to_string(saver);
        if (!StartChild(command, &loaders[k], "busy", "a loader")) return;
    }
    Check(WaitForMultipleObjects(2, ready, TRUE, 30000) == WAIT_OBJECT_0, "busy", "the loaders did not get ready");
    SetEvent(go);
    const DWORD start = GetTickCount();
    int saved = 0, busy = 0;
    for (int i = 0; i < count && GetTickCount() - start < BUSY_TIME_LIMIT_MS; ++i) {
        const std::string what = "save " + std::to_string(i);
        SetLastError(0);
        const int32_t result = slateSave("saved.jis", 1, 0);
        const DWORD error = GetLastError();
        Sleep(1);
        if (result == 1) {
            ++saved;
            const MaybeBytes file = FileBytes("saved.jis");
            if (!file || (*file != TESUTO_JIS && *file != NIHON_JIS)) CheckBytes(TESUTO_JIS, file, what, "saved.jis");
            CheckLastError(ERROR_SUCCESS, error, what);
        } else {
            ++busy;
            Check(error == SLATELOAD_ERROR_CLIPBOARD_BUSY, what,
                  "gave 0, error " + ErrorName(error) + ", not the busy clipboard's");
        }
    }
    for (PROCESS_INFORMATION& loader : loaders) AwaitChild(loader, "busy", "a loader");
    // Alone again, a save gives 1 with one of the loaded texts.
    Check(slateSave("saved.jis", 1, 0) == 1, "busy", "the save after the loaders gave 0");
    const MaybeBytes file = FileBytes("saved.jis");
    if (!file || (*file != TESUTO_JIS && *file != NIHON_JIS)) CheckBytes(TESUTO_JIS, file, "busy", "saved.jis");
    CheckBytes(ABSENT, FileBytes("saved.jis.tmp"), "busy", "saved.jis.tmp");
    for (const HANDLE event : {go, ready[0], ready[1]}) CloseHandle(event);
    std::printf("saver: %d saved, %d busy\n", saved, busy);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string test = argc > 1 ? argv[1] : "";
    const HMODULE module = LoadSlateload();
    slateLoad = Export(module, "SlateLoad");
    slateSave = Export(module, "SlateSave");
    if (test == "busy-loader" && argc > 4)
        return BusyLoader(argv[2], std::atoi(argv[3]), static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
    CreateTestWindow();
    if (test == "mark") TestMark();
    else if (test == "busy" && argc > 2) TestBusy(argv[0], std::atoi(argv[2]));
    else {
        std::printf("usage: clipboard_wine_test.exe mark | busy N\n");
        return 2;
    }
    return Summary("clipboard " + test);
}
