// The program's platform on Windows: the arguments come from the wide
// command line, as UTF-8, and go back to UTF-16 for every file call
// (utf_names.h), so a name such as メモ.jis works whatever the system's ANSI
// code page. Files are the C runtime's descriptors over Windows handles.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform.h"
#include "progress_handshake.h"
#include "utf_names.h"
#include "windows_names.h"

namespace {

int ErrnoFromWindows(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EIO;
    }
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
    if (handle == INVALID_HANDLE_VALUE) return false;
    identity->volume = 0;
    identity->index = 0;
    identity->keepsBytes = false;
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;  // a console, a pipe, NUL
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity->keepsBytes = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

}  // namespace

std::wstring WidePath(const char* path) {
    const std::u16string wide = Utf16FromUtf8(path);
    return std::wstring(wide.begin(), wide.end());
}

std::string Utf8Name(const wchar_t* wide) {
    const std::u16string units(wide, wide + wcslen(wide));
    return Utf8FromUtf16(units.c_str());
}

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

const char* DescribeError(int error) {
    return error == NOT_A_REGULAR_FILE ? "not a regular file" : std::strerror(error);
}

namespace {

bool IsDiskFile(int file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

int OpenSource(const char* path, bool regularOnly, int* error) {
    const int descriptor = _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        // Windows refuses to open a folder as a file at all.
        const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
        *error =
            errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? EISDIR
                : errno;
        return -1;
    }
    if (regularOnly && !IsDiskFile(descriptor)) {
        _close(descriptor);
        *error = NOT_A_REGULAR_FILE;
        return -1;
    }
    return descriptor;
}

int OpenTarget(const char* path, int* error) {
    const int descriptor = _wopen(WidePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                  _S_IREAD | _S_IWRITE);
    if (descriptor < 0) *error = errno;
    return descriptor;
}

bool CloseFile(int file, int* error) {
    if (_close(file) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

namespace {

// The reads a stop must end: ReadFile on a pipe waits until something comes
// or the writer closes it, whatever the stop flag says, so each read notes
// its thread here and StopReads cancels the reads of its flag
// (CancelSynchronousIo). A read with no slot, or no handle of its thread,
// waits as before.
struct WaitingRead {
    const std::atomic<bool>* stop;
    HANDLE thread;
};
constexpr int WAITING_READ_SLOTS = 32;
WaitingRead waitingReads[WAITING_READ_SLOTS];
SRWLOCK waitingReadsLock = SRWLOCK_INIT;

int NoteWaitingRead(const std::atomic<bool>* stop) {
    const HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());  // what the cancel needs
    if (thread == nullptr) return -1;
    AcquireSRWLockExclusive(&waitingReadsLock);
    int slot = -1;
    for (int i = 0; i < WAITING_READ_SLOTS && slot < 0; ++i) {
        if (waitingReads[i].stop != nullptr) continue;
        waitingReads[i] = WaitingRead{stop, thread};
        slot = i;
    }
    ReleaseSRWLockExclusive(&waitingReadsLock);
    if (slot < 0) CloseHandle(thread);
    return slot;
}

void ForgetWaitingRead(int slot) {
    if (slot < 0) return;
    AcquireSRWLockExclusive(&waitingReadsLock);
    const HANDLE thread = waitingReads[slot].thread;
    waitingReads[slot] = WaitingRead{nullptr, nullptr};
    ReleaseSRWLockExclusive(&waitingReadsLock);
    CloseHandle(thread);
}

}  // namespace

long ReadSome(int file, unsigned char* bytes, size_t count, const std::atomic<bool>* stop, int* error) {
    // Noted before the flag is looked at: a stop that comes between the two
    // finds the read noted, and cancels it once it waits.
    const int slot = NoteWaitingRead(stop);
    int got = -1;
    if (!*stop) got = _read(file, bytes, static_cast<unsigned>(count > INT_MAX ? INT_MAX : count));
    const int failure = errno;
    ForgetWaitingRead(slot);
    if (got < 0) *error = *stop ? 0 : failure;  // a cancelled read is a stop, not an error
    return got;
}

void StopReads(const std::atomic<bool>* stop) {
    // Again until the reads are gone: a read noted but not yet in ReadFile
    // has nothing to cancel, and is cancelled on a later round.
    for (int round = 0; round < 200; ++round) {
        bool waiting = false;
        AcquireSRWLockExclusive(&waitingReadsLock);
        for (const WaitingRead& read : waitingReads) {
            if (read.stop != stop) continue;
            waiting = true;
            CancelSynchronousIo(read.thread);
        }
        ReleaseSRWLockExclusive(&waitingReadsLock);
        if (!waiting) return;
        Sleep(5);
    }
}

bool WriteAll(int file, const unsigned char* bytes, size_t count, int* error) {
    while (count > 0) {
        const int written = _write(file, bytes, static_cast<unsigned>(count > INT_MAX ? INT_MAX : count));
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Gathered writes need an unbuffered file on Windows: one write a span.
bool WriteSpans(int file, const ByteSpan* spans, size_t count, int* error) {
    for (size_t i = 0; i < count; ++i)
        if (!WriteAll(file, spans[i].bytes, spans[i].length, error)) return false;
    return true;
}

long ReadAt(int file, unsigned char* bytes, size_t count, uint64_t offset, int* error) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    size_t done = 0;
    while (done < count) {
        // A read at an offset moves the file position too; the callers keep none of their own.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const size_t left = count - done;
        DWORD got = 0;
        if (!ReadFile(handle, bytes + done, static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left), &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            *error = ErrnoFromWindows(GetLastError());  // the bytes before the failure stay counted
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<long>(done);
}

// Windows runs the reads of a synchronous handle one at a time per open
// file, even at offsets: each reader gets an open of its own. ReOpenFile
// asks for reading alone with every sharing, so it conflicts with no open
// of another process that the first one did not.
int OpenReaderOf(int file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return file;
    const HANDLE own = ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own == INVALID_HANDLE_VALUE) return file;
    const int reader = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (reader < 0) {
        CloseHandle(own);
        return file;
    }
    return reader;
}

void CloseReaderOf(int reader, int file) {
    if (reader != file) _close(reader);
}

long long CurrentOffset(int file) { return _telli64(file); }

void SetOffset(int file, long long offset) { _lseeki64(file, offset, SEEK_SET); }

void WidenPipe(int) {}

long long RegularFileSize(int file) {
    if (!IsDiskFile(file)) return -1;
    const long long size = _filelengthi64(file);
    return size < 0 ? -1 : size;
}

bool IdentifyFile(int file, FileIdentity* identity) {
    return IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(file)), identity);
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
    // No access asked and every sharing allowed: this open disturbs nobody.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, identity);
    CloseHandle(handle);
    return known;
}

// The final path of the file that a handle opened through every link gives;
// a link at the name stays, as MoveFileExW onto it would replace the link.
bool ResolvePath(const char* path, std::string* resolved, int* error) {
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD length = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < name.size()) break;
        name.resize(length + 1);  // too small: length is the size wanted
    }
    const DWORD failure = GetLastError();
    CloseHandle(handle);
    // A file system that cannot give a final path (some RAM disks and
    // network redirectors): the name is taken as given.
    if (length == 0 && (failure == ERROR_INVALID_FUNCTION || failure == ERROR_NOT_SUPPORTED)) {
        resolved->assign(path);
        return true;
    }
    if (length == 0 || length >= name.size()) {
        *error = ErrnoFromWindows(length == 0 ? failure : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // The \\?\ form is kept: it reaches the file calls as it is, whatever its length.
    resolved->assign(Utf8Name(name.data()));
    return true;
}

size_t FolderLength(const char* path) {
    size_t length = 0;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || (*at == ':' && at == path + 1)) length = static_cast<size_t>(at + 1 - path);
    return length;
}

uint64_t UniqueSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
}

// Windows keeps no permission bits: the new file takes the access its folder
// gives, as a file an editor saves does.
bool MatchPermissions(int, int, AttributeLosses* losses, int*) {
    *losses = AttributeLosses{0, false, std::string(), 0};
    return true;
}

bool FlushToDisk(int file, int* error) {
    if (_commit(file) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool MoveOnto(const char* replacementPath, const char* path, int* error) {
    if (!MoveFileExW(WidePath(replacementPath).c_str(), WidePath(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    return true;
}

bool LinkFile(const char* existingPath, const char* newPath, int* error) {
    if (!CreateHardLinkW(WidePath(newPath).c_str(), WidePath(existingPath).c_str(), nullptr)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    return true;
}

void RemoveFile(const char* path) { _wunlink(WidePath(path).c_str()); }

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

BOOL WINAPI RemoveOnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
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

int CreateTemporaryFile(const char* path, int* registration, int* error) {
    EnsureInterruptHandler();
    const std::wstring widePath = WidePath(path);
    EnterCriticalSection(&interruptLock);
    // Delete sharing lets the handler remove the file while it is being written.
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    int descriptor = -1;
    *registration = -1;
    if (handle == INVALID_HANDLE_VALUE) {
        *error = ErrnoFromWindows(GetLastError());
    } else {
        descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            *error = errno;
            CloseHandle(handle);
            DeleteFileW(widePath.c_str());
        } else {
            for (int i = 0; i < INTERRUPT_SLOTS && *registration < 0; ++i) {
                if (interruptSlots[i].armed) continue;
                interruptSlots[i].path = widePath;
                interruptSlots[i].armed = true;
                *registration = i;
            }
        }
    }
    LeaveCriticalSection(&interruptLock);
    return descriptor;
}

void KeepOnInterrupt(int registration) {
    if (registration < 0) return;
    EnterCriticalSection(&interruptLock);
    interruptSlots[registration].armed = false;
    LeaveCriticalSection(&interruptLock);
}

// Whole pages, not from malloc, which puts a large block 16 bytes into a
// page: a read there would not land where the cache's pages lie.
unsigned char* AllocateBlockMemory(size_t* size, bool) {
    *size = (*size + MEMORY_PAGE - 1) / MEMORY_PAGE * MEMORY_PAGE;
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, *size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void FreeBlockMemory(unsigned char* bytes, size_t) {
    if (bytes != nullptr) VirtualFree(bytes, 0, MEM_RELEASE);
}

struct Monitor {
    SRWLOCK lock;
    CONDITION_VARIABLE changed;
};

Monitor* MakeMonitor() {
    Monitor* const monitor = new (std::nothrow) Monitor;
    if (monitor == nullptr) return nullptr;
    InitializeSRWLock(&monitor->lock);
    InitializeConditionVariable(&monitor->changed);
    return monitor;
}

void FreeMonitor(Monitor* monitor) { delete monitor; }
void Enter(Monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }
void Leave(Monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }
void Wait(Monitor* monitor) { SleepConditionVariableSRW(&monitor->changed, &monitor->lock, INFINITE, 0); }
void WakeAll(Monitor* monitor) { WakeAllConditionVariable(&monitor->changed); }

struct Thread {
    HANDLE handle;
    void (*run)(void* context);
    void* context;
};

namespace {

unsigned __stdcall RunThread(void* started) {
    Thread& thread = *static_cast<Thread*>(started);
    thread.run(thread.context);
    return 0;
}

}  // namespace

Thread* StartThread(void (*run)(void* context), void* context) {
    Thread* const started = new (std::nothrow) Thread{nullptr, run, context};
    if (started == nullptr) return nullptr;
    // The C runtime's own start, so that the thread may use it.
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, started, 0, nullptr);
    if (handle == 0) {
        delete started;
        return nullptr;
    }
    started->handle = reinterpret_cast<HANDLE>(handle);
    return started;
}

void JoinThread(Thread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

int ProcessorCount() {
    SYSTEM_INFO information;
    GetSystemInfo(&information);
    return static_cast<int>(information.dwNumberOfProcessors);
}
