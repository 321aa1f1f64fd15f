// SlateLoad and SlateSave: text between a file and the clipboard in one call.
//
// Conversion runs file to file through ConvertFile, with the path plus ".tmp"
// as the other file: SlateLoad converts the path into the temporary file and
// loads that, SlateSave saves the path and converts it into the temporary
// file, which then replaces the path. Every handle and block is released and
// the clipboard closed on every path, except the block the clipboard takes.
#include <cstring>

#include "conversion.h"
#include "platform.h"
#include "slateload.h"

namespace {

// One call's copy of the path, and for modes 1 and 2 the temporary name.
constexpr int NAME_CAPACITY = 512;
constexpr char TEMP_SUFFIX[] = ".tmp";
constexpr int TEMP_SUFFIX_LENGTH = sizeof TEMP_SUFFIX - 1;
// Every block is this much larger than its text, so NUL bytes always follow the text.
constexpr DWORD BLOCK_SLACK = 64;

bool Converts(int32_t mode) { return mode == MODE_SJIS_TO_JIS || mode == MODE_JIS_TO_SJIS; }

// Copies path into name, leaving room for the suffix when the mode converts.
// A path that does not fit is refused: the buffer is never overrun, and the
// path is read no further than the buffer could hold.
bool CopyName(char (&name)[NAME_CAPACITY], const char* path, int32_t mode) {
    const int limit = NAME_CAPACITY - 1 - (Converts(mode) ? TEMP_SUFFIX_LENGTH : 0);
    int length = 0;
    while (length < limit && path[length] != '\0') {
        name[length] = path[length];
        ++length;
    }
    if (path[length] != '\0') return false;
    name[length] = '\0';
    return true;
}

void AppendTempSuffix(char (&name)[NAME_CAPACITY]) { std::strcat(name, TEMP_SUFFIX); }

// Reads the whole named file into a new zero-filled movable block BLOCK_SLACK
// bytes larger than the file. nullptr if the file cannot be opened or read,
// is empty, or no block can be had; nothing is left open either way.
HGLOBAL ReadIntoBlock(const char* name) {
    const HANDLE file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file, &sizeHigh);
    // A failed GetFileSize gives INVALID_FILE_SIZE, which is also too close to
    // 4 GiB for the block to hold the text and its NULs: both are refused.
    if ((size == 0 && sizeHigh == 0) || size > MAXDWORD - BLOCK_SLACK) {
        CloseHandle(file);
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + BLOCK_SLACK);
    void* const text = block != nullptr ? GlobalLock(block) : nullptr;
    DWORD countRead = 0;
    const bool read = text != nullptr && ReadFile(file, text, size, &countRead, nullptr) != 0;
    CloseHandle(file);
    if (text != nullptr) GlobalUnlock(block);
    if (!read && block != nullptr) block = GlobalFree(block);
    return read ? block : nullptr;
}

// Hands the block to the clipboard as CF_TEXT. True only when the clipboard
// took it; otherwise the block is freed here.
bool PutOnClipboard(HGLOBAL block) {
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    const bool taken = EmptyClipboard() && SetClipboardData(CF_TEXT, block) != nullptr;
    if (!taken) GlobalFree(block);
    CloseClipboard();
    return taken;
}

// Copies the clipboard's text, the bytes before its first NUL but never past
// its block, into a new block BLOCK_SLACK bytes larger than the clipboard's,
// NUL behind the text. nullptr if the clipboard cannot be opened, holds no
// text or no copy can be made; the clipboard is closed again either way.
HGLOBAL CopyClipboardText(DWORD* length) {
    if (!OpenClipboard(nullptr)) return nullptr;
    HGLOBAL copy = nullptr;
    if (const HANDLE data = GetClipboardData(CF_TEXT)) {
        const SIZE_T size = GlobalSize(data);
        copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + BLOCK_SLACK);
        const char* const source = copy != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
        char* const target = source != nullptr ? static_cast<char*>(GlobalLock(copy)) : nullptr;
        if (target != nullptr) {
            const void* const end = std::memchr(source, '\0', size);
            *length = static_cast<DWORD>(end != nullptr ? static_cast<const char*>(end) - source : size);
            std::memcpy(target, source, *length);
            target[*length] = '\0';
            GlobalUnlock(copy);
        } else if (copy != nullptr) {
            copy = GlobalFree(copy);
        }
        if (source != nullptr) GlobalUnlock(data);
    }
    CloseClipboard();
    return copy;
}

// Creates (or truncates) path and writes the first length bytes of the block to it.
bool WriteFromBlock(const char* path, HGLOBAL block, DWORD length) {
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const void* const text = GlobalLock(block);
    DWORD countWritten = 0;
    const bool written = text != nullptr && WriteFile(file, text, length, &countWritten, nullptr) != 0;
    if (text != nullptr) GlobalUnlock(block);
    CloseHandle(file);
    return written;
}

}  // namespace

extern "C" int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag) {
    char name[NAME_CAPACITY];
    int32_t result = 0;
    const bool named = CopyName(name, path, mode);
    const bool converts = named && Converts(mode);
    if (converts) {
        AppendTempSuffix(name);
        DeleteFileA(name);
    }
    // name is now the file to load: the converted one, or path itself.
    if (named && (!converts || ConvertFile(mode, path, name) == 0)) {
        const HGLOBAL block = ReadIntoBlock(name);
        if (block != nullptr && PutOnClipboard(block)) result = 1;
    }
    if (deleteFlag != 0) DeleteFileA(path);
    if (converts) DeleteFileA(name);
    return result;
}

extern "C" int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag) {
    char name[NAME_CAPACITY];
    int32_t result = 0;
    DWORD length = 0;
    const HGLOBAL copy = CopyName(name, path, mode) ? CopyClipboardText(&length) : nullptr;
    if (copy != nullptr) {
        const bool written = WriteFromBlock(path, copy, length);
        GlobalFree(copy);
        if (written && !Converts(mode)) {
            result = 1;
        } else if (written) {
            // If the conversion fails, path keeps the unconverted text. If deleting
            // path fails, so does the rename (it never replaces), and the temporary
            // file keeps the converted text.
            AppendTempSuffix(name);
            if (ConvertFile(mode, path, name) == 0) {
                DeleteFileA(path);
                if (MoveFileA(name, path)) result = 1;
            }
        }
    }
    if (deleteFlag != 0) DeleteFileA(path);
    return result;
}
