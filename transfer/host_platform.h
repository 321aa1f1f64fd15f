// A thin stand-in for the Windows calls that SlateLoad and SlateSave make, so
// that the same transfer code builds and is tested on the host: files over
// POSIX, movable memory blocks on the heap and an in-process clipboard.
//
// It models what the transfer code relies on and little more: two opens of
// one file conflict unless both share (and an open file cannot be deleted or
// renamed), MoveFileA never replaces an existing file, a block allocated
// without GMEM_ZEROINIT is filled with 0xA5 so a missing zero fill shows, and
// the clipboard admits one opener at a time and takes only unlocked movable
// blocks, which it then owns. Tests see open handles, live blocks and misuses
// (a call on something that is not open or not the caller's), and can make
// the nth call of any function fail.
#ifndef SLATELOAD_TRANSFER_HOST_PLATFORM_H
#define SLATELOAD_TRANSFER_HOST_PLATFORM_H

#include <cstddef>
#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HWND;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAXDWORD = 0xFFFFFFFF;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT CF_TEXT = 1;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(LPCSTR name);
BOOL MoveFileA(LPCSTR existingName, LPCSTR newName);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();

// What the tests see and steer.
enum class HostCall {
    CreateFileA,
    GetFileSize,
    ReadFile,
    WriteFile,
    CloseHandle,
    DeleteFileA,
    MoveFileA,
    GlobalAlloc,
    GlobalLock,
    GlobalUnlock,
    GlobalFree,
    GlobalSize,
    OpenClipboard,
    EmptyClipboard,
    SetClipboardData,
    GetClipboardData,
    CloseClipboard,
    COUNT
};

const char* HostCallName(HostCall call);
// Closes every handle, frees every block, empties and closes the clipboard, clears counts and failures.
void HostReset();
// The nth call of `call` from now on fails (n >= 1), as the real call fails; one failure armed at a time.
void HostFailCall(HostCall call, int nth);
// Whether the call armed by HostFailCall has failed yet.
bool HostFailureHappened();
int HostOpenHandles();
// Blocks allocated and neither freed nor taken by the clipboard.
int HostLiveBlocks();
bool HostClipboardIsOpen();
// Calls on a handle or block that is not open or not the caller's, or on a closed clipboard.
int HostMisuses();

#endif
