// The Windows commands: load and save move text between a file and the
// clipboard through slateload.dll's wide exports, so FILE may be any name the
// command line can carry, and tell what the DLL's conversion replaced
// (SlateLastReplacements).
//
//   slateload load [--to-jis|--to-sjis] [--delete] FILE
//   slateload save [--to-jis|--to-sjis] [--delete] FILE
#include <windows.h>

#include <cstring>
#include <string>

#include "exit_status.h"
#include "kernel_choice.h"
#include "mode_flags.h"
#include "options.h"
#include "program.h"
#include "slateload.h"
#include "windows_names.h"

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

// ------------------------------------------------------- replacements

void WarnOfGetaMarks(const char* path, int32_t count) {
    Complain(
        "slateload: warning: '%s': %ld character%s written as the geta mark \xE3\x80\x93 (no JIS code, or a byte "
        "that is no text)",
        path, static_cast<long>(count), count == 1 ? "" : "s");
}

// The warnings after a 1: characters replaced by a --to-jis or --to-sjis
// transfer, as the DLL counted them in its own conversion, and a file the
// delete flag could not delete.
void WarnAfterSuccess(int32_t mode, DWORD code, const char* path) {
    // Not deleted outweighs characters replaced in the last error: a converting transfer counts in either case.
    const bool mayHaveReplaced =
        mode != NO_CONVERSION && (code == SLATELOAD_ERROR_CHARACTERS_REPLACED || code == SLATELOAD_ERROR_NOT_DELETED);
    if (mayHaveReplaced) {
        int32_t getaMarks = 0;
        int32_t questionMarks = 0;
        const bool counted = SlateLastReplacements(&getaMarks, &questionMarks) == 1;
        if (getaMarks > 0) WarnOfGetaMarks(path, getaMarks);
        if (questionMarks != 0)
            Complain("slateload: warning: '%s': characters without a Shift_JIS form written as '?'", path);
        // Without the DLL's count: its word alone.
        if (code == SLATELOAD_ERROR_CHARACTERS_REPLACED && !counted)
            Complain("slateload: warning: '%s': characters were written as the geta mark", path);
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
    SetLastError(0);  // after a 1 only a code the call set means something
    const int32_t result = (load ? SlateLoadW : SlateSaveW)(widePath.c_str(), mode, deleteFlag);
    const DWORD code = GetLastError();
    if (result == 1) {
        WarnAfterSuccess(mode, code, path);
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
