// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis [--threads N] SOURCE TARGET
//   slateload convert --to-jis|--to-sjis [--threads N] --in-place FILE...
//
// converts files ("-" for standard input or output) with the same engine the
// DLL uses, in blocks on several threads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../include/slateload.h"
#include "block_conversion.h"
#include "commands.h"
#include "file_conversion.h"
#include "mode_flags.h"

#define SLATELOAD_TEXT(x) #x
#define SLATELOAD_NUMBER(x) SLATELOAD_TEXT(x)
#define SLATELOAD_VERSION_TEXT                \
    SLATELOAD_NUMBER(SLATELOAD_VERSION_MAJOR) \
    "." SLATELOAD_NUMBER(SLATELOAD_VERSION_MINOR) "." SLATELOAD_NUMBER(SLATELOAD_VERSION_PATCH)

namespace {

void PrintUsage(FILE* stream) {
    std::fputs(
        "usage: slateload convert --to-jis|--to-sjis [--threads N] SOURCE TARGET\n"
        "       slateload convert --to-jis|--to-sjis [--threads N] --in-place FILE...\n",
        stream);
    PrintPlatformUsage(stream);
    std::fputs("       slateload --help | --version\n", stream);
}

void PrintHelp() {
    std::puts("slateload " SLATELOAD_VERSION_TEXT " - Japanese text between Shift_JIS and 7-bit JIS (ISO-2022-JP)\n");
    PrintUsage(stdout);
    std::puts(
        "\n"
        "commands:\n"
        "  convert --to-jis SOURCE TARGET   Shift_JIS to JIS; half-width katakana become full-width\n"
        "  convert --to-sjis SOURCE TARGET  JIS to Shift_JIS\n"
        "  convert --to-jis|--to-sjis --in-place FILE...\n"
        "                 convert each FILE into a new file beside it, which then takes FILE's\n"
        "                 name and permissions; on failure FILE stays as it was\n"
        "  -T N, --threads N\n"
        "                 convert on N threads, at most 8; 0, the default, takes as many as\n"
        "                 help: one per processor up to 4, fewer for a small file. 1 converts\n"
        "                 as one stream. Each thread holds about 6 MiB of blocks, whatever the\n"
        "                 size of the input; the bytes are the same for every N\n");
    PrintPlatformHelp(stdout);
    std::puts(
        "Every line end comes out as CR LF; a line of 1024 bytes or more is cut into\n"
        "several lines without splitting a character. \"-\" as SOURCE reads standard\n"
        "input, as TARGET writes standard output. A TARGET that is SOURCE itself (the\n"
        "same name, a link to it) is refused: use --in-place.\n"
        "\n"
        "exit status: 0 done, 1 a file could not be opened, read or written, or the\n"
        "TARGET is the SOURCE, 2 bad command line");
}

int UsageError(const char* message) {
    Complain("slateload: %s", message);
    PrintUsage(stderr);
    return EXIT_USAGE;
}

int ThreadsError() { return UsageError("--threads wants a number of threads, 0 for as many as help"); }

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

// A thread count: digits only, 0 to 4096 (more would only be capped).
bool ParseThreads(const char* text, int* threads) {
    if (*text == '\0' || std::strlen(text) > 4) return false;
    for (const char* at = text; *at != '\0'; ++at)
        if (*at < '0' || *at > '9') return false;
    *threads = std::atoi(text);
    if (*threads > MOST_THREADS) *threads = MOST_THREADS;
    return true;
}

int Convert(int argc, char** argv) {
    ConvertOptions options{NO_CONVERSION, 0};
    bool inPlace = false;
    // The paths are gathered at the front of argv, in their order.
    char** const paths = argv + 2;
    int pathCount = 0;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        char* const argument = argv[i];
        const bool option = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        if (!option) {
            paths[pathCount++] = argument;
            continue;
        }
        const ModeFlag flag = ParseModeFlag(argument, &options.mode);
        if (flag == ModeFlag::SECOND_DIRECTION) return UsageError("convert takes one direction");
        if (flag == ModeFlag::TAKEN) continue;
        if (std::strcmp(argument, "--in-place") == 0) {
            inPlace = true;
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--threads") == 0 || std::strcmp(argument, "-T") == 0) {
            if (++i == argc || !ParseThreads(argv[i], &options.threads)) return ThreadsError();
        } else if (std::strncmp(argument, "--threads=", 10) == 0 || std::strncmp(argument, "-T", 2) == 0) {
            if (!ParseThreads(argument + (argument[1] == 'T' ? 2 : 10), &options.threads)) return ThreadsError();
        } else {
            return UsageError("convert has no such option");
        }
    }
    if (options.mode == NO_CONVERSION) return UsageError("convert wants --to-jis or --to-sjis");
    if (inPlace) {
        if (pathCount == 0) return UsageError("convert --in-place takes at least one FILE");
        for (int i = 0; i < pathCount; ++i)
            if (IsDash(paths[i])) return UsageError("convert --in-place needs a FILE, not standard input");
        return ConvertFilesInPlace(options, paths, pathCount);
    }
    if (pathCount != 2) return UsageError("convert takes a direction, a source and a target");
    return ConvertFileToFile(options, paths[0], paths[1]);
}

}  // namespace

bool ChooseKernelFromEnvironment();  // kernel_choice.cpp

int RunProgram(int argc, char** argv) {
    TakeStandardStreams();
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    if (argc < 2) return UsageError("no command given");
    const char* const command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        PrintHelp();
        return EXIT_OK;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::puts("slateload " SLATELOAD_VERSION_TEXT);
        return EXIT_OK;
    }
    if (std::strcmp(command, "convert") == 0) return Convert(argc, argv);
    int status;
    if (RunPlatformCommand(argc, argv, &status)) return status;
    Complain("slateload: unknown command '%s'", command);
    PrintUsage(stderr);
    return EXIT_USAGE;
}
