// The program's platform on Windows: the arguments come from the wide
// command line, as UTF-8, and go back to UTF-16 for every file call, so a
// name such as メモ.jis works whatever the system's ANSI code page. A name
// Windows allows but UTF-8 cannot spell (half of a surrogate pair) survives
// the round trip too: such a unit is carried as its own three bytes.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commands.h"

namespace {

std::string BytesFromWide(const wchar_t* text) {
    std::string bytes;
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        uint32_t code = static_cast<uint16_t>(*at);
        if (code >= 0xD800 && code < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(at[1]) - 0xDC00);
            ++at;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

// The inverse of BytesFromWide; a byte that starts no sequence becomes U+FFFD.
std::wstring WideFromBytes(const char* text) {
    std::wstring wide;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const unsigned char lead = *at;
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        int taken = 1;
        while (taken < length && (at[taken] & 0xC0) == 0x80) code = (code << 6) | (at[taken++] & 0x3F);
        if (length == 0 || taken < length || code > 0x10FFFF) {
            wide += static_cast<wchar_t>(0xFFFD);
            at += length == 0 ? 1 : taken;
            continue;
        }
        at += length;
        if (code >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
    }
    return wide;
}

int ErrnoFromWindows(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

HANDLE HandleOf(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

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

std::wstring WidePath(const char* path) { return WideFromBytes(path); }

int wmain(int argc, wchar_t** wideArguments) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(BytesFromWide(wideArguments[i]));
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
        const std::wstring text = WideFromBytes(line) + L"\r\n";
        DWORD written;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

FILE* OpenForReading(const char* path, int* error) {
    FILE* const stream = _wfopen(WidePath(path).c_str(), L"rb");
    if (stream == nullptr) *error = errno;
    return stream;
}

FILE* OpenForWriting(const char* path, int* error) {
    FILE* const stream = _wfopen(WidePath(path).c_str(), L"wb");
    if (stream == nullptr) *error = errno;
    return stream;
}

bool IdentifyStream(FILE* stream, FileIdentity* identity) { return IdentityOf(HandleOf(stream), identity); }

bool IdentifyPath(const char* path, FileIdentity* identity) {
    // No access asked and every sharing allowed: this open disturbs nobody.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, identity);
    CloseHandle(handle);
    return known;
}

bool IsRegularFile(FILE* stream) {
    FileIdentity identity;
    return IdentifyStream(stream, &identity) && identity.keepsBytes;
}

bool ResolvePath(const char* path, std::string* resolved, int*) {
    resolved->assign(path);
    return true;
}

FILE* CreateFileBeside(const char* path, std::string* temporaryPath, int* error) {
    const char* folderEnd = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || (*at == ':' && at == path + 1)) folderEnd = at + 1;
    const std::string folder(path, folderEnd);
    // _O_EXCL makes the name ours alone, so a guessable name costs at most a
    // retry; the clock and the process id keep retries rare.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t seed = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        *temporaryPath = folder + name;
        const int descriptor = _wopen(WidePath(temporaryPath->c_str()).c_str(),
                                      _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return nullptr;
        }
        FILE* const stream = _fdopen(descriptor, "wb");
        if (stream == nullptr) {
            *error = errno;
            _close(descriptor);
            _wunlink(WidePath(temporaryPath->c_str()).c_str());
        }
        return stream;
    }
    *error = EEXIST;
    return nullptr;
}

// Windows keeps no permission bits: the new file takes the access its folder
// gives, as a file an editor saves does.
bool MatchPermissions(FILE*, FILE*, int*) { return true; }

bool FlushToDisk(FILE* stream, int* error) {
    if (std::fflush(stream) != 0 || _commit(_fileno(stream)) != 0) {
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

void RemoveFile(const char* path) { _wunlink(WidePath(path).c_str()); }
