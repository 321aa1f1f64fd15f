// The program's console and signals on Windows: the arguments come from the
// wide command line as UTF-8, error lines reach a console as UTF-16, and
// every console event that ends the program erases the progress line and
// removes the temporary files first.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform_console.h"
#include "platform_files.h"
#include "program.h"
#include "progress_handshake.h"
#include "windows_names.h"

int wmain(int argc, wchar_t** wideArguments) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8Name(wideArguments[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return RunProgram(argc, argv.data());
}

// A console shows UTF-16 as it is; a file or a pipe gets the UTF-8 bytes.
void WriteErrorLine(const char* line) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD consoleMode;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &consoleMode)) {
        const std::wstring text = WidePath(line) + L"\r\n";
        DWORD written;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string text = std::string(line) + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void PrepareStandardStreams(bool* inputClosed, bool* outputClosed) {
    bool closed[3];
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        closed[descriptor] = _get_osfhandle(descriptor) == -1 || _get_osfhandle(descriptor) == -2;
        // The lowest free descriptor goes to the null device, so no file takes it.
        if (closed[descriptor]) _wopen(L"NUL", _O_RDWR | _O_BINARY);
    }
    _setmode(STANDARD_INPUT, _O_BINARY);
    _setmode(STANDARD_OUTPUT, _O_BINARY);
    *inputClosed = closed[0];
    *outputClosed = closed[1];
}

namespace {

// The files a console interrupt removes. The handler runs on a thread of its
// own, so a lock keeps it from coming between a file's creation and its
// registration; it keeps the lock, and so no file is made after it ran.
constexpr int INTERRUPT_SLOTS = 64;
struct InterruptSlot {
    bool armed;
    std::wstring path;
};
InterruptSlot interruptSlots[INTERRUPT_SLOTS];
CRITICAL_SECTION interruptLock;

// Runs on a thread of its own, never the timer's.
void EraseProgressLine() {
    const size_t columns = progress_handshake::StopDraws(1000, [] { Sleep(1); });  // a draw is one write
    if (columns == 0) return;
    const std::string blank = "\r" + std::string(columns, ' ') + "\r";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), blank.data(), static_cast<DWORD>(blank.size()), &written, nullptr);
}

// Every console event ends the program (Ctrl-C, Ctrl-Break, the console
// closed, the user logging off, the system shutting down): each removes the
// files and erases the progress line first.
BOOL WINAPI RemoveOnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
        event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    EnterCriticalSection(&interruptLock);
    for (InterruptSlot& slot : interruptSlots)
        if (slot.armed) DeleteFileW(slot.path.c_str());  // gone once the process's handles close
    EraseProgressLine();
    return FALSE;  // the next handler, Windows's own, ends the process
}

void InstallInterruptHandler() {
    InitializeCriticalSection(&interruptLock);
    SetConsoleCtrlHandler(RemoveOnConsoleEvent, TRUE);
}

void EnsureInterruptHandler() {
    static const bool installed = (InstallInterruptHandler(), true);
    (void)installed;
}

}  // namespace

bool StartProgressDraw() {
    EnsureInterruptHandler();
    return progress_handshake::BeginDraw();
}

void ProgressLineShows(size_t columns) { progress_handshake::EndDraw(columns); }

int BeginRegistration(const FileSite& site, const char* name) {
    EnsureInterruptHandler();
    const std::wstring widePath = WidePath((site.folderPath + name).c_str());
    EnterCriticalSection(&interruptLock);
    // The lock is held until EndRegistration, so no other thread takes the
    // slot found here before it is armed.
    for (int i = 0; i < INTERRUPT_SLOTS; ++i) {
        if (interruptSlots[i].armed) continue;
        interruptSlots[i].path = widePath;
        return i;
    }
    return -1;
}

int EndRegistration(int registration, bool created) {
    if (registration >= 0 && created) interruptSlots[registration].armed = true;
    LeaveCriticalSection(&interruptLock);
    return created ? registration : -1;
}

void KeepOnInterrupt(int registration) {
    if (registration < 0) return;
    EnterCriticalSection(&interruptLock);
    interruptSlots[registration].armed = false;
    LeaveCriticalSection(&interruptLock);
}

// Nothing to hold on Windows: the handler removes a temporary file by its
// temporary name, which the move takes away in one step, so it never
// removes the file that has taken the original's name.
void BeginSwap(int) {}
void EndSwap(int) {}
