// The progress line's platform on Windows, where MinGW's win32 thread model
// has no std::thread: a thread of the system's waits on an event as its timer.
#include <windows.h>

#include "progress.h"
#include "windows_names.h"

namespace {

struct MessageLock {
    MessageLock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
};
// A function's static is built on first use, so the section is initialized before anyone enters
// it, even from another file's static initializer.
MessageLock& Messages() {
    static MessageLock lock;
    return lock;
}

struct Ticker {
    void (*tick)();
    DWORD milliseconds;
    HANDLE stop;
    HANDLE thread;
};
Ticker ticker{nullptr, 0, nullptr, nullptr};

// The wait doubles as the interval: a timeout calls tick, and the stop event ends the loop without
// waiting out the rest. The first tick comes one interval after the start.
DWORD WINAPI RunTicker(void*) {
    while (WaitForSingleObject(ticker.stop, ticker.milliseconds) == WAIT_TIMEOUT) ticker.tick();
    return 0;
}

}  // namespace

bool StandardErrorIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

long long PathSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return -1;
    // A high half of 1 and a low half of 0 give 4294967296.
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

void LockMessages() { EnterCriticalSection(&Messages().section); }
void UnlockMessages() { LeaveCriticalSection(&Messages().section); }

bool StartTicker(void (*tick)(), int milliseconds) {
    ticker.tick = tick;
    ticker.milliseconds = static_cast<DWORD>(milliseconds);
    ticker.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ticker.stop == nullptr) return false;
    // The new thread reads the global ticker, so the callback, interval and event must be set
    // before this call.
    ticker.thread = CreateThread(nullptr, 0, RunTicker, nullptr, 0, nullptr);
    if (ticker.thread != nullptr) return true;
    CloseHandle(ticker.stop);
    ticker.stop = nullptr;
    return false;
}

// The handles are closed only after the thread has ended, as it waits on the event until then. A
// call from within tick would wait for itself forever. With no thread running, this does nothing.
void StopTicker() {
    if (ticker.thread == nullptr) return;
    SetEvent(ticker.stop);
    WaitForSingleObject(ticker.thread, INFINITE);
    CloseHandle(ticker.thread);
    CloseHandle(ticker.stop);
    ticker.thread = ticker.stop = nullptr;
}
