// The Windows commands: load and save move text between a file and the
// clipboard through slateload.dll's wide exports, so FILE may be any name the
// command line can carry.
//
//   slateload load [--to-jis|--to-sjis] [--delete] FILE
//   slateload save [--to-jis|--to-sjis] [--delete] FILE
#include <windows.h>

#include <cstring>
#include <string>

#include "clipboard.h"
#include "platform.h"
#include "conversion.h"
#include "exit_status.h"
#include "mode_flags.h"
#include "options.h"
#include "slateload.h"
#include "windows_names.h"

bool ChooseKernelFromEnvironment();  // kernel_choice.cpp

namespace {

// What the last error after a failed transfer means, in words: the DLL's own
// codes here, the system's from its message table.
std::string DescribeFailure(DWORD code) {
    switch (code) {
    case SLATELOAD_ERROR_EMPTY_FILE: return "the file gives no text";
    case SLATELOAD_ERROR_NO_TEXT: return "the clipboard holds no text";
    case SLATELOAD_ERROR_FILE_TOO_LARGE: return "the text is too large";
    case SLATELOAD_ERROR_NOT_A_DISK_FILE: return "not a disk file";
    case SLATELOAD_ERROR_CONVERSION: return "the conversion failed";
    case SLATELOAD_ERROR_CLIPBOARD_REFUSED: return "the clipboard refused the text";
    case SLATELOAD_ERROR_CLIPBOARD_BUSY: return "another program has the clipboard open";
    default: break;
    }
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length != 0) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), &text[0], size, nullptr, nullptr);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    }
    LocalFree(message);
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return text.empty() ? std::string(number) : text + " (" + number + ")";
}

// ------------------------------------------------------- geta marks

// The engine's record for counting, kept off the stack: it holds a work buffer of some kilobytes.
ConversionState counting;

bool DiscardBytes(void*, const unsigned char*, int32_t) { return true; }

int32_t ReadFromHandle(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    DWORD got = 0;
    if (!ReadFile(*static_cast<HANDLE*>(context), buffer, static_cast<DWORD>(capacity), &got, nullptr)) *failed = true;
    return static_cast<int32_t>(got);
}

// How many geta marks the JIS conversion of the file writes (its characters
// of the user-defined area), counted before a load --to-jis, which may delete
// the file; -1 when it cannot be read.
long long GetaMarksOfFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;  // a device could block the count
    const bool converted = disk && ConvertWith(counting, SLATELOAD_MODE_SJIS_TO_JIS, ByteReader{ReadFromHandle, &file},
                                               ByteWriter{DiscardBytes, nullptr}) == 0;
    CloseHandle(file);
    return converted ? static_cast<long long>(counting.replacedCount) : -1;
}

// What a save --to-jis replaced, counted again from the clipboard's text as
// the DLL takes it (the DLL's own clipboard code): the geta marks written,
// and whether characters became "?" on the way to Shift_JIS. False when the
// clipboard cannot be read now.
bool ReplacementsOfClipboard(long long* getaMarks, bool* questionMarks) {
    Outcome outcome;
    SIZE_T length = 0;
    const HGLOBAL copy = CopyClipboardText(SLATELOAD_MODE_SJIS_TO_JIS, &length, outcome);
    if (copy == nullptr) return false;
    const auto* const text = static_cast<const unsigned char*>(GlobalLock(copy));
    const bool counted = text != nullptr && ConvertBuffer(counting, SLATELOAD_MODE_SJIS_TO_JIS, text, length,
                                                          ByteWriter{DiscardBytes, nullptr}) == 0;
    if (text != nullptr) GlobalUnlock(copy);
    GlobalFree(copy);
    *getaMarks = counted ? static_cast<long long>(counting.replacedCount) : 0;
    *questionMarks = outcome.note == SLATELOAD_ERROR_CHARACTERS_REPLACED;
    return counted;
}

void WarnOfGetaMarks(const char* path, long long count) {
    Complain("slateload: warning: '%s': %lld character%s without a JIS code written as the geta mark \xE3\x80\x93",
             path, count, count == 1 ? "" : "s");
}

// The warnings after a 1: characters replaced by a --to-jis transfer, and a
// file the delete flag could not delete. `fileGetaMarks` is the count made
// before a load (-1 for none).
void WarnAfterSuccess(bool load, int32_t mode, DWORD code, const char* path, long long fileGetaMarks) {
    // Not deleted outweighs characters replaced in the last error: a --to-jis transfer counts in either case.
    const bool mayHaveReplaced = mode == SLATELOAD_MODE_SJIS_TO_JIS &&
                                 (code == SLATELOAD_ERROR_CHARACTERS_REPLACED || code == SLATELOAD_ERROR_NOT_DELETED);
    if (mayHaveReplaced) {
        long long getaMarks = load ? fileGetaMarks : 0;
        bool questionMarks = false;
        const bool counted = load ? fileGetaMarks >= 0 : ReplacementsOfClipboard(&getaMarks, &questionMarks);
        if (getaMarks > 0) WarnOfGetaMarks(path, getaMarks);
        if (questionMarks)
            Complain("slateload: warning: '%s': characters without a Shift_JIS form written as '?'", path);
        // The file or the clipboard changed since: the DLL's word alone.
        if (code == SLATELOAD_ERROR_CHARACTERS_REPLACED && (!counted || (getaMarks == 0 && !questionMarks)))
            Complain("slateload: warning: '%s': characters without a JIS code were replaced", path);
    }
    if (code == SLATELOAD_ERROR_NOT_DELETED)
        Complain(
            "slateload: warning: '%s' could not be deleted (read-only, or open in another program) and is still "
            "there",
            path);
}

// ------------------------------------------------------------ failures

bool IsReadOnlyOrFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// One line for a failed transfer, naming the file at fault: FILE, or the
// temporary file FILE.tmp beside it, which every save and a converting load
// go through and which the DLL may have failed to remove or replace.
void ComplainOfFailure(bool load, int32_t mode, DWORD code, const char* path, const std::wstring& widePath) {
    const std::string reason = DescribeFailure(code);
    const std::string action = load ? std::string("cannot load '") + path + "' onto the clipboard"
                                    : std::string("cannot save the clipboard's text to '") + path + "'";
    const bool throughTemp = !load || mode != NO_CONVERSION;
    const DWORD tempAttributes =
        throughTemp ? GetFileAttributesW((widePath + L".tmp").c_str()) : INVALID_FILE_ATTRIBUTES;
    if (throughTemp && code == ERROR_ACCESS_DENIED && IsReadOnlyOrFolder(tempAttributes)) {
        Complain("slateload: %s: %s: '%s.tmp', which it goes through, is %s that cannot be replaced", action.c_str(),
                 reason.c_str(), path,
                 (tempAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a folder" : "a read-only file");
    } else if (throughTemp && code == ERROR_FILE_EXISTS) {
        Complain(
            "slateload: %s: %s: '%s.tmp', which it goes through, is in the way (a link whose file could not be "
            "confirmed as that name, or another call's file) and was left alone",
            action.c_str(), reason.c_str(), path);
    } else if (const DWORD fileAttributes = GetFileAttributesW(widePath.c_str());
               !load && code == ERROR_ACCESS_DENIED && tempAttributes != INVALID_FILE_ATTRIBUTES &&
               fileAttributes != INVALID_FILE_ATTRIBUTES && (fileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        Complain("slateload: %s: %s: it is read-only; the text is in '%s.tmp'", action.c_str(), reason.c_str(), path);
    } else if (load && mode != NO_CONVERSION && code == ERROR_ACCESS_DENIED) {
        // A converting load writes its conversion beside the file first, so a
        // file that reads well in a folder we may not write fails there.
        Complain("slateload: %s: %s, converting it through '%s.tmp' beside it", action.c_str(), reason.c_str(), path);
    } else {
        Complain("slateload: %s: %s", action.c_str(), reason.c_str());
    }
}

// The options come parsed by the program's option table (options.cpp).
int Transfer(const Command& parsed, const CommandLine& line) {
    const char* const command = parsed.name;
    if (line.operands.empty()) return UsageError(&parsed, (std::string(command) + " needs a FILE").c_str());
    if (line.operands.size() > 1) return UsageError(&parsed, (std::string(command) + " takes one FILE").c_str());
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    const int32_t mode = line.convert.mode;
    const int32_t deleteFlag = line.deleteFile ? 1 : 0;
    const char* const path = line.operands[0];

    const std::wstring widePath = WidePath(path);
    const bool load = std::strcmp(command, "load") == 0;
    const long long fileGetaMarks = load && mode == SLATELOAD_MODE_SJIS_TO_JIS ? GetaMarksOfFile(widePath) : -1;
    SetLastError(0);  // after a 1 only a code the call set means something
    const int32_t result = (load ? SlateLoadW : SlateSaveW)(widePath.c_str(), mode, deleteFlag);
    const DWORD code = GetLastError();
    if (result == 1) {
        WarnAfterSuccess(load, mode, code, path, fileGetaMarks);
        return EXIT_OK;
    }
    ComplainOfFailure(load, mode, code, path, widePath);
    return EXIT_FAILED;
}

}  // namespace

bool RunPlatformCommand(const Command& command, const CommandLine& line, int* status) {
    if ((command.bit & (LOAD | SAVE)) == 0) return false;
    *status = Transfer(command, line);
    return true;
}
