// The call's own window for the clipboard.
#include "clipboard_window.h"

namespace {

// The clipboard is opened for a message-only window of the call's own: an
// open without a window does not keep other processes out under Wine, where
// another program could empty or change the clipboard in the middle of a
// load or a save. The class is registered once per process, with the
// system's own window procedure, which outlives this module.
constexpr wchar_t WINDOW_CLASS[] = L"slateload clipboard window";
bool windowClassRegistered = false;  // changed under the call lock only

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

HWND OpenClipboardOfOurOwn(Outcome& outcome) {
    const HINSTANCE module = ThisModule();
    if (!windowClassRegistered) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = module;
        windowClass.lpszClassName = WINDOW_CLASS;
        // Already there: left by an earlier load of this module at the same address.
        windowClassRegistered = RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        if (!windowClassRegistered) {
            outcome.FailWithSystemError();
            return nullptr;
        }
    }
    const HWND window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    // The system says only "access denied" when another window has it open.
    if (OpenClipboard(window)) return window;
    outcome.Fail(SLATELOAD_ERROR_CLIPBOARD_BUSY);
    DestroyWindow(window);
    return nullptr;
}

void CloseClipboardOfOurOwn(HWND window) {
    CloseClipboard();
    DestroyWindow(window);
}
