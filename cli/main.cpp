// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis SOURCE TARGET
//   slateload convert --to-jis|--to-sjis --in-place FILE
//
// converts a file ("-" for standard input or output) with the same engine the
// DLL uses.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "../convert/conversion.h"
#include "../include/slateload.h"
#include "commands.h"

#define SLATELOAD_TEXT(x) #x
#define SLATELOAD_NUMBER(x) SLATELOAD_TEXT(x)
#define SLATELOAD_VERSION_TEXT                                                    \
    SLATELOAD_NUMBER(SLATELOAD_VERSION_MAJOR) "." SLATELOAD_NUMBER(SLATELOAD_VERSION_MINOR) "." \
        SLATELOAD_NUMBER(SLATELOAD_VERSION_PATCH)

namespace {

// The one conversion this program runs at a time: too large for the stack.
ConversionState conversion;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void PrintUsage(FILE* stream) {
    std::fputs("usage: slateload convert --to-jis|--to-sjis SOURCE TARGET\n"
               "       slateload convert --to-jis|--to-sjis --in-place FILE\n",
               stream);
    PrintPlatformUsage(stream);
    std::fputs("       slateload --help | --version\n", stream);
}

void PrintHelp() {
    std::puts("slateload " SLATELOAD_VERSION_TEXT
              " - Japanese text between Shift_JIS and 7-bit JIS (ISO-2022-JP)\n");
    PrintUsage(stdout);
    std::puts(
        "\n"
        "commands:\n"
        "  convert --to-jis SOURCE TARGET   Shift_JIS to JIS; half-width katakana become full-width\n"
        "  convert --to-sjis SOURCE TARGET  JIS to Shift_JIS\n"
        "  convert --to-jis|--to-sjis --in-place FILE\n"
        "                 convert FILE into a new file beside it, which then takes FILE's\n"
        "                 name and permissions; on failure FILE stays as it was\n");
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

// One line on standard error, through the platform so that any file name shows.
void Complain(const char* format, ...) {
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    WriteErrorLine(line);
}

int UsageError(const char* message) {
    Complain("slateload: %s", message);
    PrintUsage(stderr);
    return EXIT_USAGE;
}

int FileError(const char* verb, const char* path, int error) {
    Complain("slateload: cannot %s '%s': %s", verb, path, std::strerror(error));
    return EXIT_FAILED;
}

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.keepsBytes && b.keepsBytes && a.volume == b.volume && a.index == b.index;
}

// Runs the engine from source to target and tells which side failed, if one did.
int ConvertBetween(int32_t mode, FILE* source, const char* sourceName, FILE* target, const char* targetName) {
    // The engine reads and writes whole blocks from its own buffers: stdio's
    // buffers would only add a copy, and split each block in two writes.
    std::setvbuf(source, nullptr, _IONBF, 0);
    std::setvbuf(target, nullptr, _IONBF, 0);
    errno = 0;
    if (ConvertStream(conversion, mode, source, target) == 0) return EXIT_OK;
    const int error = errno != 0 ? errno : EIO;
    return std::ferror(source) != 0 ? FileError("read", sourceName, error) : FileError("write", targetName, error);
}

int ConvertFileToFile(int32_t mode, const char* sourcePath, const char* targetPath) {
    FILE* source = stdin;
    int error = 0;
    if (!IsDash(sourcePath)) {
        source = OpenForReading(sourcePath, &error);
        if (source == nullptr) return FileError("open", sourcePath, error);
    }
    // Opening the target truncates it: it must not be the source under
    // another name (a link, or the same name) nor the stream the source is.
    FileIdentity sourceIdentity;
    FileIdentity targetIdentity;
    if (IdentifyStream(source, &sourceIdentity) &&
        (IsDash(targetPath) ? IdentifyStream(stdout, &targetIdentity) : IdentifyPath(targetPath, &targetIdentity)) &&
        SameFile(sourceIdentity, targetIdentity)) {
        if (source != stdin) std::fclose(source);
        Complain("slateload: cannot convert '%s' onto '%s': they are the same file (convert a file with --in-place)",
                 IsDash(sourcePath) ? "standard input" : sourcePath,
                 IsDash(targetPath) ? "standard output" : targetPath);
        return EXIT_FAILED;
    }
    FILE* target = stdout;
    if (!IsDash(targetPath)) {
        target = OpenForWriting(targetPath, &error);
        if (target == nullptr) {
            if (source != stdin) std::fclose(source);
            return FileError("open", targetPath, error);
        }
    }
    UseBinaryStandardStreams();

    int status = ConvertBetween(mode, source, sourcePath, target, targetPath);
    if (source != stdin) std::fclose(source);
    if (target != stdout) {
        if (std::fclose(target) != 0 && status == EXIT_OK) status = FileError("write", targetPath, errno);
    } else if (std::fflush(stdout) != 0 && status == EXIT_OK) {
        status = FileError("write", targetPath, errno);
    }
    return status;
}

// The conversion goes to a new file beside FILE, which takes FILE's name only
// once it is complete and on the disk: until then FILE stays as it was.
int ConvertInPlace(int32_t mode, const char* path) {
    int error = 0;
    FILE* source = OpenForReading(path, &error);
    if (source == nullptr) return FileError("open", path, error);
    std::string target;
    if (!IsRegularFile(source)) {
        std::fclose(source);
        Complain("slateload: cannot convert '%s' in place: not a regular file", path);
        return EXIT_FAILED;
    }
    if (!ResolvePath(path, &target, &error)) {
        std::fclose(source);
        return FileError("resolve", path, error);
    }
    std::string temporaryPath;
    FILE* replacement = CreateFileBeside(target.c_str(), &temporaryPath, &error);
    if (replacement == nullptr) {
        std::fclose(source);
        Complain("slateload: cannot create a file beside '%s' to convert it in place: %s", path,
                 std::strerror(error));
        return EXIT_FAILED;
    }

    int status = ConvertBetween(mode, source, path, replacement, path);
    if (status == EXIT_OK && (!MatchPermissions(replacement, source, &error) || !FlushToDisk(replacement, &error)))
        status = FileError("write", path, error);
    std::fclose(source);  // Windows replaces no file that is still open
    if (std::fclose(replacement) != 0 && status == EXIT_OK) status = FileError("write", path, errno);
    if (status == EXIT_OK && !MoveOnto(temporaryPath.c_str(), target.c_str(), &error))
        status = FileError("replace", path, error);
    if (status != EXIT_OK) RemoveFile(temporaryPath.c_str());
    return status;
}

int Convert(int argc, char** argv) {
    int32_t mode = 0;
    bool inPlace = false;
    const char* paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int i = 2; i < argc; ++i) {
        const char* const argument = argv[i];
        const bool toJis = std::strcmp(argument, "--to-jis") == 0;
        if (toJis || std::strcmp(argument, "--to-sjis") == 0) {
            if (mode != 0) return UsageError("convert takes one direction");
            mode = toJis ? SLATELOAD_MODE_SJIS_TO_JIS : SLATELOAD_MODE_JIS_TO_SJIS;
        } else if (std::strcmp(argument, "--in-place") == 0) {
            inPlace = true;
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return UsageError("convert has no such option");
        } else if (pathCount == 2) {
            return UsageError("convert takes a direction, a source and a target");
        } else {
            paths[pathCount++] = argument;
        }
    }
    if (mode == 0) return UsageError("convert wants --to-jis or --to-sjis");
    if (inPlace) {
        if (pathCount != 1) return UsageError("convert --in-place takes one FILE");
        if (IsDash(paths[0])) return UsageError("convert --in-place needs a FILE, not standard input");
        return ConvertInPlace(mode, paths[0]);
    }
    if (pathCount != 2) return UsageError("convert takes a direction, a source and a target");
    return ConvertFileToFile(mode, paths[0], paths[1]);
}

}  // namespace

bool ChooseKernelFromEnvironment();  // kernel_choice.cpp

int RunProgram(int argc, char** argv) {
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
