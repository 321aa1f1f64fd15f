// The files of a call: every open, read, write, rename and delete of a
// file goes through here, on the DLL's own handles.
#include "files.h"

#include <cstring>

#include "names.h"

namespace {

// The most one ReadFile or WriteFile call is asked to move.
constexpr DWORD IO_PIECE = 1u << 30;

// Reads exactly `count` bytes: a read that ends early is a failure.
bool ReadAll(HANDLE file, unsigned char* buffer, SIZE_T count, Outcome& outcome) {
    while (count > 0) {
        const DWORD piece = count < IO_PIECE ? static_cast<DWORD>(count) : IO_PIECE;
        DWORD got = 0;
        if (!ReadFile(file, buffer, piece, &got, nullptr)) return outcome.FailWithSystemError();
        if (got == 0) return outcome.Fail(ERROR_HANDLE_EOF);
        buffer += got;
        count -= got;
    }
    return true;
}

// The engine's reader and writer over the DLL's own file handles.
struct FileStream {
    HANDLE file;
    Outcome* outcome;
};

int32_t ReadFromFile(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    const FileStream& stream = *static_cast<FileStream*>(context);
    int32_t filled = 0;
    while (filled < capacity) {  // fewer than asked only at the end of the file
        DWORD got = 0;
        if (!ReadFile(stream.file, buffer + filled, static_cast<DWORD>(capacity - filled), &got, nullptr)) {
            stream.outcome->FailWithSystemError();
            *failed = true;
            break;
        }
        if (got == 0) break;
        filled += static_cast<int32_t>(got);
    }
    return filled;
}

bool WriteToFile(void* context, const unsigned char* bytes, int32_t count) {
    const FileStream& stream = *static_cast<FileStream*>(context);
    return WriteAll(stream.file, bytes, static_cast<SIZE_T>(count), *stream.outcome);
}

// Devices and pipes (COM1, CON, NUL) would block or never end a conversion.
bool IsDiskFile(HANDLE file, Outcome& outcome) {
    if (GetFileType(file) == FILE_TYPE_DISK) return true;
    return outcome.Fail(SLATELOAD_ERROR_NOT_A_DISK_FILE);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Names the checks below work with, kept off the host thread's stack (three
// long names are 48 KiB); used under the call lock only.
struct IdentityNames {
    wchar_t full[SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH];
    wchar_t folderFinal[SYSTEM_NAME_CAPACITY];
    wchar_t fileFinal[SYSTEM_NAME_CAPACITY];
};
IdentityNames identityNames;

// Whether the open file is the file at `name` itself and not one that a link
// of that name leads to: its final path must be the final path of the folder
// the name lies in, followed by the name's last part. Windows opens a link
// with FILE_FLAG_OPEN_REPARSE_POINT as the link, and then this holds; Wine
// opens a Unix symbolic link as the file it points to, whose final path is
// that file's. False too when either final path cannot be had: what cannot
// be confirmed is not removed.
bool IsNamedFile(HANDLE file, const wchar_t* name) {
    IdentityNames& names = identityNames;
    const DWORD fullLength = GetFullPathNameW(name, SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH, names.full, nullptr);
    if (fullLength == 0 || fullLength >= SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH) return false;
    DWORD folderEnd = fullLength;
    while (folderEnd > 0 && !IsSeparator(names.full[folderEnd - 1])) --folderEnd;
    if (folderEnd == 0 || folderEnd == fullLength) return false;
    const wchar_t* const part = names.full + folderEnd;
    const wchar_t kept = names.full[folderEnd];
    names.full[folderEnd] = 0;  // the folder with its separator, which a root ("C:\\") needs
    const HANDLE folder =
        CreateFileW(names.full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    names.full[folderEnd] = kept;
    if (folder == INVALID_HANDLE_VALUE) return false;
    const DWORD folderLength =
        GetFinalPathNameByHandleW(folder, names.folderFinal, SYSTEM_NAME_CAPACITY, FILE_NAME_NORMALIZED);
    CloseHandle(folder);
    const DWORD fileLength =
        GetFinalPathNameByHandleW(file, names.fileFinal, SYSTEM_NAME_CAPACITY, FILE_NAME_NORMALIZED);
    if (folderLength == 0 || folderLength >= SYSTEM_NAME_CAPACITY || fileLength == 0 ||
        fileLength >= SYSTEM_NAME_CAPACITY)
        return false;
    // The folder's final path ends in a separator only at a root.
    DWORD at = folderLength;
    if (!IsSeparator(names.folderFinal[folderLength - 1])) {
        if (fileLength <= at || !IsSeparator(names.fileFinal[at])) return false;
        ++at;
    }
    for (DWORD i = 0; i < folderLength; ++i)
        if (names.fileFinal[i] != names.folderFinal[i]) return false;
    // The last part as the folder spells it, which may differ in case from the caller's.
    return CompareStringOrdinal(names.fileFinal + at, static_cast<int>(fileLength - at), part, -1, TRUE) == CSTR_EQUAL;
}

// Removes what has the temporary name now, through the handle that was
// checked: the name itself, never a file a link there leads to. True when
// the name is free.
bool RemoveStale(const wchar_t* temp, Outcome& outcome) {
    // Opened as the link it may be, not what it points to.
    const HANDLE stale = CreateFileW(temp, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (stale == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || outcome.Fail(error);
    }
    bool removed;
    if (!IsNamedFile(stale, temp)) {
        removed = outcome.Fail(ERROR_FILE_EXISTS);
    } else {
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(stale, FileDispositionInfo, &disposition,
                                             static_cast<DWORD>(sizeof disposition)) ||
                  outcome.FailWithSystemError();
    }
    CloseHandle(stale);
    return removed;
}

// A new temporary file, ours alone. Whatever has the name now (a stale
// file, or a hard or symbolic link to another file) is removed first, the
// name and never what it points to, and the file is then made anew, so the
// text can only ever land in a file this call created.
HANDLE CreateTemporaryFile(const wchar_t* temp, DWORD access, DWORD flags, Outcome& outcome) {
    if (!RemoveStale(temp, outcome)) return INVALID_HANDLE_VALUE;
    const HANDLE file =
        CreateFileW(temp, access | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) outcome.FailWithSystemError();
    return file;
}

// Renames the open file onto `path`, replacing what is there.
bool RenameOnto(HANDLE file, const wchar_t* path, Outcome& outcome) {
    int length = 0;
    while (path[length] != 0) ++length;
    union {
        FILE_RENAME_INFO info;
        unsigned char bytes[sizeof(FILE_RENAME_INFO) + SYSTEM_NAME_CAPACITY * sizeof(WCHAR)];
    } rename;
    std::memset(&rename, 0, sizeof rename);
    rename.info.ReplaceIfExists = TRUE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    WCHAR* const name = rename.info.FileName;  // runs on into the bytes behind the record
    for (int i = 0; i < length; ++i) name[i] = static_cast<WCHAR>(path[i]);
    if (SetFileInformationByHandle(file, FileRenameInfo, &rename, static_cast<DWORD>(sizeof rename))) return true;
    return outcome.FailWithSystemError();
}

// Marks the open file to be deleted when its handle closes.
void DeleteOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, static_cast<DWORD>(sizeof disposition));
}

}  // namespace

HANDLE OpenExisting(const wchar_t* name, DWORD access, DWORD share) {
    return CreateFileW(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool DeleteNamed(const wchar_t* name) {
    if (DeleteFileW(name)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE file, const unsigned char* bytes, SIZE_T count, Outcome& outcome) {
    while (count > 0) {
        const DWORD piece = count < IO_PIECE ? static_cast<DWORD>(count) : IO_PIECE;
        DWORD put = 0;
        if (!WriteFile(file, bytes, piece, &put, nullptr)) return outcome.FailWithSystemError();
        if (put != piece) return outcome.Fail(ERROR_DISK_FULL);
        bytes += put;
        count -= put;
    }
    return true;
}

bool Close(HANDLE file, Outcome& outcome) { return CloseHandle(file) ? true : outcome.FailWithSystemError(); }

HGLOBAL ReadIntoBlock(HANDLE file, Outcome& outcome) {
    DWORD sizeHigh = 0;
    SetLastError(NO_ERROR);  // a size whose low half is all ones is told from a failure by the last error
    const DWORD size = GetFileSize(file, &sizeHigh);
    HGLOBAL block = nullptr;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        outcome.FailWithSystemError();
    } else if (sizeHigh != 0 || size > MAXDWORD - BLOCK_SLACK) {  // 4 GiB and more: one block cannot hold it
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else if (size == 0) {
        outcome.Fail(SLATELOAD_ERROR_EMPTY_FILE);
    } else if ((block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{size} + BLOCK_SLACK)) == nullptr) {
        outcome.FailWithSystemError();
    } else if (auto* const text = static_cast<unsigned char*>(GlobalLock(block))) {
        const bool read = ReadAll(file, text, size, outcome);
        GlobalUnlock(block);
        if (!read) block = GlobalFree(block);
    } else {
        outcome.FailWithSystemError();
        block = GlobalFree(block);
    }
    return block;
}

HANDLE ConvertIntoTemporaryFile(ConversionState& conversion, int32_t mode, const wchar_t* source, const wchar_t* temp,
                                Outcome& outcome) {
    // Shared, as another program may have the file open: only the temporary file is ours alone.
    const HANDLE input = OpenExisting(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (input == INVALID_HANDLE_VALUE) {
        outcome.FailWithSystemError();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD sizeHigh = 0;
    if (!IsDiskFile(input, outcome)) {
        // Devices and pipes are refused before anything is read.
    } else if (GetFileSize(input, &sizeHigh), sizeHigh != 0) {  // 4 GiB and more: no block holds the text
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else if ((output = CreateTemporaryFile(temp, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_DELETE_ON_CLOSE, outcome)) !=
               INVALID_HANDLE_VALUE) {
        FileStream in{input, &outcome};
        FileStream out{output, &outcome};
        LARGE_INTEGER start;
        start.QuadPart = 0;
        const bool converted =
            (ConvertWith(conversion, mode, ByteReader{ReadFromFile, &in}, ByteWriter{WriteToFile, &out}) == 0 ||
             outcome.Fail(SLATELOAD_ERROR_CONVERSION)) &&
            (SetFilePointerEx(output, start, nullptr, FILE_BEGIN) || outcome.FailWithSystemError());
        if (!converted) {
            CloseHandle(output);
            output = INVALID_HANDLE_VALUE;
        }
    }
    CloseHandle(input);
    return output;
}

bool SaveThroughTemporaryFile(ConversionState& conversion, int32_t mode, const unsigned char* text, SIZE_T length,
                              const wchar_t* temp, const wchar_t* path, Outcome& outcome) {
    const HANDLE file = CreateTemporaryFile(temp, GENERIC_WRITE, 0, outcome);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = IsDiskFile(file, outcome);
    if (written && Converts(mode)) {
        FileStream out{file, &outcome};
        written = ConvertBuffer(conversion, mode, text, length, ByteWriter{WriteToFile, &out}) == 0 ||
                  outcome.Fail(SLATELOAD_ERROR_CONVERSION);
    } else if (written) {
        written = WriteAll(file, text, length, outcome);
    }
    written = written && (FlushFileBuffers(file) || outcome.FailWithSystemError());
    // A rename that fails leaves path as it was and the whole text in the
    // temporary file. Windows refuses to replace a read-only file; Wine would
    // replace it and lose the attribute, so the attribute is asked first.
    const DWORD attributes = written ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) outcome.Fail(ERROR_ACCESS_DENIED);
    const bool saved = written && !readOnly && RenameOnto(file, path, outcome);
    if (!written) DeleteOnClose(file);
    return Close(file, outcome) && saved;
}

HANDLE OpenIfDevice(const wchar_t* path, DWORD access) {
    const HANDLE file = OpenExisting(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}
