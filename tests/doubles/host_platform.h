// A thin stand-in for the Windows calls that the exports make, so that the
// same transfer code builds and is tested on the host: files over POSIX,
// movable memory blocks on the heap, an in-process clipboard, code pages 932
// and the system's ANSI one over iconv.
//
// It models what the transfer code relies on and little more: two opens of
// one file conflict unless both share (and an open file cannot be deleted or
// replaced), MoveFileEx replaces only when asked, a block allocated without
// GMEM_ZEROINIT is filled with 0xA5 so a missing zero fill shows, and the
// clipboard admits one opener at a time and takes only unlocked movable
// blocks, which it then owns. It makes the text formats a program did not
// place from the one it placed, as Windows does (with the ANSI code page of
// CF_LOCALE's language, or without one the system's), and CF_LOCALE from the
// user's locale, and lists them after the placed ones. Code pages encode as
// Windows' do: a character outside a code page's own table becomes its best
// fit where Windows has one (é to e in 932), else the default character "?",
// which lpUsedDefaultChar reports. Windows go as far as a message-only
// window of the caller's own: inside a call of the exports, a clipboard
// opened for no such window counts as a misuse. A file its owner may not
// write is read-only: it is neither deleted nor replaced. Failing
// calls set the thread's last error. Tests see open handles, live blocks and
// misuses (a call on something that is not open or not the caller's), can
// make the nth call of any function fail, and can make writes short.
#ifndef SLATELOAD_TESTS_HOST_PLATFORM_H
#define SLATELOAD_TESTS_HOST_PLATFORM_H

#include <cstddef>
#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t LCID;
typedef uint32_t LCTYPE;
typedef char16_t WCHAR;
typedef const char16_t* LPCWCH;
typedef char16_t* LPWSTR;
typedef const char* LPCCH;
typedef char* LPSTR;
typedef const wchar_t* LPCWSTR;
typedef BOOL* LPBOOL;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef uint16_t ATOM;
typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
#define CALLBACK
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
typedef unsigned char BOOLEAN;
union LARGE_INTEGER {
    long long QuadPart;
};
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAXDWORD = 0xFFFFFFFF;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;  // a link is opened as itself
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;    // what a folder is opened with
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;              // an open that only looks
constexpr DWORD FILE_NAME_NORMALIZED = 0;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr int CSTR_EQUAL = 2;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD MAX_PATH = 260;
constexpr UINT CP_ACP = 0;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_LOCALE = 16;
constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
constexpr DWORD ERROR_ACCESS_DENIED_CLIPBOARD = ERROR_ACCESS_DENIED;  // what OpenClipboard leaves when held

struct SRWLOCK {
    void* Ptr;
};
typedef SRWLOCK* PSRWLOCK;
#define SRWLOCK_INIT \
    { nullptr }
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
DWORD GetFileType(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileA(LPCSTR name);
BOOL DeleteFileW(LPCWSTR name);
BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags);
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method);

enum FILE_INFO_BY_HANDLE_CLASS { FileRenameInfo = 3, FileDispositionInfo = 4 };
struct FILE_RENAME_INFO {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    DWORD FileNameLength;  // in bytes
    WCHAR FileName[1];
};
struct FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
};
// Renames an open file (opened with DELETE access) or marks it for deletion when it closes.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
// Host names: an absolute one starts with '/', a relative one is taken from the current folder.
DWORD GetFullPathNameW(LPCWSTR name, DWORD capacity, wchar_t* buffer, wchar_t** filePart);
// The host path of the open file, links resolved but for a link opened as
// itself; a folder's has no separator at its end but at the root.
DWORD GetFinalPathNameByHandleW(HANDLE file, wchar_t* buffer, DWORD capacity, DWORD flags);
// FILE_ATTRIBUTE_READONLY for a file its owner may not write, as Wine reads the attribute.
DWORD GetFileAttributesW(LPCWSTR name);
// Equal, or not: CSTR_EQUAL or 1; ASCII letters match either case when asked.
int CompareStringOrdinal(const wchar_t* a, int aLength, const wchar_t* b, int bLength, BOOL ignoreCase);

DWORD GetLastError();
void SetLastError(DWORD error);
// A number of its own for each thread, never 0, as Windows gives.
DWORD GetCurrentThreadId();
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int wideLength);
// The same into the host's wchar_t, which holds code points, as the names the
// exports take do; CP_ACP is the ANSI code page set by HostSetAnsiCodePage.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, wchar_t* wide, int wideLength);
inline int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, decltype(nullptr), int wideLength) {
    return MultiByteToWideChar(codePage, flags, text, length, static_cast<LPWSTR>(nullptr), wideLength);
}
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR text, int length,
                        LPCCH defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
// Knows the locales of the code pages above: 0x0409 (1252), 0x0411 (932), 0x0804 (936).
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int length);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
UINT EnumClipboardFormats(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The same number for the same name, from 0xC000 up, as Windows gives.
UINT RegisterClipboardFormatW(LPCWSTR name);
BOOL CloseClipboard();

// Windows, as far as a message-only window of the caller's own goes.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Classes stay registered across HostReset, as a process's do.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, LPVOID parameter);
BOOL DestroyWindow(HWND window);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);

// What the tests see and steer.
enum class HostCall {
    CreateFile,  // CreateFileA and CreateFileW alike, as are the other A and W pairs
    GetFileSize,
    ReadFile,
    WriteFile,
    CloseHandle,
    GetFileType,
    FlushFileBuffers,
    DeleteFile,
    MoveFileEx,
    GlobalAlloc,
    GlobalLock,
    GlobalUnlock,
    GlobalFree,
    GlobalSize,
    OpenClipboard,
    EmptyClipboard,
    SetClipboardData,
    GetClipboardData,
    EnumClipboardFormats,
    CloseClipboard,
    MultiByteToWideChar,
    WideCharToMultiByte,
    SetFilePointerEx,
    SetFileInformationByHandle,
    GetFullPathName,
    CreateWindowEx,
    COUNT
};

const char* HostCallName(HostCall call);
// Closes every handle, frees every block, empties and closes the clipboard, clears counts and failures.
void HostReset();
// Runs `action` once, just before the nth call of `call` from now on (n >= 1)
// does its work: another process's call in the middle of this one, say. The
// action runs as another process would: outside this process's call lock,
// and its own calls are not counted. nullptr disarms it.
void HostBeforeCall(HostCall call, int nth, void (*action)(void* context), void* context);
// The nth call of `call` from now on fails (n >= 1), as the real call fails; one failure armed at a time.
void HostFailCall(HostCall call, int nth);
// The last error a failure armed by HostFailCall leaves: one code per call.
DWORD HostInjectedError(HostCall call);
// Whether the call armed by HostFailCall has failed yet.
bool HostFailureHappened();
int HostOpenHandles();
// Blocks allocated and neither freed nor taken by the clipboard.
int HostLiveBlocks();
bool HostClipboardIsOpen();
// Calls on a handle or block that is not open or not the caller's, or on a
// closed clipboard; and, inside a call of the exports, a clipboard opened for
// no window, a window that is not message-only or not the calling thread's,
// a window destroyed by another thread, and a format fetched twice while the
// clipboard is open (Wine keeps a copy of each fetch of another process's data).
int HostMisuses();
// Windows made and not yet destroyed, and how often a window class was registered since the process began.
int HostLiveWindows();
int HostWindowClassRegistrations();
// Opens links as the files they lead to even with FILE_FLAG_OPEN_REPARSE_POINT,
// and gives such a handle that file's final path and deletes that file
// through it, as Wine does with a Unix symbolic link.
void HostOpenLinksAsTargets(bool asTargets);
// Writes take at most this many bytes more and then report fewer written (a
// full disk, as Wine reports one); negative for no limit.
void HostLimitWrites(long long bytes);
// What GetFileType says of the next files opened: a device, say.
void HostSetFileType(DWORD type);
// GetFileSize reports this size for every file (a 4 GiB file, say); negative for the real one.
void HostFakeFileSize(long long size);
// The system's ANSI code page, which the clipboard uses for CF_TEXT it makes
// from Unicode and for Unicode it makes from CF_TEXT without a CF_LOCALE; the
// user's locale, which the clipboard makes CF_LOCALE from, is its language
// (0x0409, 0x0804 or 0x0411).
void HostSetAnsiCodePage(UINT codePage);
// Whether a thread holds the call lock now, and how often it was taken.
bool HostLockHeld();
int HostLockAcquisitions();

#endif
