// The Windows commands: load and save move text between a file and the
// clipboard through slateload.dll's two exports.
//
//   slateload load [--to-jis|--to-sjis] [--delete] FILE
//   slateload save [--to-jis|--to-sjis] [--delete] FILE
#include <cstring>

#include "commands.h"
#include "slateload.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The transfer modes of the exports.
constexpr int32_t NO_CONVERSION = 0;
constexpr int32_t SJIS_TO_JIS = 1;
constexpr int32_t JIS_TO_SJIS = 2;

int UsageError(const char* command, const char* message) {
    std::fprintf(stderr, "slateload: %s %s\n", command, message);
    std::fputs("usage: slateload load|save [--to-jis|--to-sjis] [--delete] FILE\n", stderr);
    return EXIT_USAGE;
}

int Transfer(int argc, char** argv) {
    const char* const command = argv[1];
    int32_t mode = NO_CONVERSION;
    int32_t deleteFlag = 0;
    const char* path = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* const argument = argv[i];
        const bool toJis = std::strcmp(argument, "--to-jis") == 0;
        if (toJis || std::strcmp(argument, "--to-sjis") == 0) {
            if (mode != NO_CONVERSION) return UsageError(command, "takes one direction at most");
            mode = toJis ? SJIS_TO_JIS : JIS_TO_SJIS;
        } else if (std::strcmp(argument, "--delete") == 0) {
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

    if (std::strcmp(command, "load") == 0) {
        if (SlateLoad(path, mode, deleteFlag) == 1) return EXIT_OK;
        std::fprintf(stderr, "slateload: cannot load '%s' onto the clipboard\n", path);
    } else {
        if (SlateSave(path, mode, deleteFlag) == 1) return EXIT_OK;
        std::fprintf(stderr, "slateload: cannot save the clipboard's text to '%s'\n", path);
    }
    return EXIT_FAILED;
}

}  // namespace

void PrintPlatformUsage(FILE* stream) {
    std::fputs("       slateload load [--to-jis|--to-sjis] [--delete] FILE\n"
               "       slateload save [--to-jis|--to-sjis] [--delete] FILE\n",
               stream);
}

void PrintPlatformHelp(FILE* stream) {
    std::fputs("  load [--to-jis|--to-sjis] [--delete] FILE\n"
               "                 put FILE's text on the clipboard, converted first if asked\n"
               "  save [--to-jis|--to-sjis] [--delete] FILE\n"
               "                 write the clipboard's text to FILE, then convert FILE if asked\n"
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
