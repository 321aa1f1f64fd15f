// clipboard_holder.exe READY_EVENT RELEASE_EVENT
//
// A second Windows process that keeps the clipboard open until it is told to
// let go. It opens the clipboard for a window of its own (a message-only
// window): under Wine an opener without a window does not keep others out.
// It signals READY_EVENT once it holds the clipboard and lets go when
// RELEASE_EVENT is set, or after 30 seconds at the latest.
#include <windows.h>

#include <cstdio>

namespace {
constexpr DWORD HOLD_LIMIT_MS = 30000;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clipboard_holder READY_EVENT RELEASE_EVENT\n");
        return 2;
    }
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (ready == nullptr || release == nullptr) {
        std::fprintf(stderr, "clipboard_holder: cannot open the events (error %lu)\n", GetLastError());
        return 1;
    }
    const HWND window = CreateWindowExA(0, "STATIC", "clipboard holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr || !OpenClipboard(window)) {
        std::fprintf(stderr, "clipboard_holder: cannot open the clipboard for a window (error %lu)\n", GetLastError());
        return 1;
    }
    SetEvent(ready);
    const DWORD waited = WaitForSingleObject(release, HOLD_LIMIT_MS);
    CloseClipboard();
    DestroyWindow(window);
    CloseHandle(ready);
    CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 3;
}
