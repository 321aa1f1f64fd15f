// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis [OPTION]... SOURCE TARGET
//   slateload convert --to-jis|--to-sjis [OPTION]... --in-place FILE...
//   slateload help [COMMAND]
//
// converts files ("-" for standard input or output) with the same engine the
// DLL uses, in blocks on several threads. The commands and their options,
// with their help, are the tables of options.cpp, which the parse reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_conversion.h"
#include "platform.h"
#include "file_conversion.h"
#include "mode_flags.h"
#include "options.h"
#include "progress.h"

bool ChooseKernelFromEnvironment();  // kernel_choice.cpp

namespace {

int UnknownCommand(const char* command) {
    const std::string nearest = NearestName(0, false, command);
    if (!nearest.empty())
        Complain("slateload: no command %s; did you mean %s?", Quoted(command).c_str(), nearest.c_str());
    else Complain("slateload: no command %s", Quoted(command).c_str());
    PrintProgramUsage(stderr);
    return EXIT_USAGE;
}

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

int Convert(const Command& command, CommandLine& line) {
    ConvertOptions& options = line.convert;
    char** const paths = line.operands.data();
    const int pathCount = static_cast<int>(line.operands.size());
    if (options.mode == NO_CONVERSION) return UsageError(&command, "convert wants --to-jis or --to-sjis");
    if (line.inPlace) {
        if (pathCount == 0) return UsageError(&command, "convert --in-place takes at least one FILE");
        for (int i = 0; i < pathCount; ++i)
            if (IsDash(paths[i])) return UsageError(&command, "convert --in-place needs a FILE, not standard input");
    } else if (options.backupSuffix != nullptr) {
        return UsageError(&command, "--backup keeps the original of a file converted --in-place");
    } else if (pathCount != 2) {
        return UsageError(&command, "convert takes a direction, a source and a target");
    }
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    options.report =
        StartReport(line.report, line.inPlace, paths, line.inPlace ? pathCount : 1, !line.inPlace && IsDash(paths[1]));
    const int status =
        line.inPlace ? ConvertFilesInPlace(options, paths, pathCount) : ConvertFileToFile(options, paths[0], paths[1]);
    FinishReport(options.report);
    return status;
}

int Help(const Command& command, const CommandLine& line) {
    if (line.operands.size() > 1) return UsageError(&command, "help takes one COMMAND at most");
    if (line.operands.empty()) return ShowHelp(nullptr);
    const char* const name = line.operands[0];
    if (IsCommandElsewhere(name)) {
        Complain("slateload: %s moves text to or from the Windows clipboard: it is in slateload.exe on Windows", name);
        return EXIT_USAGE;
    }
    const Command* const asked = FindCommand(name);
    if (asked == nullptr) return UnknownCommand(name);
    return ShowHelp(asked);
}

}  // namespace

int RunProgram(int argc, char** argv) {
    TakeStandardStreams();
    CommandLine line;
    int at = 1;
    int status = ParseCommandLine(nullptr, argc, argv, &at, &line);
    if (status != PARSED) return status;
    if (line.version) {
        std::printf("%s\n", PROGRAM_VERSION);
        return FinishStandardOutput("the version");
    }
    if (line.generate != nullptr) {
        PrintGenerated(line.generate, stdout);
        return FinishStandardOutput(line.generate);
    }
    if (at == argc) return UsageError(nullptr, "no command given");
    const char* const name = argv[at];
    const Command* const command = FindCommand(name);
    if (command == nullptr) {
        if (IsCommandElsewhere(name)) {
            Complain("slateload: '%s' moves text to or from the Windows clipboard: use slateload.exe on Windows", name);
            return EXIT_USAGE;
        }
        return UnknownCommand(name);
    }
    ++at;
    status = ParseCommandLine(command, argc, argv, &at, &line);
    if (status != PARSED) return status;
    if (command->bit == CONVERT) return Convert(*command, line);
    if (command->bit == HELP) return Help(*command, line);
    if (!RunPlatformCommand(*command, line, &status)) return UnknownCommand(name);
    return status;
}
