// The program's files on Windows: the paths, UTF-8 from the wide command
// line, go back to UTF-16 for every file call (utf_names.h), so a name such
// as メモ.jis works whatever the system's ANSI code page. Files are the C
// runtime's descriptors over Windows handles.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_console.h"
#include "platform_files.h"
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

const char* DescribeError(int error) {
    if (error == NOT_A_REGULAR_FILE) return "not a regular file";
    if (error == NAME_TAKEN) return "another file took its name meanwhile; both are left as they are";
    return std::strerror(error);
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

namespace {

// The final path of the file a handle opened, through every link; a file
// system that cannot give one (some RAM disks and network redirectors)
// gives `fallback` as it is.
bool FinalPathOf(HANDLE handle, const char* fallback, std::string* resolved, int* error) {
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD length = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < name.size()) break;
        name.resize(length + 1);  // too small: length is the size wanted
    }
    const DWORD failure = GetLastError();
    if (length == 0 && (failure == ERROR_INVALID_FUNCTION || failure == ERROR_NOT_SUPPORTED)) {
        resolved->assign(fallback);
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

void SplitInto(const std::string& path, FileSite* site) {
    const size_t folder = FolderLength(path.c_str());
    site->folder = -1;
    site->folderPath = path.substr(0, folder);
    site->name = path.substr(folder);
}

HANDLE OpenToLook(const wchar_t* path) {
    // No access asked and every sharing allowed: this open disturbs nobody.
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SiteOfHandle(HANDLE handle, const char* path, FileSite* site, int* error) {
    std::string resolved;
    if (!FinalPathOf(handle, path, &resolved, error)) return false;
    SplitInto(resolved, site);
    return true;
}

std::wstring WideSitePath(const FileSite& site, const char* name) { return WidePath((site.folderPath + name).c_str()); }

bool SameAsHeld(const std::wstring& path, const FileIdentity& held) {
    FileIdentity now;
    const HANDLE handle = OpenToLook(path.c_str());
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, &now);
    CloseHandle(handle);
    return known && now.volume == held.volume && now.index == held.index;
}

}  // namespace

// A link at the name stays, as MoveFileExW onto it would replace the link.
bool ResolvePath(const char* path, std::string* resolved, int* error) {
    const HANDLE handle = OpenToLook(WidePath(path).c_str());
    if (handle == INVALID_HANDLE_VALUE) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    const bool known = FinalPathOf(handle, path, resolved, error);
    CloseHandle(handle);
    return known;
}

bool LocateFile(const char* path, FileSite* site, int* error) {
    const HANDLE handle = OpenToLook(WidePath(path).c_str());
    if (handle != INVALID_HANDLE_VALUE) {
        const bool known = SiteOfHandle(handle, path, site, error);
        CloseHandle(handle);
        return known;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    // Nothing there yet: its folder, resolved.
    const std::string folderPart(path, FolderLength(path));
    const HANDLE folder = OpenToLook(WidePath(folderPart.empty() ? "." : folderPart.c_str()).c_str());
    if (folder == INVALID_HANDLE_VALUE) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    std::string resolved;
    const bool known = FinalPathOf(folder, folderPart.c_str(), &resolved, error);
    CloseHandle(folder);
    if (!known) return false;
    site->folder = -1;
    site->folderPath =
        resolved.empty() || resolved.back() == '\\' || resolved.back() == '/' ? resolved : resolved + "\\";
    site->name.assign(path + folderPart.size());
    return true;
}

void ReleaseSite(FileSite* site) { site->folder = -1; }

int OpenForReplacing(const char* path, FileSite* site, int* error) {
    // The open keeps others from deleting or renaming the file (no delete
    // sharing), and its site comes from this handle, not a second look.
    const int source = OpenSource(path, true, error);
    if (source < 0) return -1;
    if (!SiteOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(source)), path, site, error)) {
        _close(source);
        return -1;
    }
    return source;
}

int OpenTargetSite(const char* path, FileSite* site, TargetKind* kind, int* error) {
    const std::wstring wide = WidePath(path);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND) {
            *kind = TargetKind::NEW_FILE;
            LocateFile(path, site, error);
            return -1;
        }
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        *error = failure == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? EISDIR
                     : ErrnoFromWindows(failure);
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {  // a console, a pipe, NUL: opened again as it is
        CloseHandle(handle);
        *kind = TargetKind::STREAM;
        site->folder = -1;
        site->folderPath.clear();
        site->name.assign(path);
        return -1;
    }
    if (!SiteOfHandle(handle, path, site, error)) {
        CloseHandle(handle);
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        *error = errno;
        CloseHandle(handle);
        return -1;
    }
    *kind = TargetKind::REGULAR_FILE;
    return descriptor;
}

int OpenStreamTarget(const FileSite& site, int* error) {
    const int descriptor = _wopen(WideSitePath(site, site.name.c_str()).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        *error = errno == ENOENT ? NAME_TAKEN : errno;
        return -1;
    }
    if (IsDiskFile(descriptor)) {  // a file took the name since: not written outside a temporary
        _close(descriptor);
        *error = NAME_TAKEN;
        return -1;
    }
    return descriptor;
}

bool IsReadOnlyFile(int file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file)), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

uint64_t UniqueSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
}

// Windows keeps no permission bits: the new file takes the access its folder
// gives, as a file an editor saves does. Its hidden and system attributes
// go over.
bool MatchPermissions(int replacement, int original, AttributeLosses* losses, int* error) {
    *losses = AttributeLosses{0, false, std::string(), 0};
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(original)), &information)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    const DWORD kept = information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (kept == 0) return true;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = kept;
    if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(replacement)), FileBasicInfo, &basic,
                                    sizeof basic)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    return true;
}

bool FlushToDisk(int file, int* error) {
    if (_commit(file) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool ReplaceName(const FileSite& site, const char* temporaryName, const FileIdentity* held, int, int* error) {
    const std::wstring path = WideSitePath(site, site.name.c_str());
    // No exchange of two names here: the name is checked just before the move.
    if (held != nullptr && !SameAsHeld(path, *held)) {
        *error = NAME_TAKEN;
        return false;
    }
    if (!MoveFileExW(WideSitePath(site, temporaryName).c_str(), path.c_str(),
                     (held != nullptr ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
        const DWORD failure = GetLastError();
        *error = held == nullptr && (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
                     ? NAME_TAKEN
                     : ErrnoFromWindows(failure);
        return false;
    }
    return true;
}

bool LinkInto(const FileSite& from, const FileSite& to, const char* newName, const FileIdentity& expected, int* error) {
    const std::wstring path = WideSitePath(to, newName);
    if (!CreateHardLinkW(path.c_str(), WideSitePath(from, from.name.c_str()).c_str(), nullptr)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    if (!SameAsHeld(path, expected)) {
        _wunlink(path.c_str());
        *error = NAME_TAKEN;
        return false;
    }
    return true;
}

const bool NAMES_OF_OPEN_FILES_MOVE = false;

bool RenameWithin(const FileSite& site, const char* from, const char* to, int* error) {
    if (!MoveFileExW(WideSitePath(site, from).c_str(), WideSitePath(site, to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = ErrnoFromWindows(GetLastError());
        return false;
    }
    return true;
}

void RemoveFrom(const FileSite& site, const char* name) { _wunlink(WideSitePath(site, name).c_str()); }

int CreateTemporaryFile(const FileSite& site, const char* name, bool, int* registration, int* error) {
    const std::wstring widePath = WideSitePath(site, name);
    const int slot = BeginRegistration(site, name);
    // Delete sharing lets the handler remove the file while it is being written.
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    int descriptor = -1;
    if (handle == INVALID_HANDLE_VALUE) {
        *error = ErrnoFromWindows(GetLastError());
    } else {
        descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            *error = errno;
            CloseHandle(handle);
            DeleteFileW(widePath.c_str());
        }
    }
    *registration = EndRegistration(slot, descriptor >= 0);
    return descriptor;
}
