// The files of a call: every open, read, write, replace and delete of a
// file goes through here, on the DLL's own handles.
#include "files.h"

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

}  // namespace

HANDLE OpenNamed(const char* name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
HANDLE OpenNamed(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
void DeleteNamed(const char* name) { DeleteFileA(name); }
void DeleteNamed(const wchar_t* name) { DeleteFileW(name); }
BOOL ReplaceNamed(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL ReplaceNamed(const wchar_t* from, const wchar_t* to) {
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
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

template <typename Char>
bool ConvertNamed(ConversionState& conversion, int32_t mode, const Char* source, const Char* target,
                  Outcome& outcome) {
    // Shared, as another program may have the file open: only the temporary file is ours alone.
    const HANDLE input = OpenNamed(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (input == INVALID_HANDLE_VALUE) return outcome.FailWithSystemError();
    bool converted = false;
    DWORD sizeHigh = 0;
    if (!IsDiskFile(input, outcome)) {
        // Devices and pipes are refused before anything is read.
    } else if (GetFileSize(input, &sizeHigh), sizeHigh != 0) {  // 4 GiB and more: no block holds the text
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else {
        const HANDLE output = OpenNamed(target, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (output == INVALID_HANDLE_VALUE) {
            outcome.FailWithSystemError();
        } else {
            FileStream in{input, &outcome};
            FileStream out{output, &outcome};
            converted = ConvertWith(conversion, mode, ByteReader{ReadFromFile, &in}, ByteWriter{WriteToFile, &out}) == 0 ||
                        outcome.Fail(SLATELOAD_ERROR_CONVERSION);
            converted = Close(output, outcome) && converted;
        }
    }
    CloseHandle(input);
    return converted;
}

template <typename Char>
HGLOBAL ReadIntoBlock(const Char* name, Outcome& outcome) {
    const HANDLE file = OpenNamed(name, GENERIC_READ, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        outcome.FailWithSystemError();
        return nullptr;
    }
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
    CloseHandle(file);
    return block;
}

template <typename Char>
bool WriteTemporaryFile(ConversionState& conversion, const Char* temp, int32_t mode, const unsigned char* text,
                        SIZE_T length, Outcome& outcome) {
    const HANDLE file = OpenNamed(temp, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return outcome.FailWithSystemError();
    bool written = IsDiskFile(file, outcome);
    if (written && Converts(mode)) {
        FileStream out{file, &outcome};
        written = ConvertBuffer(conversion, mode, text, length, ByteWriter{WriteToFile, &out}) == 0 ||
                  outcome.Fail(SLATELOAD_ERROR_CONVERSION);
    } else if (written) {
        written = WriteAll(file, text, length, outcome);
    }
    written = written && (FlushFileBuffers(file) || outcome.FailWithSystemError());
    written = Close(file, outcome) && written;
    if (!written) DeleteNamed(temp);
    return written;
}

template <typename Char>
HANDLE OpenIfDevice(const Char* path, DWORD access) {
    const HANDLE file =
        OpenNamed(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

template bool ConvertNamed(ConversionState&, int32_t, const char*, const char*, Outcome&);
template bool ConvertNamed(ConversionState&, int32_t, const wchar_t*, const wchar_t*, Outcome&);
template HGLOBAL ReadIntoBlock(const char*, Outcome&);
template HGLOBAL ReadIntoBlock(const wchar_t*, Outcome&);
template bool WriteTemporaryFile(ConversionState&, const char*, int32_t, const unsigned char*, SIZE_T, Outcome&);
template bool WriteTemporaryFile(ConversionState&, const wchar_t*, int32_t, const unsigned char*, SIZE_T, Outcome&);
template HANDLE OpenIfDevice(const char*, DWORD);
template HANDLE OpenIfDevice(const wchar_t*, DWORD);
