// slateload: the command-line program.
//
//   slateload convert --to-jis|--to-sjis [OPTION]... SOURCE TARGET
//   slateload convert --to-jis|--to-sjis [OPTION]... --in-place FILE...
//   slateload convert --from ENC --to ENC [OPTION]... [SOURCE [TARGET]]
//   slateload guess [FILE]...
//   slateload help [COMMAND]
//
// converts files ("-" for standard input or output) with the same engine the
// DLL uses, in blocks on several threads. The commands and their options,
// with their help, are the tables of options.cpp, which the parse reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_conversion.h"
#include "encoding_files.h"
#include "file_conversion.h"
#include "guess_command.h"
#include "kernel_choice.h"
#include "mode_flags.h"
#include "options.h"
#include "program.h"
#include "progress.h"

namespace {

// Suggests a near name when the lookup finds one; an empty result means there is none to offer.
// The usage goes to standard error, so standard output stays free of it.
int UnknownCommand(const char* command) {
    const std::string nearest = NearestName(0, false, command);
    if (!nearest.empty())
        Complain("slateload: no command %s; did you mean %s?", Quoted(command).c_str(), nearest.c_str());
    else Complain("slateload: no command %s", Quoted(command).c_str());
    PrintProgramUsage(stderr);
    return EXIT_USAGE;
}

// Matches the exact text "-" only: "./-" is an ordinary path, which is how a file of that name can
// be given.
bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

// A value of --from, --to, --mapping or --line-ends that its reader refused.
int BadValue(const Command& command, const char* option, const char* value, const char* takes) {
    const std::string message = std::string(option) + " has no value " + Quoted(value) + "; it takes " + takes;
    return UsageError(&command, message.c_str());
}

// One of these options is enough to send convert to the engine of encodings, even without --from
// or --to. So "--to-jis --lossy a b" lands in ConvertEncodings, which refuses the mix, rather than
// having --lossy silently ignored.
bool GivesEncodings(const CommandLine& line) {
    return line.from != nullptr || line.to != nullptr || line.mapping != nullptr || line.lineEnds != nullptr ||
           line.lossy || line.byteOrderMark;
}

// convert --from ENC --to ENC: through the engine of encodings.
int ConvertEncodings(const Command& command, CommandLine& line) {
    char** const paths = line.operands.data();
    const int pathCount = static_cast<int>(line.operands.size());
    if (line.convert.mode != NO_CONVERSION)
        return UsageError(
            &command, "--to-jis and --to-sjis take none of --from, --to, --mapping, --line-ends, --lossy and --bom");
    if (line.from == nullptr || line.to == nullptr)
        return UsageError(&command, "convert wants both --from ENC and --to ENC");
    // Every check from here to the kernel choice returns before the report is started, so a
    // refused command line never leaves a report unfinished.
    EncodingJob job{};
    job.settings.mapping = encodings::MappingId::WINDOWS;
    job.settings.lineEnds = encodings::LineEnds::KEEP;
    const std::string names = encodings::EncodingNames();
    // With "auto", settings.from keeps its zeroed value, which is not a choice of encoding:
    // guessFrom must be looked at first.
    job.guessFrom = std::strcmp(line.from, "auto") == 0;
    if (!job.guessFrom && !ParseEncodingName(line.from, &job.settings.from))
        return BadValue(command, "--from", line.from, (names + " or auto").c_str());
    if (!ParseEncodingName(line.to, &job.settings.to)) return BadValue(command, "--to", line.to, names.c_str());
    if (line.mapping != nullptr && !ParseMapping(line.mapping, &job.settings.mapping))
        return BadValue(command, "--mapping", line.mapping, "windows or jis");
    if (line.lineEnds != nullptr && !ParseLineEnds(line.lineEnds, &job.settings.lineEnds))
        return BadValue(command, "--line-ends", line.lineEnds, "keep, crlf or lf");
    job.settings.lossy = line.lossy;
    job.settings.byteOrderMark = line.byteOrderMark;
    // Compares the parsed target, so it has to come after --to has been read into the settings.
    if (job.settings.byteOrderMark && job.settings.to != encodings::EncodingId::UTF_8)
        return UsageError(&command, "--bom is for --to utf-8");
    // --from/--to refuse bad input already; --strict only says so again.
    if (line.convert.strict && line.lossy)
        return UsageError(&command, "--strict refuses what --lossy replaces: pick one");
    if (line.inPlace && pathCount == 0) return UsageError(&command, "convert --in-place takes at least one FILE");
    for (int i = 0; line.inPlace && i < pathCount; ++i)
        if (IsDash(paths[i])) return UsageError(&command, "convert --in-place needs a FILE, not standard input");
    if (!line.inPlace && pathCount > 2) return UsageError(&command, "convert takes a SOURCE and a TARGET at most");
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;  // the joins run on the registry's kernel too
    job.inPlace = line.inPlace;
    job.verbose = line.report.verbose;
    job.quiet = line.report.quiet;
    ConvertOptions& options = line.convert;
    // A missing TARGET means standard output: with no operands or only a SOURCE this is true, with
    // two it depends on whether the second is "-". In place it is false whatever the operands.
    const bool toStandardOutput = !line.inPlace && (pathCount < 2 || IsDash(paths[1]));
    // A writable array, because the list of names holds char* and a string literal does not
    // convert to that.
    char dash[] = "-";
    char* standardInput[] = {dash};
    // Outside in-place mode the report gets one name, the source, even when a TARGET follows it in
    // paths. With no operands it gets the "-" above, while the conversion below still receives the
    // real count of 0.
    options.report = StartReport(line.report, line.inPlace, pathCount > 0 ? paths : standardInput,
                                 line.inPlace ? pathCount : 1, toStandardOutput);
    const int status = ConvertEncodingFiles(job, options, paths, pathCount);
    FinishReport(options.report);
    return status;
}

// The backup checks come before the split between the two engines, so they hold for both; the
// checks after it concern only --to-jis and --to-sjis.
int Convert(const Command& command, CommandLine& line) {
    ConvertOptions& options = line.convert;
    if (options.backupSuffix != nullptr && !line.inPlace)
        return UsageError(&command, "--backup keeps the original of a file converted --in-place");
    // The suffix is added to the file's own name, so a slash of either kind would point into
    // another folder, and an empty one would name the original itself. ".bak" passes; "" and
    // "/old" are refused.
    if (options.backupSuffix != nullptr &&
        (*options.backupSuffix == '\0' || std::strpbrk(options.backupSuffix, "/\\") != nullptr))
        return UsageError(&command, "--backup's SUFFIX is a part of a file name: not empty, no slash");
    if (GivesEncodings(line)) return ConvertEncodings(command, line);
    char** const paths = line.operands.data();
    const int pathCount = static_cast<int>(line.operands.size());
    if (options.mode == NO_CONVERSION) return UsageError(&command, "convert wants --to-jis or --to-sjis");
    if (line.inPlace) {
        if (pathCount == 0) return UsageError(&command, "convert --in-place takes at least one FILE");
        for (int i = 0; i < pathCount; ++i)
            if (IsDash(paths[i])) return UsageError(&command, "convert --in-place needs a FILE, not standard input");
    } else if (pathCount != 2) {
        return UsageError(&command, "convert takes a direction, a source and a target");
    }
    if (!ChooseKernelFromEnvironment()) return EXIT_USAGE;
    // paths[1] is read only when not in place, where the count was checked to be exactly 2. In
    // place there may be a single FILE, so the test of inPlace must stay first.
    options.report =
        StartReport(line.report, line.inPlace, paths, line.inPlace ? pathCount : 1, !line.inPlace && IsDash(paths[1]));
    const int status =
        line.inPlace ? ConvertFilesInPlace(options, paths, pathCount) : ConvertFileToFile(options, paths[0], paths[1]);
    FinishReport(options.report);
    return status;
}

// With no operand it shows the general help. The names of commands found only on another platform
// are tested before the lookup, so they get an explanation instead of "no command".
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

// Parses in two passes over one CommandLine: first the options before the command, then, once the
// command is known, its own options and operands. The index `at` carries the position between
// them. For "slateload convert --to-jis a b" the first pass stops at 1, the command's name, and
// the second starts at 2.
int RunProgram(int argc, char** argv) {
    TakeStandardStreams();
    CommandLine line;
    int at = 1;
    int status = ParseCommandLine(nullptr, argc, argv, &at, &line);
    // Any value but PARSED is already the exit status to end with, so it is returned as it is.
    if (status != PARSED) return status;
    if (line.version) {
        std::printf("%s\n", PROGRAM_VERSION);
        return FinishStandardOutput("the version");
    }
    if (line.generate != nullptr) {
        PrintGenerated(line.generate, stdout);
        return FinishStandardOutput(line.generate);
    }
    // The version and the generated text were handled above because they need no command; from
    // here on argv[at] must exist.
    if (at == argc) return UsageError(nullptr, "no command given");
    const char* const name = argv[at];
    const Command* const command = FindCommand(name);
    if (command == nullptr) {
        // Asked only after the lookup failed, so a command this build does have is run and never
        // turned away.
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
    if (command->bit == GUESS) return GuessFiles(line.operands.data(), static_cast<int>(line.operands.size()));
    // Commands not handled above go to the platform's part. A false return means it did not take
    // the command, and status is then not used; on true, status holds the exit status.
    if (!RunPlatformCommand(*command, line, &status)) return UnknownCommand(name);
    return status;
}
