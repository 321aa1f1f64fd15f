// SlateLoad and SlateSave, and their wide-path forms: text between a file and
// the clipboard in one call.
//
// SlateLoad in modes 1 and 2 converts the file into path + ".tmp" and loads
// that, deleting it afterwards. SlateSave writes the clipboard's text, or in
// modes 1 and 2 its conversion straight from memory, into path + ".tmp" and
// then replaces path with it in one step, so a save that fails leaves the
// file it was to replace as it was.
//
// Shift_JIS is code page 932 whatever the system's ANSI code page is: text a
// mode 2 load puts also goes on the clipboard as Unicode decoded with 932,
// tagged Japanese, and a mode 1 save of text whose owner placed Unicode
// encodes that Unicode with 932 rather than taking the system's CF_TEXT.
//
// Calls are serialised on one lock, since the engine's record is one per
// process. After a result of 0 the thread's last error names the first step
// that failed; the clean-up after it never overwrites that. Every handle and
// block is released and the clipboard closed on every path, except the
// blocks the clipboard takes.
#include <cstring>

#include "conversion.h"
#include "platform.h"
#include "slateload.h"

namespace {

// One call's copy of the path: at most NAME_CAPACITY - 1 units, or 4 fewer
// for modes 1 and 2, whose temporary name must fit the same buffer. Mode 0's
// save goes through the temporary name too, so the buffer has room for it.
constexpr int NAME_CAPACITY = 512;
constexpr int TEMP_SUFFIX_LENGTH = 4;  // ".tmp"
// Every block is this much larger than its text, so NUL bytes always follow the text.
constexpr DWORD BLOCK_SLACK = 64;
constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
constexpr LCID JAPANESE_LOCALE = 0x0411;
// The most one ReadFile or WriteFile call is asked to move.
constexpr DWORD IO_PIECE = 1u << 30;

bool Converts(int32_t mode) { return mode == SLATELOAD_MODE_SJIS_TO_JIS || mode == SLATELOAD_MODE_JIS_TO_SJIS; }

// The whole call runs under this lock; SRWLOCK_INIT needs no set-up or tear-down.
SRWLOCK callLock = SRWLOCK_INIT;

// The engine's record, used under the call lock only.
ConversionState conversion;

class CallLock {
public:
    CallLock() { AcquireSRWLockExclusive(&callLock); }
    ~CallLock() { ReleaseSRWLockExclusive(&callLock); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
};

// The first failure of a call and its last-error code.
struct Outcome {
    DWORD error = ERROR_SUCCESS;

    bool Fail(DWORD code) {
        if (error == ERROR_SUCCESS) error = code != ERROR_SUCCESS ? code : SLATELOAD_ERROR_CONVERSION;
        return false;
    }
    // A system call failed: its own code, read before anything else can change it.
    bool FailWithSystemError() { return Fail(GetLastError()); }
};

// ------------------------------------------------------------ names

// The system's file calls for each kind of name.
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

// The path and, behind it in a buffer of its own, the temporary name.
template <typename Char>
struct Names {
    const Char* path;
    Char temp[NAME_CAPACITY + TEMP_SUFFIX_LENGTH];
};

// Checks path and makes the temporary name. A null or empty path, or one
// longer than the name buffer allows for the mode, is refused; the path is
// read no further than the buffer could hold.
template <typename Char>
bool MakeNames(Names<Char>& names, const Char* path, int32_t mode, Outcome& outcome) {
    names.path = path;
    if (path == nullptr || path[0] == 0) return outcome.Fail(ERROR_INVALID_PARAMETER);
    const int limit = NAME_CAPACITY - 1 - (Converts(mode) ? TEMP_SUFFIX_LENGTH : 0);
    int length = 0;
    while (length < limit && path[length] != 0) {
        names.temp[length] = path[length];
        ++length;
    }
    if (path[length] != 0) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    const char suffix[] = ".tmp";
    for (int i = 0; i <= TEMP_SUFFIX_LENGTH; ++i) names.temp[length + i] = static_cast<Char>(suffix[i]);
    return true;
}

// ------------------------------------------------------------ files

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

// Writes exactly `count` bytes: a write that takes fewer (a full disk) is a failure.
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

bool Close(HANDLE file, Outcome& outcome) { return CloseHandle(file) ? true : outcome.FailWithSystemError(); }

// Converts the file at `source` into the file at `target` (created or truncated).
template <typename Char>
bool ConvertNamed(int32_t mode, const Char* source, const Char* target, Outcome& outcome) {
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

// Reads the whole named file into a new zero-filled movable block
// BLOCK_SLACK bytes larger than the file. nullptr if the file cannot be opened
// or read, is empty or too large, or no block can be had.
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

// ------------------------------------------------------------ clipboard

// The Shift_JIS text of a zero-filled block as UTF-16 in a block of its own,
// NUL behind it. nullptr when it cannot be made; the system then makes the
// Unicode form from CF_TEXT and CF_LOCALE instead.
HGLOBAL DecodeShiftJis(HGLOBAL textBlock) {
    const SIZE_T blockSize = GlobalSize(textBlock);
    const auto* const text = static_cast<const char*>(GlobalLock(textBlock));
    if (text == nullptr) return nullptr;
    const void* const end = std::memchr(text, '\0', blockSize);
    const SIZE_T length = end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - text) : blockSize;
    HGLOBAL wide = nullptr;
    const int units = length > 0 && length < 0x3FFFFFFF
                          ? MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, text, static_cast<int>(length), nullptr, 0)
                          : 0;
    if (units > 0) wide = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T{static_cast<DWORD>(units)} + 1) * 2);
    if (wide != nullptr) {
        auto* const target = static_cast<WCHAR*>(GlobalLock(wide));
        const bool decoded = target != nullptr && MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, text,
                                                                      static_cast<int>(length), target, units) == units;
        if (target != nullptr) GlobalUnlock(wide);
        if (!decoded) wide = GlobalFree(wide);
    }
    GlobalUnlock(textBlock);
    return wide;
}

// True when the clipboard took the block, which is then the clipboard's.
bool Hand(UINT format, HGLOBAL block) { return block != nullptr && SetClipboardData(format, block) != nullptr; }

// Hands the text block to the clipboard as CF_TEXT. Shift_JIS text also goes
// as CF_UNICODETEXT and is tagged Japanese, so that Unicode programs read it
// right on any system code page. True once the clipboard took the CF_TEXT.
bool PutOnClipboard(HGLOBAL block, bool shiftJis, Outcome& outcome) {
    HGLOBAL wide = shiftJis ? DecodeShiftJis(block) : nullptr;
    HGLOBAL locale = nullptr;
    if (shiftJis && (locale = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(LCID))) != nullptr) {
        if (auto* const id = static_cast<LCID*>(GlobalLock(locale))) {
            *id = JAPANESE_LOCALE;
            GlobalUnlock(locale);
        } else {
            locale = GlobalFree(locale);  // an untagged locale would say nothing
        }
    }
    const bool opened = OpenClipboard(nullptr) != 0;
    bool taken = false;
    if (!opened) {
        outcome.FailWithSystemError();
    } else if (!EmptyClipboard()) {
        outcome.FailWithSystemError();
    } else if (SetClipboardData(CF_TEXT, block) == nullptr) {
        outcome.Fail(GetLastError() != ERROR_SUCCESS ? GetLastError() : SLATELOAD_ERROR_CLIPBOARD_REFUSED);
    } else {
        taken = true;
        // The Unicode form and the locale only help readers: the text is there without them.
        if (Hand(CF_UNICODETEXT, wide)) wide = nullptr;
        if (Hand(CF_LOCALE, locale)) locale = nullptr;
    }
    if (opened) CloseClipboard();
    if (wide != nullptr) GlobalFree(wide);
    if (locale != nullptr) GlobalFree(locale);
    if (!taken) GlobalFree(block);
    return taken;
}

// Whether the program that placed the text placed Unicode: the system lists
// the formats it was given before the ones it makes from them.
bool UnicodeIsTheOwnersText() {
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (format == CF_UNICODETEXT) return true;
        if (format == CF_TEXT || format == CF_OEMTEXT) return false;
    }
    return false;
}

// The clipboard's text as Shift_JIS bytes: its UTF-16 characters before the
// first U+0000, never past the block, encoded with code page 932.
HGLOBAL EncodeUnicodeText(HANDLE data, SIZE_T* length, Outcome& outcome) {
    const SIZE_T capacity = GlobalSize(data) / sizeof(WCHAR);
    const auto* const source = static_cast<const WCHAR*>(GlobalLock(data));
    if (source == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    SIZE_T units = 0;
    while (units < capacity && source[units] != 0) ++units;
    HGLOBAL copy = nullptr;
    int bytes = 0;
    if (units > 0x3FFFFFFF) {
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else if (units > 0 && (bytes = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units),
                                                         nullptr, 0, nullptr, nullptr)) <= 0) {
        outcome.FailWithSystemError();
    } else if ((copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{static_cast<DWORD>(bytes)} + BLOCK_SLACK)) ==
               nullptr) {
        outcome.FailWithSystemError();
    } else if (auto* const target = static_cast<char*>(GlobalLock(copy))) {
        const bool encoded = units == 0 || WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units),
                                                               target, bytes, nullptr, nullptr) == bytes;
        if (!encoded) outcome.FailWithSystemError();
        GlobalUnlock(copy);
        if (encoded) *length = static_cast<SIZE_T>(bytes);
        else copy = GlobalFree(copy);
    } else {
        outcome.FailWithSystemError();
        copy = GlobalFree(copy);
    }
    GlobalUnlock(data);
    return copy;
}

// The clipboard's CF_TEXT bytes before their first NUL, never past the block.
HGLOBAL CopyText(HANDLE data, SIZE_T* length, Outcome& outcome) {
    const SIZE_T size = GlobalSize(data);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + BLOCK_SLACK);
    if (copy == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    const auto* const source = static_cast<const char*>(GlobalLock(data));
    char* const target = source != nullptr ? static_cast<char*>(GlobalLock(copy)) : nullptr;
    if (target != nullptr) {
        const void* const end = std::memchr(source, '\0', size);
        *length = end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - source) : size;
        std::memcpy(target, source, *length);
        GlobalUnlock(copy);
    } else {
        outcome.FailWithSystemError();
        copy = GlobalFree(copy);
    }
    if (source != nullptr) GlobalUnlock(data);
    return copy;
}

// A copy of the clipboard's text in a new block BLOCK_SLACK bytes larger than
// the text, NUL behind it: for mode 1, the owner's Unicode text in code page
// 932 when the owner placed Unicode, else the bytes of CF_TEXT. nullptr if
// the clipboard cannot be opened, holds no text or no copy can be made; the
// clipboard is closed again either way.
HGLOBAL CopyClipboardText(int32_t mode, SIZE_T* length, Outcome& outcome) {
    if (!OpenClipboard(nullptr)) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    HGLOBAL copy = nullptr;
    HANDLE data = nullptr;
    if (mode == SLATELOAD_MODE_SJIS_TO_JIS && UnicodeIsTheOwnersText() &&
        (data = GetClipboardData(CF_UNICODETEXT)) != nullptr) {
        copy = EncodeUnicodeText(data, length, outcome);
    } else if ((data = GetClipboardData(CF_TEXT)) != nullptr) {
        copy = CopyText(data, length, outcome);
    } else {
        outcome.Fail(SLATELOAD_ERROR_NO_TEXT);
    }
    CloseClipboard();
    return copy;
}

// Writes the text, converted for modes 1 and 2, into the temporary file and
// makes it last. The temporary file is removed again unless it holds the
// whole text.
template <typename Char>
bool WriteTemporaryFile(const Char* temp, int32_t mode, const unsigned char* text, SIZE_T length, Outcome& outcome) {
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

// The path opened when it names a device or a pipe, else INVALID_HANDLE_VALUE
// (a disk file, nothing, or something that cannot be opened, which the
// replace then finds out). The handle is the one to write to: a pipe's
// server may wait with a single instance, which a second open would not get.
template <typename Char>
HANDLE OpenIfDevice(const Char* path, DWORD access) {
    const HANDLE file =
        OpenNamed(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

template <typename Char>
int32_t Load(const Char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    Names<Char> names;
    const bool named = MakeNames(names, path, mode, outcome);
    const bool converts = named && Converts(mode);
    if (converts) DeleteNamed(names.temp);
    int32_t result = 0;
    // The file to load: the converted one, or path itself.
    if (named && (!converts || ConvertNamed(mode, path, names.temp, outcome))) {
        const HGLOBAL block = ReadIntoBlock(converts ? names.temp : path, outcome);
        if (block != nullptr && PutOnClipboard(block, mode == SLATELOAD_MODE_JIS_TO_SJIS, outcome)) result = 1;
    }
    if (path != nullptr && path[0] != 0 && deleteFlag != 0) DeleteNamed(path);
    if (converts) DeleteNamed(names.temp);
    if (result == 0) SetLastError(outcome.error);
    return result;
}

template <typename Char>
int32_t Save(const Char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    Names<Char> names;
    int32_t result = 0;
    SIZE_T length = 0;
    const HGLOBAL copy = MakeNames(names, path, mode, outcome) ? CopyClipboardText(mode, &length, outcome) : nullptr;
    if (copy != nullptr) {
        const auto* const text = static_cast<const unsigned char*>(GlobalLock(copy));
        if (text == nullptr) {
            outcome.FailWithSystemError();
        } else if (const HANDLE device = OpenIfDevice(path, Converts(mode) ? 0 : GENERIC_WRITE);
                   device != INVALID_HANDLE_VALUE) {
            // A device cannot be replaced; mode 0 writes the text to it as it is, in one go.
            if (Converts(mode)) outcome.Fail(SLATELOAD_ERROR_NOT_A_DISK_FILE);
            else if (WriteAll(device, text, length, outcome)) result = 1;
            if (!Close(device, outcome)) result = 0;
        } else if (WriteTemporaryFile(names.temp, mode, text, length, outcome)) {
            // A replace that fails leaves path as it was and the whole text in the temporary file.
            if (ReplaceNamed(names.temp, path)) result = 1;
            else outcome.FailWithSystemError();
        }
        if (text != nullptr) GlobalUnlock(copy);
        GlobalFree(copy);
    }
    if (path != nullptr && path[0] != 0 && deleteFlag != 0) DeleteNamed(path);
    if (result == 0) SetLastError(outcome.error);
    return result;
}

}  // namespace

extern "C" int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag) {
    return Load(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag) {
    return Save(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateLoadW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    return Load(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSaveW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    return Save(path, mode, deleteFlag);
}
