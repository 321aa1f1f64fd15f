// The Windows commands: load and save move text between a file and the
// clipboard through slateload.dll's wide exports, so FILE may be any name the
// command line can carry.
//
//   slateload load [--to-jis|--to-sjis] [--delete] FILE
//   slateload save [--to-jis|--to-sjis] [--delete] FILE
#include <windows.h>

#include <cstring>
#include <string>

#include "commands.h"
#include "file_conversion.h"
#include "mode_flags.h"
#include "slateload.h"
#include "windows_names.h"

namespace {

int UsageError(const char* command, const char* message) {
    std::fprintf(stderr, "slateload: %s %s\n", command, message);
    std::fputs("usage: slateload load|save [--to-jis|--to-sjis] [--delete] FILE\n", stderr);
    return EXIT_USAGE;
}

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

int Transfer(int argc, char** argv) {
    const char* const command = argv[1];
    int32_t mode = NO_CONVERSION;
    int32_t deleteFlag = 0;
    const char* path = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* const argument = argv[i];
        const ModeFlag flag = ParseModeFlag(argument, &mode);
        if (flag == ModeFlag::SECOND_DIRECTION) return UsageError(command, "takes one direction at most");
        if (flag == ModeFlag::TAKEN) continue;
        if (std::strcmp(argument, "--delete") == 0) {
            deleteFlag = 1;
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return UsageError(command, "has no such option");
        } else if (path != nullptr) {
            return UsageError(command, "takes one FILE");
        } else {
            path = argument;
        }
    }
    if (path == nullptr) return UsageError(command, "needs a FILE");

    const std::wstring widePath = WidePath(path);
    const bool load = std::strcmp(command, "load") == 0;
    SetLastError(0);  // after a 1 only a code the call set means something
    if ((load ? SlateLoadW : SlateSaveW)(widePath.c_str(), mode, deleteFlag) == 1) {
        if (!load && GetLastError() == SLATELOAD_ERROR_CHARACTERS_REPLACED)
            Complain(
                "slateload: warning: '%s': characters without a JIS code were written as the geta mark \xE3\x80\x93",
                path);
        return EXIT_OK;
    }
    const DWORD code = GetLastError();
    const std::string reason = DescribeFailure(code);
    if (!load) {
        Complain("slateload: cannot save the clipboard's text to '%s': %s", path, reason.c_str());
    } else if (mode != NO_CONVERSION && code == ERROR_ACCESS_DENIED) {
        // A converting load writes its conversion beside the file first, so a
        // file that reads well in a folder we may not write fails there.
        Complain("slateload: cannot load '%s' onto the clipboard: %s, converting it through '%s.tmp' beside it", path,
                 reason.c_str(), path);
    } else {
        Complain("slateload: cannot load '%s' onto the clipboard: %s", path, reason.c_str());
    }
    return EXIT_FAILED;
}

}  // namespace

void PrintPlatformUsage(FILE* stream) {
    std::fputs(
        "       slateload load [--to-jis|--to-sjis] [--delete] FILE\n"
        "       slateload save [--to-jis|--to-sjis] [--delete] FILE\n",
        stream);
}

void PrintPlatformHelp(FILE* stream) {
    std::fputs(
        "  load [--to-jis|--to-sjis] [--delete] FILE\n"
        "                 put FILE's text on the clipboard, converted first if asked\n"
        "  save [--to-jis|--to-sjis] [--delete] FILE\n"
        "                 write the clipboard's text to FILE, converted first if asked\n"
        "  --delete       delete FILE at the end, whatever the outcome\n"
        "  load and save exit with 1 when the clipboard or the file could not be used.\n"
        "\n",
        stream);
}

bool RunPlatformCommand(int argc, char** argv, int* status) {
    if (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "save") != 0) return false;
    *status = Transfer(argc, argv);
    return true;
}
