// The host stand-in for the Windows calls of the transfer code.
#include "host_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// Device and inode together identify the file itself, so Conflicts recognises it under another
// path or through a hard link.
struct HostFile {
    int descriptor;
    dev_t device;
    ino_t inode;
    bool shared;  // opened with a nonzero share mode
};

// The handle given to callers is this record's address. The bytes are never resized after
// GlobalAlloc, so a locked pointer holds until the record is deleted.
struct HostBlock {
    std::vector<unsigned char> bytes;
    UINT flags;
    int locks;
};

// A block without GMEM_ZEROINIT starts with this, so text read without the zero fill has no NUL behind it.
constexpr unsigned char UNINITIALISED_BYTE = 0xA5;

// A block is in either blocks or clipboard, never both; SetClipboardData moves it across. That
// split decides who frees it and what HostLiveBlocks counts.
struct Platform {
    std::set<HostFile*> files;
    std::set<HostBlock*> blocks;             // the program's own
    std::map<UINT, HostBlock*> clipboard;    // taken by the clipboard, one per format
    bool clipboardOpen = false;
    int calls[static_cast<int>(HostCall::COUNT)] = {};
    // COUNT matches no real call, so nothing fails until HostFailCall arms one.
    HostCall failingCall = HostCall::COUNT;
    int failingAt = 0;
    bool failed = false;
    int misuses = 0;
};

Platform platform;

// Counts the call and tells whether it is the one armed to fail.
bool Fails(HostCall call) {
    // Counted before the test, so the number includes this call. Matching one exact number makes
    // an armed failure strike once; later calls go through again.
    const int made = ++platform.calls[static_cast<int>(call)];
    if (call != platform.failingCall || made != platform.failingAt) return false;
    platform.failed = true;
    return true;
}

// Hands the result back unchanged, so a caller can count the misuse and return in one statement.
template <typename Result>
Result Misuse(Result result) {
    ++platform.misuses;
    return result;
}

// The handle is only compared by address and not read through until it is found, so a closed or
// made-up handle yields nullptr.
HostFile* FindFile(HANDLE handle) {
    HostFile* const file = static_cast<HostFile*>(handle);
    return platform.files.count(file) != 0 ? file : nullptr;
}

HostBlock* FindOwnBlock(HGLOBAL handle) {
    HostBlock* const block = static_cast<HostBlock*>(handle);
    return platform.blocks.count(block) != 0 ? block : nullptr;
}

bool OwnedByClipboard(HGLOBAL handle) {
    for (const auto& entry : platform.clipboard)
        if (entry.second == handle) return true;
    return false;
}

// Locking and sizing must also work on what GetClipboardData returns, hence the second lookup.
// GlobalFree and SetClipboardData use FindOwnBlock instead, since both need a block the program
// still owns.
HostBlock* FindAnyBlock(HGLOBAL handle) {
    if (HostBlock* const block = FindOwnBlock(handle)) return block;
    return OwnedByClipboard(handle) ? static_cast<HostBlock*>(handle) : nullptr;
}

// An open handle of the named file that keeps out another open (either side without sharing).
bool Conflicts(const char* name, bool shared) {
    struct stat status;
    // A name that leads to no file cannot be held open, so creating a new file is not blocked.
    if (stat(name, &status) != 0) return false;
    for (const HostFile* file : platform.files)
        if (file->device == status.st_dev && file->inode == status.st_ino && !(file->shared && shared)) return true;
    return false;
}

void ClearClipboard() {
    // Handles obtained earlier from GetClipboardData are dead after this.
    for (const auto& entry : platform.clipboard) delete entry.second;
    platform.clipboard.clear();
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
    if (Fails(HostCall::CreateFileA)) return INVALID_HANDLE_VALUE;
    int flags;
    // The access value is compared whole, so a combination other than these three counts as a
    // misuse.
    if (access == GENERIC_READ) flags = O_RDONLY;
    else if (access == GENERIC_WRITE) flags = O_WRONLY;
    else if (access == (GENERIC_READ | GENERIC_WRITE)) flags = O_RDWR;
    else return Misuse(INVALID_HANDLE_VALUE);
    if (disposition == CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    else if (disposition != OPEN_EXISTING) return Misuse(INVALID_HANDLE_VALUE);

    const bool shared = shareMode != 0;
    // Must come before open, because O_TRUNC would already have emptied a file that another handle
    // holds.
    if (Conflicts(name, shared)) return INVALID_HANDLE_VALUE;  // a sharing violation
    const int descriptor = open(name, flags | O_CLOEXEC, 0644);
    if (descriptor < 0) return INVALID_HANDLE_VALUE;
    struct stat status;
    // POSIX lets a directory be opened for reading, so it has to be turned away here.
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {  // no file handles on directories
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    HostFile* const file = new HostFile{descriptor, status.st_dev, status.st_ino, shared};
    platform.files.insert(file);
    return file;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    if (Fails(HostCall::GetFileSize)) return INVALID_FILE_SIZE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr) return Misuse(INVALID_FILE_SIZE);
    struct stat status;
    if (fstat(file->descriptor, &status) != 0) return INVALID_FILE_SIZE;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // A file of 5 GiB, 0x140000000 bytes, gives 1 in the high half and 0x40000000 as the result.
    // The high half is written only on success.
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED) {
    // Zeroed first, so every failure below reports no bytes, even one that comes after part of the
    // data was read.
    if (countRead != nullptr) *countRead = 0;
    if (Fails(HostCall::ReadFile)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr || buffer == nullptr) return Misuse(FALSE);
    DWORD done = 0;
    while (done < count) {  // a read at the end of the file succeeds with fewer bytes
        const ssize_t got = read(file->descriptor, static_cast<char*>(buffer) + done, count - done);
        // A signal interrupted the read before any byte arrived; trying again loses nothing.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FALSE;
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    if (countRead != nullptr) *countRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED) {
    if (countWritten != nullptr) *countWritten = 0;
    if (Fails(HostCall::WriteFile)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr || (buffer == nullptr && count != 0)) return Misuse(FALSE);
    DWORD done = 0;
    while (done < count) {
        const ssize_t put = write(file->descriptor, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, as otherwise the loop could go round without progress.
        if (put <= 0) return FALSE;
        done += static_cast<DWORD>(put);
    }
    if (countWritten != nullptr) *countWritten = done;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    // An armed failure leaves the handle open and registered, so HostOpenHandles still counts it.
    if (Fails(HostCall::CloseHandle)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr) return Misuse(FALSE);
    close(file->descriptor);
    platform.files.erase(file);
    delete file;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
    if (Fails(HostCall::DeleteFileA)) return FALSE;
    // Passing false for shared makes any open handle on the file block the deletion, even one
    // opened with sharing.
    if (Conflicts(name, false)) return FALSE;
    return unlink(name) == 0 ? TRUE : FALSE;
}

BOOL MoveFileA(LPCSTR existingName, LPCSTR newName) {
    if (Fails(HostCall::MoveFileA)) return FALSE;
    struct stat status;
    // rename would silently replace the target, so it is looked for first. lstat also finds a
    // symbolic link whose own target is missing.
    if (lstat(newName, &status) == 0) return FALSE;  // never replaces
    if (Conflicts(existingName, false)) return FALSE;
    return rename(existingName, newName) == 0 ? TRUE : FALSE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
    if (Fails(HostCall::GlobalAlloc)) return nullptr;
    const unsigned char fill = (flags & GMEM_ZEROINIT) != 0 ? 0 : UNINITIALISED_BYTE;
    // The flags are kept because SetClipboardData later checks for GMEM_MOVEABLE.
    HostBlock* const block = new HostBlock{std::vector<unsigned char>(size, fill), flags, 0};
    platform.blocks.insert(block);
    return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
    if (Fails(HostCall::GlobalLock)) return nullptr;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr) return Misuse(nullptr);
    if (block->bytes.empty()) return nullptr;  // as for a discarded block
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    if (Fails(HostCall::GlobalUnlock)) return FALSE;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr || block->locks == 0) return Misuse(FALSE);
    --block->locks;
    // FALSE also marks the last unlock: after two locks, the first unlock returns TRUE and the
    // second FALSE.
    return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    // Getting the handle back means failure; the block then stays alive and counted.
    if (Fails(HostCall::GlobalFree)) return handle;
    HostBlock* const block = FindOwnBlock(handle);
    if (block == nullptr) return Misuse(handle);  // not ours: unknown, freed already, or the clipboard's
    platform.blocks.erase(block);
    delete block;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    if (Fails(HostCall::GlobalSize)) return 0;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr) return Misuse(SIZE_T{0});
    return block->bytes.size();
}

BOOL OpenClipboard(HWND) {
    if (Fails(HostCall::OpenClipboard)) return FALSE;  // another window holds it
    if (platform.clipboardOpen) return FALSE;
    platform.clipboardOpen = true;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (Fails(HostCall::EmptyClipboard)) return FALSE;
    if (!platform.clipboardOpen) return Misuse(FALSE);
    ClearClipboard();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (Fails(HostCall::SetClipboardData)) return nullptr;
    // On any refusal the block stays in the program's set, so the caller must still free it.
    HostBlock* const block = FindOwnBlock(data);
    // The clipboard takes only a movable block, and one that is not left locked.
    if (!platform.clipboardOpen || block == nullptr || (block->flags & GMEM_MOVEABLE) == 0 || block->locks != 0)
        return Misuse(nullptr);
    const auto old = platform.clipboard.find(format);
    // The old block cannot be the one passed in, which was just found among the program's own.
    if (old != platform.clipboard.end()) delete old->second;
    platform.blocks.erase(block);
    platform.clipboard[format] = block;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (Fails(HostCall::GetClipboardData)) return nullptr;
    if (!platform.clipboardOpen) return Misuse(nullptr);
    const auto entry = platform.clipboard.find(format);
    // The block still belongs to the clipboard. A format that is absent gives nullptr without
    // counting as a misuse.
    return entry != platform.clipboard.end() ? entry->second : nullptr;
}

BOOL CloseClipboard() {
    if (Fails(HostCall::CloseClipboard)) return FALSE;
    if (!platform.clipboardOpen) return Misuse(FALSE);
    // The contents stay for the next opening.
    platform.clipboardOpen = false;
    return TRUE;
}

const char* HostCallName(HostCall call) {
    // Indexed by the HostCall value, so the order must follow that enum; the assertion below
    // checks only the number of names.
    static const char* const names[] = {
        "CreateFileA",   "GetFileSize",      "ReadFile",         "WriteFile",     "CloseHandle", "DeleteFileA",
        "MoveFileA",     "GlobalAlloc",      "GlobalLock",       "GlobalUnlock",  "GlobalFree",  "GlobalSize",
        "OpenClipboard", "EmptyClipboard",   "SetClipboardData", "GetClipboardData", "CloseClipboard"};
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(HostCall::COUNT), "one name per call");
    return call < HostCall::COUNT ? names[static_cast<int>(call)] : "none";
}

void HostReset() {
    // Closed directly rather than through CloseHandle, so an armed failure cannot get in the way.
    // Everything is released before the assignment below drops the last pointers to it.
    for (HostFile* file : platform.files) {
        close(file->descriptor);
        delete file;
    }
    for (HostBlock* block : platform.blocks) delete block;
    ClearClipboard();
    platform = Platform{};
}

void HostFailCall(HostCall call, int nth) {
    platform.failingCall = call;
    // Counts from now: with three calls already made, an nth of 1 arms the fourth.
    platform.failingAt = platform.calls[static_cast<int>(call)] + nth;
    platform.failed = false;
}

// Stays true until the next HostFailCall or HostReset, and tells whether the armed call was
// reached at all.
bool HostFailureHappened() { return platform.failed; }
int HostOpenHandles() { return static_cast<int>(platform.files.size()); }
// Blocks the clipboard has taken are not included.
int HostLiveBlocks() { return static_cast<int>(platform.blocks.size()); }
bool HostClipboardIsOpen() { return platform.clipboardOpen; }
int HostMisuses() { return platform.misuses; }
