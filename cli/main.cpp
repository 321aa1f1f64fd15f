// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis SOURCE TARGET
//
// converts a file ("-" for standard input or output) with the same engine the
// DLL uses.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../convert/conversion.h"
#include "commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef SLATELOAD_VERSION
#define SLATELOAD_VERSION "0.0.0"
#endif

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void PrintUsage(FILE* stream) {
    std::fputs("usage: slateload convert --to-jis|--to-sjis SOURCE TARGET\n", stream);
    PrintPlatformUsage(stream);
    std::fputs("       slateload --help | --version\n", stream);
}

void PrintHelp() {
    std::puts("slateload " SLATELOAD_VERSION " - Japanese text between Shift_JIS and 7-bit JIS (ISO-2022-JP)\n");
    PrintUsage(stdout);
    std::puts(
        "\n"
        "commands:\n"
        "  convert --to-jis SOURCE TARGET   Shift_JIS to JIS; half-width katakana become full-width\n"
        "  convert --to-sjis SOURCE TARGET  JIS to Shift_JIS\n");
    PrintPlatformHelp(stdout);
    std::puts(
        "Every line end comes out as CR LF; a line of 1024 bytes or more is cut into\n"
        "several lines without splitting a character. \"-\" as SOURCE reads standard\n"
        "input, as TARGET writes standard output.\n"
        "\n"
        "exit status: 0 done, 1 a file could not be opened, read or written, 2 bad command line");
}

int UsageError(const char* message) {
    std::fprintf(stderr, "slateload: %s\n", message);
    PrintUsage(stderr);
    return EXIT_USAGE;
}

int FileError(const char* verb, const char* path, int error) {
    std::fprintf(stderr, "slateload: cannot %s '%s': %s\n", verb, path, std::strerror(error));
    return EXIT_FAILED;
}

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

int Convert(int argc, char** argv) {
    if (argc != 5) return UsageError("convert takes a direction, a source and a target");
    int32_t mode;
    if (std::strcmp(argv[2], "--to-jis") == 0) mode = MODE_SJIS_TO_JIS;
    else if (std::strcmp(argv[2], "--to-sjis") == 0) mode = MODE_JIS_TO_SJIS;
    else return UsageError("convert wants --to-jis or --to-sjis first");
    const char* const sourcePath = argv[3];
    const char* const targetPath = argv[4];

    FILE* source = stdin;
    if (!IsDash(sourcePath)) {
        source = std::fopen(sourcePath, "rb");
        if (source == nullptr) return FileError("open", sourcePath, errno);
    }
    FILE* target = stdout;
    if (!IsDash(targetPath)) {
        target = std::fopen(targetPath, "wb");
        if (target == nullptr) {
            const int error = errno;
            if (source != stdin) std::fclose(source);
            return FileError("open", targetPath, error);
        }
    }
#ifdef _WIN32
    if (source == stdin) _setmode(_fileno(stdin), _O_BINARY);
    if (target == stdout) _setmode(_fileno(stdout), _O_BINARY);
#endif

    // The engine reads and writes whole blocks from its own buffers: stdio's
    // buffers would only add a copy, and split each block in two writes.
    std::setvbuf(source, nullptr, _IONBF, 0);
    std::setvbuf(target, nullptr, _IONBF, 0);

    errno = 0;
    const int32_t result = ConvertStream(mode, source, target);
    const int error = errno;
    const bool readFailed = std::ferror(source) != 0;
    if (source != stdin) std::fclose(source);
    if (result != 0) {
        if (target != stdout) std::fclose(target);
        return readFailed ? FileError("read", sourcePath, error) : FileError("write", targetPath, error);
    }
    if (target != stdout && std::fclose(target) != 0) return FileError("write", targetPath, errno);
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return UsageError("no command given");
    const char* const command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        PrintHelp();
        return EXIT_OK;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::puts("slateload " SLATELOAD_VERSION);
        return EXIT_OK;
    }
    if (std::strcmp(command, "convert") == 0) return Convert(argc, argv);
    int status;
    if (RunPlatformCommand(argc, argv, &status)) return status;
    std::fprintf(stderr, "slateload: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return EXIT_USAGE;
}
