#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "../include/slateload.h"
#include "platform.h"
#include "exit_status.h"

#define SLATELOAD_TEXT(x) #x
#define SLATELOAD_NUMBER(x) SLATELOAD_TEXT(x)
#define SLATELOAD_VERSION_TEXT                \
    SLATELOAD_NUMBER(SLATELOAD_VERSION_MAJOR) \
    "." SLATELOAD_NUMBER(SLATELOAD_VERSION_MINOR) "." SLATELOAD_NUMBER(SLATELOAD_VERSION_PATCH)

namespace {

// Whether this build has the Windows clipboard commands (cli/CMakeLists.txt
// says so when it builds them in).
#ifdef SLATELOAD_CLIPBOARD_COMMANDS
constexpr bool CLIPBOARD_COMMANDS = true;
#else
constexpr bool CLIPBOARD_COMMANDS = false;
#endif

struct CommandHelp {
    const char* name;
    const char* summary;      // one line of the program's help
    const char* usage;        // the lines after "usage: slateload "
    const char* description;  // the command's help, before its options
};

const CommandHelp COMMANDS[] = {
    {"convert",
     "convert SOURCE into TARGET (\"-\": standard input or output),\n"
     "or each FILE in place",
     "convert --to-jis|--to-sjis [OPTION]... SOURCE TARGET\n"
     "convert --to-jis|--to-sjis [OPTION]... --in-place FILE...\n"
     "convert --from ENC --to ENC [OPTION]... [SOURCE [TARGET]]",
     "Converts SOURCE into TARGET (\"-\": a standard stream), or each FILE in place.\n"},
    {"guess", "name the encoding and line ends of each FILE", "guess [FILE]...",
     "Names the encoding of each FILE (\"-\" or none: standard input, named \"-\"):\n"
     "ascii, shift_jis, jis, euc-jp, utf-8 or unknown, and its line ends: LF,\n"
     "CRLF, CR, mixed or none.\n"},
    {"load", "put FILE's text on the Windows clipboard, converted if asked",
     "load [--to-jis|--to-sjis] [--delete] FILE",
     "Puts the text of FILE on the clipboard through slateload.dll, converted\n"
     "first if a direction is given.\n"},
    {"save", "write the clipboard's text into FILE, converted if asked", "save [--to-jis|--to-sjis] [--delete] FILE",
     "Writes the clipboard's text into FILE through slateload.dll, converted\n"
     "first if a direction is given.\n"},
    {"help", "show a command's help: slateload help convert", "help [COMMAND]",
     "Shows the help of COMMAND, or of the whole program.\n"},
};

const OptionHelp OPTIONS[] = {
    {"convert", "--to-jis", nullptr, nullptr, "Shift_JIS to JIS; half-width katakana become full-width"},
    {"convert", "--to-sjis", nullptr, nullptr, "JIS to Shift_JIS (both: CR LF, lines cut at 1024 bytes)"},
    {"convert", "--from", nullptr, "ENC", "from shift_jis, jis, euc-jp, utf-8 (or alias) or auto"},
    {"convert", "--to", nullptr, "ENC", "into ENC; bad input is refused with exit status 1"},
    {"convert", "--mapping", nullptr, "MAP", "to Unicode: windows (code page 932, the default) or jis"},
    {"convert", "--line-ends", nullptr, "END", "keep (the default), crlf or lf"},
    {"convert", "--lossy", nullptr, nullptr, "replace bad input with U+FFFD or the geta mark, and warn"},
    {"convert", "--bom", nullptr, nullptr, "begin --to utf-8 with a byte order mark"},
    {"convert", "--in-place", nullptr, nullptr, "convert each FILE into a new file that takes its place"},
    {"convert", "--backup", nullptr, nullptr, "keep the original as FILE~, or FILE.bak with --backup=.bak"},
    {"convert", "--threads", "-T", "N", "convert on N threads (0, the default: as many as help)"},
    {"convert", "--progress", nullptr, nullptr, "show the progress line even off a terminal"},
    {"convert", "--quiet", "-q", nullptr, "no progress line and no warnings (errors stay)"},
    {"convert", "--verbose", "-v", nullptr, "one line per file: bytes, replacements, time and MB/s"},
    {"convert", "--help", "-h", nullptr, "this help"},
    {"load", "--to-jis", nullptr, nullptr, "convert Shift_JIS to JIS first"},
    {"load", "--to-sjis", nullptr, nullptr, "convert JIS to Shift_JIS first"},
    {"load", "--delete", nullptr, nullptr, "delete FILE at the end, whatever the outcome"},
    {"load", "--help", "-h", nullptr, "this help"},
    {"save", "--to-jis", nullptr, nullptr, "convert Shift_JIS to JIS first"},
    {"save", "--to-sjis", nullptr, nullptr, "convert JIS to Shift_JIS first"},
    {"save", "--delete", nullptr, nullptr, "delete FILE at the end, whatever the outcome"},
    {"save", "--help", "-h", nullptr, "this help"},
    {"guess", "--help", "-h", nullptr, "this help"},
    {"help", "--help", "-h", nullptr, "this help"},
};

const CommandHelp* FindCommand(const char* name) {
    for (const CommandHelp& command : COMMANDS)
        if (std::strcmp(command.name, name) == 0 && HasCommand(name)) return &command;
    return nullptr;
}

// Prints `text` with `indent` before every line but the first.
void PrintIndented(const char* text, const char* indent, FILE* stream) {
    for (const char* at = text; *at != '\0'; ++at) {
        std::fputc(*at, stream);
        if (*at == '\n') std::fputs(indent, stream);
    }
    std::fputc('\n', stream);
}

void PrintUsageLines(const char* first, const char* usage, FILE* stream) {
    std::fputs(first, stream);
    std::fputs("slateload ", stream);
    PrintIndented(usage, "       slateload ", stream);
}

// Optimal string alignment distance: edits, with a swap of two neighbours
// as one, as typing slips them.
size_t EditDistance(const std::string& a, const std::string& b) {
    const size_t columns = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * columns);
    for (size_t i = 0; i <= a.size(); ++i) d[i * columns] = i;
    for (size_t j = 0; j < columns; ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j < columns; ++j) {
            size_t best = std::min(d[(i - 1) * columns + j], d[i * columns + j - 1]) + 1;
            best = std::min(best, d[(i - 1) * columns + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[(i - 2) * columns + j - 2] + 1);
            d[i * columns + j] = best;
        }
    }
    return d.back();
}

}  // namespace

bool HasCommand(const char* command) {
    const bool clipboard = std::strcmp(command, "load") == 0 || std::strcmp(command, "save") == 0;
    return !clipboard || CLIPBOARD_COMMANDS;
}

bool IsCommandElsewhere(const char* command) {
    for (const CommandHelp& known : COMMANDS)
        if (std::strcmp(known.name, command) == 0) return !HasCommand(command);
    return false;
}

void PrintProgramUsage(FILE* stream) {
    const char* first = "usage: ";
    for (const CommandHelp& command : COMMANDS) {
        if (!HasCommand(command.name)) continue;
        PrintUsageLines(first, command.usage, stream);
        first = "       ";
    }
    std::fputs("       slateload --help | --version\n", stream);
}

void PrintCommandUsage(const char* command, FILE* stream) {
    const CommandHelp* const help = FindCommand(command);
    if (help == nullptr) return PrintProgramUsage(stream);
    PrintUsageLines("usage: ", help->usage, stream);
}

void PrintProgramHelp(FILE* stream) {
    std::fputs("slateload " SLATELOAD_VERSION_TEXT " - Japanese text between Shift_JIS and 7-bit JIS (ISO-2022-JP)\n\n",
               stream);
    PrintProgramUsage(stream);
    std::fputs("\ncommands:\n", stream);
    for (const CommandHelp& command : COMMANDS) {
        if (!HasCommand(command.name)) continue;
        std::fprintf(stream, "  %-9s ", command.name);
        PrintIndented(command.summary, "            ", stream);
    }
    std::fputs(
        "\n"
        "convert's options: --to-jis, --to-sjis, --from, --to, --mapping, --line-ends,\n"
        "  --lossy, --bom, --in-place, --backup, -T N, --progress, -q, -v, -h\n"
        "\n"
        "exit status: 0 done, 1 a file or the clipboard failed, 2 a bad command line.\n"
        "SLATELOAD_KERNEL names the engine's kernel to use. More in slateload(1).\n",
        stream);
}

void PrintCommandHelp(const char* command, FILE* stream) {
    const CommandHelp* const help = FindCommand(command);
    if (help == nullptr) return PrintProgramHelp(stream);
    PrintUsageLines("usage: ", help->usage, stream);
    std::fputc('\n', stream);
    std::fputs(help->description, stream);
    std::fputs("\noptions:\n", stream);
    for (const OptionHelp& option : OPTIONS) {
        if (std::strcmp(option.command, command) != 0) continue;
        std::string names = option.shortName != nullptr ? std::string(option.shortName) + ", " : "    ";
        names += option.longName;
        if (option.argument != nullptr) names += std::string(" ") + option.argument;
        std::fprintf(stream, "  %-20s", names.c_str());
        PrintIndented(option.help, "                      ", stream);
    }
    if (std::strcmp(command, "convert") == 0)
        std::fputs(
            "\n"
            "exit status: 0 done, 1 a file failed or the input is bad, 2 a bad command line\n",
            stream);
    else if (std::strcmp(command, "guess") == 0)
        std::fputs(
            "\nexit status: 0 done, 1 a FILE could not be read or its encoding is unknown,\n"
            "2 a bad command line\n",
            stream);
    else if (std::strcmp(command, "help") != 0)
        std::fputs("\nexit status: 0 done, 1 the clipboard or the file failed, 2 a bad command line\n", stream);
}

const char* NearestName(const char* command, const char* name) {
    std::string wanted(name);
    const size_t equals = wanted.find('=');
    if (equals != std::string::npos) wanted.resize(equals);
    const char* nearest = nullptr;
    size_t nearestDistance = 0;
    auto consider = [&](const char* known) {
        const size_t distance = EditDistance(wanted, known);
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = known;
            nearestDistance = distance;
        }
    };
    if (command == nullptr) {
        for (const CommandHelp& known : COMMANDS)
            if (HasCommand(known.name)) consider(known.name);
    } else {
        for (const OptionHelp& option : OPTIONS)
            if (std::strcmp(option.command, command) == 0) consider(option.longName);
    }
    // Near enough: at most two slips, and fewer than half the letters.
    size_t letters = wanted.size();
    while (letters > 0 && wanted[wanted.size() - letters] == '-') --letters;
    if (nearest == nullptr || nearestDistance == 0 || nearestDistance > 2 || nearestDistance * 2 > letters)
        return nullptr;
    return nearest;
}

bool IsKnownOption(const char* command, const char* argument) {
    for (const OptionHelp& option : OPTIONS) {
        if (std::strcmp(option.command, command) != 0) continue;
        if (std::strcmp(option.longName, argument) == 0) return true;
        if (option.shortName != nullptr && std::strcmp(option.shortName, argument) == 0) return true;
    }
    return false;
}

bool AsksForHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

std::string Quoted(const char* text) {
    std::string quoted = "'";
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != '\0'; ++at) {
        if (*at < 0x20 || *at == 0x7F || *at == '\'' || *at == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", *at);
            quoted += escape;
        } else {
            quoted += static_cast<char>(*at);
        }
    }
    return quoted + "'";
}

int FinishStandardOutput(const char* what) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return EXIT_OK;
    Complain("slateload: cannot write %s to standard output: %s", what, DescribeError(errno != 0 ? errno : EIO));
    return EXIT_FAILED;
}
