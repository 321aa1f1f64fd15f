// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis [OPTION]... SOURCE TARGET
//   slateload convert --to-jis|--to-sjis [OPTION]... --in-place FILE...
//   slateload guess [FILE]...
//   slateload help [COMMAND]
//
// converts files ("-" for standard input or output) with the same engine the
// DLL uses, in blocks on several threads. The commands and their options,
// with their help, are listed in options.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../include/slateload.h"
#include "block_conversion.h"
#include "encoding_files.h"
#include "platform.h"
#include "file_conversion.h"
#include "guess_command.h"
#include "mode_flags.h"
#include "options.h"
#include "progress.h"

#define SLATELOAD_TEXT(x) #x
#define SLATELOAD_NUMBER(x) SLATELOAD_TEXT(x)
#define SLATELOAD_VERSION_TEXT                \
    SLATELOAD_NUMBER(SLATELOAD_VERSION_MAJOR) \
    "." SLATELOAD_NUMBER(SLATELOAD_VERSION_MINOR) "." SLATELOAD_NUMBER(SLATELOAD_VERSION_PATCH)

bool ChooseKernelFromEnvironment();  // kernel_choice.cpp

namespace {

// A bad command line: one line saying why, the command's usage, exit 2.
int UsageError(const char* command, const char* message) {
    Complain("slateload: %s", message);
    if (command != nullptr) PrintCommandUsage(command, stderr);
    else PrintProgramUsage(stderr);
    return EXIT_USAGE;
}

int UnknownOption(const char* command, const char* option) {
    const char* const nearest = NearestName(command, option);
    if (nearest != nullptr)
        Complain("slateload: %s has no option %s; did you mean %s?", command, Quoted(option).c_str(), nearest);
    else Complain("slateload: %s has no option %s", command, Quoted(option).c_str());
    PrintCommandUsage(command, stderr);
    std::fprintf(stderr, "Try 'slateload help %s' for its options.\n", command);
    return EXIT_USAGE;
}

int UnknownCommand(const char* command) {
    const char* const nearest = NearestName(nullptr, command);
    if (nearest != nullptr) Complain("slateload: no command %s; did you mean %s?", Quoted(command).c_str(), nearest);
    else Complain("slateload: no command %s", Quoted(command).c_str());
    PrintProgramUsage(stderr);
    return EXIT_USAGE;
}

int ShowHelp(const char* command) {
    if (command == nullptr) PrintProgramHelp(stdout);
    else PrintCommandHelp(command, stdout);
    return FinishStandardOutput("the help");
}

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

// A thread count: one or more digits; every count above MOST_THREADS,
// however long, is MOST_THREADS.
bool ParseThreads(const char* text, int* threads) {
    if (*text == '\0') return false;
    int count = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        if (count <= MOST_THREADS) count = count * 10 + (*at - '0');
    }
    *threads = count > MOST_THREADS ? MOST_THREADS : count;
    return true;
}

int ThreadsError(const char* value) {
    std::string message = "--threads takes a whole number of threads, 0 for as many as help (more than 8 is 8)";
    if (value != nullptr) message += ", not " + Quoted(value);
    return UsageError("convert", message.c_str());
}

// --from, --to, --mapping and --line-ends: the value after the option or after '='.
// Returns 1 when `argument` is one of them and its value parsed, 0 when it is
// not one of them, or an exit status (as -status) for a bad value.
int ParseEncodingOption(int argc, char** argv, int* i, EncodingJob* job, bool* fromGiven, bool* toGiven) {
    static const char* const NAMES[] = {"--from", "--to", "--mapping", "--line-ends"};
    const char* const argument = argv[*i];
    for (int which = 0; which < 4; ++which) {
        const size_t length = std::strlen(NAMES[which]);
        if (std::strncmp(argument, NAMES[which], length) != 0) continue;
        const char* value;
        if (argument[length] == '=') {
            value = argument + length + 1;
        } else if (argument[length] == '\0') {
            if (++*i == argc) {
                const std::string message = std::string(NAMES[which]) + " takes a value";
                return -UsageError("convert", message.c_str());
            }
            value = argv[*i];
        } else {
            continue;
        }
        bool parsed;
        if (which == 0 && std::strcmp(value, "auto") == 0) {
            parsed = job->guessFrom = *fromGiven = true;
        } else if (which == 0) {
            parsed = ParseEncodingName(value, &job->settings.from);
            job->guessFrom = false;
            *fromGiven = true;
        } else if (which == 1) {
            parsed = ParseEncodingName(value, &job->settings.to);
            *toGiven = true;
        } else if (which == 2) {
            parsed = ParseMapping(value, &job->settings.mapping);
        } else {
            parsed = ParseLineEnds(value, &job->settings.lineEnds);
        }
        if (parsed) return 1;
        std::string message = std::string(NAMES[which]) + " has no value " + Quoted(value) + "; it takes ";
        if (which == 0) message += std::string(encodings::EncodingNames()) + " or auto";
        else if (which == 1) message += encodings::EncodingNames();
        else if (which == 2) message += "windows or jis";
        else message += "keep, crlf or lf";
        return -UsageError("convert", message.c_str());
    }
    return 0;
}

int Convert(int argc, char** argv) {
    ConvertOptions options{NO_CONVERSION, 0, nullptr};
    EncodingJob job{};
    job.settings.mapping = encodings::MappingId::WINDOWS;
    job.settings.lineEnds = encodings::LineEnds::KEEP;
    bool fromGiven = false, toGiven = false, encodingOptionGiven = false;
    ReportSettings settings{false, false, false};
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
        if (flag == ModeFlag::SECOND_DIRECTION) return UsageError("convert", "convert takes one direction");
        if (flag == ModeFlag::TAKEN) continue;
        const int encodingOption = ParseEncodingOption(argc, argv, &i, &job, &fromGiven, &toGiven);
        if (encodingOption < 0) return -encodingOption;
        if (encodingOption > 0) {
            encodingOptionGiven = true;
            continue;
        }
        if (std::strcmp(argument, "--lossy") == 0 || std::strcmp(argument, "--bom") == 0) {
            (argument[2] == 'l' ? job.settings.lossy : job.settings.byteOrderMark) = true;
            encodingOptionGiven = true;
        } else if (std::strcmp(argument, "--in-place") == 0) {
            inPlace = true;
        } else if (std::strcmp(argument, "--backup") == 0) {
            options.backupSuffix = "~";
        } else if (std::strncmp(argument, "--backup=", 9) == 0) {
            options.backupSuffix = argument + 9;
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (AsksForHelp(argument)) {
            return ShowHelp("convert");
        } else if (std::strcmp(argument, "--progress") == 0) {
            settings.forceProgress = true;
        } else if (std::strcmp(argument, "--quiet") == 0 || std::strcmp(argument, "-q") == 0) {
            settings.quiet = true;  // the later of -q and -v counts
            settings.verbose = false;
        } else if (std::strcmp(argument, "--verbose") == 0 || std::strcmp(argument, "-v") == 0) {
            settings.verbose = true;
            settings.quiet = false;
        } else if (std::strcmp(argument, "--threads") == 0 || std::strcmp(argument, "-T") == 0) {
            if (++i == argc) return ThreadsError(nullptr);
            if (!ParseThreads(argv[i], &options.threads)) return ThreadsError(argv[i]);
        } else if (std::strncmp(argument, "--threads=", 10) == 0 || std::strncmp(argument, "-T", 2) == 0) {
            const char* const value = argument + (argument[1] == 'T' ? 2 : 10);
            if (!ParseThreads(value, &options.threads)) return ThreadsError(value);
        } else {
            return UnknownOption("convert", argument);
        }
    }
    if (encodingOptionGiven || fromGiven || toGiven) {
        if (options.mode != NO_CONVERSION)
            return UsageError("convert",
                              "--to-jis and --to-sjis take none of --from, --to, --mapping, --line-ends, "
                              "--lossy and --bom");
        if (!fromGiven || !toGiven) return UsageError("convert", "convert wants both --from ENC and --to ENC");
        if (job.settings.byteOrderMark && job.settings.to != encodings::EncodingId::UTF_8)
            return UsageError("convert", "--bom is for --to utf-8");
        if (inPlace && pathCount == 0) return UsageError("convert", "convert --in-place takes at least one FILE");
        for (int i = 0; inPlace && i < pathCount; ++i)
            if (IsDash(paths[i])) return UsageError("convert", "convert --in-place needs a FILE, not standard input");
        if (!inPlace && pathCount > 2) return UsageError("convert", "convert takes a SOURCE and a TARGET at most");
    }
    if (options.backupSuffix != nullptr &&
        (!inPlace || *options.backupSuffix == '\0' || std::strpbrk(options.backupSuffix, "/\\") != nullptr))
        return UsageError("convert", "--backup goes with --in-place, and its SUFFIX is a part of a file name");
    if (encodingOptionGiven || fromGiven || toGiven) {
        job.inPlace = inPlace;
        job.verbose = settings.verbose;
        job.quiet = settings.quiet;
        const bool toStandardOutput = !inPlace && (pathCount < 2 || IsDash(paths[1]));
        char dash[] = "-";
        char* standardInput[] = {dash};
        options.report = StartReport(settings, inPlace, pathCount > 0 ? paths : standardInput, inPlace ? pathCount : 1,
                                     toStandardOutput);
        const int status = ConvertEncodingFiles(job, options, paths, pathCount);
        FinishReport(options.report);
        return status;
    }
    if (options.mode == NO_CONVERSION) return UsageError("convert", "convert wants --to-jis or --to-sjis");
    if (inPlace) {
        if (pathCount == 0) return UsageError("convert", "convert --in-place takes at least one FILE");
        for (int i = 0; i < pathCount; ++i)
            if (IsDash(paths[i])) return UsageError("convert", "convert --in-place needs a FILE, not standard input");
    } else if (pathCount != 2) {
        return UsageError("convert", "convert takes a direction, a source and a target");
    }
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    options.report = StartReport(settings, inPlace, paths, inPlace ? pathCount : 1, !inPlace && IsDash(paths[1]));
    const int status =
        inPlace ? ConvertFilesInPlace(options, paths, pathCount) : ConvertFileToFile(options, paths[0], paths[1]);
    FinishReport(options.report);
    return status;
}

int Help(int argc, char** argv) {
    if (argc > 3) return UsageError("help", "help takes one COMMAND at most");
    if (argc < 3 || AsksForHelp(argv[2])) return ShowHelp(argc < 3 ? nullptr : "help");
    const char* const command = argv[2];
    if (IsCommandElsewhere(command)) {
        Complain("slateload: %s moves text to or from the Windows clipboard: it is in slateload.exe on Windows",
                 command);
        return EXIT_USAGE;
    }
    if (!HasCommand(command) || !IsKnownOption(command, "--help")) return UnknownCommand(command);
    return ShowHelp(command);
}

// load and save parse their own options; their help and a mistyped option
// are answered here first, as for convert.
int CheckPlatformOptions(int argc, char** argv) {
    const char* const command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const char* const argument = argv[i];
        if (AsksForHelp(argument)) return ShowHelp(command);
        if (argument[0] == '-' && argument[1] != '\0' && !IsKnownOption(command, argument))
            return UnknownOption(command, argument);
    }
    return -1;
}

}  // namespace

int RunProgram(int argc, char** argv) {
    TakeStandardStreams();
    if (argc < 2) return UsageError(nullptr, "no command given");
    const char* const command = argv[1];
    if (AsksForHelp(command)) return ShowHelp(nullptr);
    if (std::strcmp(command, "--version") == 0) {
        std::fputs("slateload " SLATELOAD_VERSION_TEXT "\n", stdout);
        return FinishStandardOutput("the version");
    }
    if (std::strcmp(command, "help") == 0) return Help(argc, argv);
    if (std::strcmp(command, "convert") == 0) return Convert(argc, argv);
    if (std::strcmp(command, "guess") == 0) return GuessFiles(argc, argv);
    if (command[0] != '-' && HasCommand(command) && IsKnownOption(command, "--help")) {
        const int status = CheckPlatformOptions(argc, argv);
        if (status >= 0) return status;
        if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    }
    int status;
    if (RunPlatformCommand(argc, argv, &status)) return status;
    return UnknownCommand(command);
}
