/*
 * Turns the program's arguments into a CommandLine and prints its usage, help and error messages,
 * driven by the two tables COMMANDS and OPTIONS. ParseCommandLine finds the row of each option by
 * the command's bit and passes it to Take, which checks the value and runs the row's setter. A
 * null command stands for the stage before a command's name, where the options marked
 * PROGRAM_ALONE apply. A result of PARSED means go on; another result is the exit status, its
 * message or help already printed. Errors and their usage go to stderr, help that was asked for to
 * stdout.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../include/slateload.h"
#include "block_conversion.h"
#include "exit_status.h"
#include "mode_flags.h"
#include "platform_files.h"

// The # operator takes its argument unexpanded, so SLATELOAD_NUMBER goes first and expands the
// version macro. With this macro alone the version would read as the macro's name, not its number.
#define SLATELOAD_TEXT(x) #x
#define SLATELOAD_NUMBER(x) SLATELOAD_TEXT(x)
const char* const PROGRAM_VERSION = "slateload " SLATELOAD_NUMBER(SLATELOAD_VERSION_MAJOR) "." SLATELOAD_NUMBER(
    SLATELOAD_VERSION_MINOR) "." SLATELOAD_NUMBER(SLATELOAD_VERSION_PATCH);

namespace {

// Whether this build has the Windows clipboard commands (cli/CMakeLists.txt
// says so when it builds them in).
#ifdef SLATELOAD_CLIPBOARD_COMMANDS
constexpr bool CLIPBOARD_COMMANDS = true;
#else
constexpr bool CLIPBOARD_COMMANDS = false;
#endif

// A thread count: one or more digits; every count above MOST_THREADS,
// however long, is MOST_THREADS.
const char* TakeThreads(CommandLine& line, const char* text) {
    // Take adds ", not " and the quoted value to this text, so it has to read on from its last
    // word.
    const char* const refused = "--threads takes a whole number of threads, 0 for as many as help (more than 8 is 8)";
    // An empty value (--threads=) would pass the loop untouched and count as 0.
    if (*text == '\0') return refused;
    int count = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return refused;
        // The count stops growing once it is past the limit, so a long run of digits cannot
        // overflow, while the loop still refuses a later character that is no digit. With a limit
        // of 8, "12345" goes 1, 12, stays 12 and ends as 8.
        if (count <= MOST_THREADS) count = count * 10 + (*at - '0');
    }
    line.convert.threads = count > MOST_THREADS ? MOST_THREADS : count;
    return nullptr;
}

// The names --to completes, from the list of the engine's encodings, and
// --from's, auto too (an alias, in any case, is taken too: the conversion
// checks the name).
// Each line of the list gives " name"; the first space goes.
constexpr const char* PastFirstSpace(const char* words) { return words + 1; }
// The include between these lines leaves a row of neighbouring string literals, which the compiler
// joins into one. The result points into that static string, so the rows of OPTIONS can hold it
// for the whole run.
constexpr const char* ENCODING_WORDS = PastFirstSpace(
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) " " name
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
);
// The literal " auto" brings its own leading space, so it joins the list as one more word.
constexpr const char* SOURCE_ENCODING_WORDS = PastFirstSpace(
#define SLATELOAD_ENCODING(id, name, aliases, Decoder, Encoder, header) " " name
#include "encoding_list.h"
#undef SLATELOAD_ENCODING
    " auto");

// The setters of the rows that set a field of CommandLine itself: a flag
// turned on, or the value kept.
template <bool CommandLine::*FLAG>
const char* TurnOn(CommandLine& line, const char*) {
    // The field is a template argument, so each instance is a plain function with the signature a
    // row's setter needs, and no row has to carry data for it.
    line.*FLAG = true;
    return nullptr;
}
// Only the pointer is kept, not a copy of the text, so the value must outlive the CommandLine.
// ParseCommandLine passes pointers into argv.
template <const char* CommandLine::*FIELD>
const char* Keep(CommandLine& line, const char* value) {
    line.*FIELD = value;
    return nullptr;
}

}  // namespace

// The commands, in the order the help lists them. A command is a row here,
// its bit in CommandBit (options.h) and its run in main.cpp's dispatch.
const Command COMMANDS[] = {
    {"convert", CONVERT, Operands::FILES, "convert SOURCE into TARGET (\"-\": a standard stream), or FILEs in place",
     "convert --to-jis|--to-sjis [OPTION]... SOURCE TARGET\n"
     "convert --to-jis|--to-sjis [OPTION]... --in-place FILE...\n"
     "convert --from ENC --to ENC [OPTION]... [SOURCE [TARGET]]",
     "", "exit status: 0 done, 1 a file failed or the input is bad, 2 a bad command line\n"},
    {"guess", GUESS, Operands::FILES, "name the encoding and line ends of each FILE", "guess [FILE]...",
     "Names the encoding of each FILE (\"-\" or none: standard input, named \"-\"):\n"
     "ascii, shift_jis, jis, euc-jp, utf-8 or unknown, and its line ends: LF,\n"
     "CRLF, CR, mixed or none.\n",
     "exit status: 0 done, 1 a FILE could not be read or its encoding is unknown,\n"
     "2 a bad command line\n"},
    {"load", LOAD, Operands::FILES, "put FILE's text on the Windows clipboard, converted if asked",
     "load [--to-jis|--to-sjis] [--delete] FILE",
     "Puts the text of FILE on the clipboard through slateload.dll, converted\n"
     "first if a direction is given.\n",
     "exit status: 0 done, 1 the clipboard or the file failed, 2 a bad command line\n"},
    {"save", SAVE, Operands::FILES, "write the clipboard's text into FILE, converted if asked",
     "save [--to-jis|--to-sjis] [--delete] FILE",
     "Writes the clipboard's text into FILE through slateload.dll, converted\n"
     "first if a direction is given.\n",
     "exit status: 0 done, 1 the clipboard or the file failed, 2 a bad command line\n"},
    {"help", HELP, Operands::COMMAND, "show a command's help: slateload help convert", "help [COMMAND]",
     "Shows the help of COMMAND, or of the whole program.\n", nullptr},
};
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// Every option of every command. Adding an option is one row here and, when
// it sets something new, one field in CommandLine (options.h): the parse,
// the help, "did you mean", both shell completions and the tests of the
// help and the manual page read the row. Its entry in cli/slateload.1 is
// the one thing written by hand, and cli_help fails until it is there.
//
// A row: the commands, the long name, the short letter, the argument and
// its name, what a shell completes for the value (WORDS also limit what the
// parse takes), the help, and the setter.
const Option OPTIONS[] = {
    {PROGRAM_ALONE, "help", 'h', Argument::NONE, nullptr, Values::NONE, nullptr,
     "show the commands and the options of convert", TurnOn<&CommandLine::help>},
    {PROGRAM_ALONE, "version", 'V', Argument::NONE, nullptr, Values::NONE, nullptr, "show the version",
     TurnOn<&CommandLine::version>},
    {PROGRAM_ALONE, "generate", 0, Argument::REQUIRED, "KIND", Values::WORDS, "complete-bash complete-zsh options",
     "print the bash or the zsh completion, or the table of\nthe options (one a line)", Keep<&CommandLine::generate>},

    {CONVERT | LOAD | SAVE, "to-jis", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "Shift_JIS to JIS; half-width katakana become full-width",
     [](CommandLine& line, const char*) { return TakeDirection(&line.convert.mode, SLATELOAD_MODE_SJIS_TO_JIS); }},
    {CONVERT | LOAD | SAVE, "to-sjis", 0, Argument::NONE, nullptr, Values::NONE, nullptr, "JIS to Shift_JIS",
     [](CommandLine& line, const char*) { return TakeDirection(&line.convert.mode, SLATELOAD_MODE_JIS_TO_SJIS); }},
    {CONVERT, "from", 0, Argument::REQUIRED, "ENC", Values::NAMES, SOURCE_ENCODING_WORDS,
     "shift_jis, jis, euc-jp, utf-8 (or an alias), or auto", Keep<&CommandLine::from>},
    {CONVERT, "to", 0, Argument::REQUIRED, "ENC", Values::NAMES, ENCODING_WORDS,
     "into ENC; bad input is refused with exit status 1", Keep<&CommandLine::to>},
    {CONVERT, "mapping", 0, Argument::REQUIRED, "MAP", Values::WORDS, "windows jis",
     "to Unicode: windows (code page 932, the default) or jis", Keep<&CommandLine::mapping>},
    {CONVERT, "line-ends", 0, Argument::REQUIRED, "END", Values::WORDS, "keep crlf lf",
     "keep (the default), crlf or lf", Keep<&CommandLine::lineEnds>},
    {CONVERT, "lossy", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "replace bad input with U+FFFD or the geta mark, and warn", TurnOn<&CommandLine::lossy>},
    {CONVERT, "bom", 0, Argument::NONE, nullptr, Values::NONE, nullptr, "begin --to utf-8 with a byte order mark",
     TurnOn<&CommandLine::byteOrderMark>},
    {CONVERT, "in-place", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "convert each FILE into a new file that takes its place", TurnOn<&CommandLine::inPlace>},
    {CONVERT, "strict", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "--to-jis, --to-sjis: exit 1 on bad source text",
     [](CommandLine& line, const char*) -> const char* {
         // The lambda names its return type because a lone `return nullptr` would otherwise make
         // it std::nullptr_t, not const char*.
         line.convert.strict = true;
         return nullptr;
     }},
    {CONVERT, "backup", 0, Argument::OPTIONAL, "SUFFIX", Values::NONE, nullptr,
     "in place, keep the original as FILE~ or FILE+SUFFIX",
     [](CommandLine& line, const char* suffix) -> const char* {
         // A null suffix means the option came without "=": --backup stores "~", --backup=.bak
         // stores ".bak".
         line.convert.backupSuffix = suffix != nullptr ? suffix : "~";
         return nullptr;
     }},
    {CONVERT, "threads", 'T', Argument::REQUIRED, "N", Values::THREAD_COUNTS, nullptr,
     "convert on N threads (0, the default: as many as help)", TakeThreads},
    {CONVERT, "progress", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "show the progress line even off a terminal",
     [](CommandLine& line, const char*) -> const char* {
         line.report.forceProgress = true;
         return nullptr;
     }},
    // The later of -q and -v counts.
    {CONVERT, "quiet", 'q', Argument::NONE, nullptr, Values::NONE, nullptr,
     "no progress line and no warnings (errors stay)",
     [](CommandLine& line, const char*) -> const char* {
         // This setter and that of --verbose each clear the other's flag, so the two are never on
         // together: -qv ends verbose, -vq ends quiet.
         line.report.quiet = true;
         line.report.verbose = false;
         return nullptr;
     }},
    {CONVERT, "verbose", 'v', Argument::NONE, nullptr, Values::NONE, nullptr,
     "one line per file: bytes, replacements, time and MB/s",
     [](CommandLine& line, const char*) -> const char* {
         line.report.verbose = true;
         line.report.quiet = false;
         return nullptr;
     }},
    {LOAD | SAVE, "delete", 0, Argument::NONE, nullptr, Values::NONE, nullptr,
     "delete FILE at the end, whatever the outcome", TurnOn<&CommandLine::deleteFile>},
    {CONVERT | GUESS | LOAD | SAVE | HELP, "help", 'h', Argument::NONE, nullptr, Values::NONE, nullptr, "this help",
     TurnOn<&CommandLine::help>},
};
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

namespace {

// Whether this build runs the command. The rows of load and save stay in the table either way, so
// code that finds or lists commands has to ask here first; IsCommandElsewhere relies on the rows
// being there.
bool Has(const Command& command) { return (command.bit & (LOAD | SAVE)) == 0 || CLIPBOARD_COMMANDS; }

// Gives both stages of the parse one kind of key, so the same lookups serve the program's options
// and a command's.
unsigned BitOf(const Command* command) { return command != nullptr ? command->bit : PROGRAM_ALONE; }

// The name may run on past `length` ("to=jis" with length 2), so the lengths are compared as well
// as the letters. Without that, "to" would match the row of to-jis, which comes first. The bit
// matters too: two rows are named help, one for the program and one for the commands.
const Option* FindLong(unsigned bit, const char* name, size_t length) {
    for (const Option& option : OPTIONS)
        if ((option.commands & bit) != 0 && std::strlen(option.longName) == length &&
            std::strncmp(option.longName, name, length) == 0)
            return &option;
    return nullptr;
}

// A row without a short letter holds 0; the test for it keeps such a row from ever matching.
const Option* FindShort(unsigned bit, char letter) {
    for (const Option& option : OPTIONS)
        if ((option.commands & bit) != 0 && option.shortName != 0 && option.shortName == letter) return &option;
    return nullptr;
}

// Looks for `value` as one whole word of a list with single spaces between its words. In "windows
// jis", "jis" is found but "win" is not, as its length differs from that of the word.
bool IsOneOf(const char* value, const char* words) {
    const size_t length = std::strlen(value);
    for (const char* at = words; *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        if (end == nullptr) end = at + std::strlen(at);
        if (static_cast<size_t>(end - at) == length && std::strncmp(at, value, length) == 0) return true;
        // Steps over the space, or stays on the terminator after the last word, which ends the
        // loop.
        at = *end == ' ' ? end + 1 : end;
    }
    return false;
}

// "--backup[=SUFFIX]", "-T, --threads N": the names as the help shows them.
std::string HelpNames(const Option& option) {
    // Without a short letter, four blanks take the place of "-T, ", so the long names line up in
    // the help.
    std::string names = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    names += std::string("--") + option.longName;
    if (option.argument == Argument::REQUIRED) names += std::string(" ") + option.valueName;
    if (option.argument == Argument::OPTIONAL) names += std::string("[=") + option.valueName + "]";
    return names;
}

// "-T/--threads N": the names in a list of options.
std::string ListedNames(const Option& option) {
    // PrintProgramUsage turns this slash into "|".
    std::string names = option.shortName != 0 ? std::string("-") + option.shortName + "/" : "";
    names += std::string("--") + option.longName;
    if (option.argument == Argument::REQUIRED) names += std::string(" ") + option.valueName;
    if (option.argument == Argument::OPTIONAL) names += std::string("[=") + option.valueName + "]";
    return names;
}

// Prints `text` with `indent` before every line but the first.
void PrintIndented(const char* text, const char* indent, FILE* stream) {
    for (const char* at = text; *at != '\0'; ++at) {
        std::fputc(*at, stream);
        if (*at == '\n') std::fputs(indent, stream);
    }
    // The closing newline is added here, so `text` should not end in one: the indent would be left
    // hanging on a line of its own.
    std::fputc('\n', stream);
}

// `first` should be seven columns wide, as "usage: " is, so that the first line meets the indent
// of those that follow.
void PrintUsageLines(const char* first, const char* usage, FILE* stream) {
    std::fputs(first, stream);
    std::fputs("slateload ", stream);
    PrintIndented(usage, "       slateload ", stream);
}

// The options of the commands in `bits` but --help, as one list after
// `title`, wrapped at 80 columns.
void PrintOptionList(const std::string& title, unsigned bits, FILE* stream) {
    // Holds the line being filled. It is printed when the next item does not fit, or at the end.
    std::string line = title;
    const char* separator = " ";
    for (const Option& option : OPTIONS) {
        if ((option.commands & bits) == 0 || std::strcmp(option.longName, "help") == 0) continue;
        const std::string item = ListedNames(option);
        // Lines are filled to 79 columns so that the comma added at a break still fits in the
        // 80th. Right after the title the separator is still a lone space, so a break there prints
        // no comma.
        if (line.size() + std::strlen(separator) + item.size() > 79) {
            std::fprintf(stream, "%s%s\n", line.c_str(), separator[0] == ',' ? "," : "");
            line = "  " + item;
        } else {
            line += separator + item;
        }
        separator = ", ";
    }
    if (line != title) std::fprintf(stream, "%s\n", line.c_str());  // a command of --help alone lists none
}

// Optimal string alignment distance: edits, with a swap of two neighbours
// as one, as typing slips them.
size_t EditDistance(const std::string& a, const std::string& b) {
    // The cell d[i * columns + j] is the distance between the first i letters of `a` and the first
    // j of `b`. Row and column 0 are the distances to an empty string: one edit for each letter.
    const size_t columns = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * columns);
    for (size_t i = 0; i <= a.size(); ++i) d[i * columns] = i;
    for (size_t j = 0; j < columns; ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j < columns; ++j) {
            // The cell above stands for dropping a letter of `a`, the one to the left for adding a
            // letter of `b`; the diagonal is free when the letters agree and costs one edit when
            // they differ.
            size_t best = std::min(d[(i - 1) * columns + j], d[i * columns + j - 1]) + 1;
            best = std::min(best, d[(i - 1) * columns + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            // Two crossed neighbours cost one edit instead of two: "form" to "from" is 1. The
            // tests of i and j come first, as the indexes reach two letters back.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[(i - 2) * columns + j - 2] + 1);
            d[i * columns + j] = best;
        }
    }
    return d.back();
}

// An option the command does not have: named, the nearest known one
// suggested; one given before any command that a command has is sent there.
// `letter` is the unknown one of a group of short options (-qx), or 0.
int UnknownOption(const Command* command, const char* argument, char letter) {
    std::string message = command != nullptr ? std::string(command->name) + " has no option " : "no option ";
    // For a letter inside a group both are named, as in '-x' (in '-qx'); a lone -x is already the
    // whole argument.
    if (letter != 0 && std::strlen(argument) > 2) {
        const char shortForm[] = {'-', letter, '\0'};
        message += Quoted(shortForm) + " (in " + Quoted(argument) + ")";
    } else {
        message += Quoted(argument);
    }
    if (command == nullptr) message += " before a command";
    const std::string nearest = NearestName(BitOf(command), true, argument);
    if (!nearest.empty()) {
        message += "; did you mean " + nearest + "?";
    } else if (command == nullptr) {
        // slateload --to-jis: an option of a command, before it.
        std::string name(argument);
        // Cuts a value off: --to=jis becomes --to. Without "=", find gives npos, the largest size,
        // and min keeps the whole length.
        name.resize(std::min(name.find('='), name.size()));
        for (const Command& known : COMMANDS) {
            if (!Has(known)) continue;
            // A long name needs at least one letter after "--", a short one exactly one after "-",
            // so a group such as -qv is not looked up. The first command in table order that has
            // the option is named: --to-jis leads to "slateload convert --to-jis".
            const bool found = name.size() > 2 && name[1] == '-'
                                   ? FindLong(known.bit, name.c_str() + 2, name.size() - 2) != nullptr
                                   : name.size() == 2 && FindShort(known.bit, name[1]) != nullptr;
            if (!found) continue;
            message += std::string("; it is an option of ") + known.name + ": slateload " + known.name + " " + name;
            break;
        }
    }
    // UsageError prints the message and the usage first, so the hint about help comes last,
    // nearest the prompt.
    const int status = UsageError(command, message.c_str());
    std::fprintf(stderr, "Try 'slateload help%s%s' for %s.\n", command != nullptr ? " " : "",
                 command != nullptr ? command->name : "", command != nullptr ? "its options" : "the commands");
    return status;
}

// Hands the value to the row's setter, a refusal said as a bad command
// line; `given` is the option as typed (for its message).
int Take(const Command* command, const Option& option, const char* given, const char* value, CommandLine* line) {
    // Runs before the setter, so the setter of a WORDS row sees only a listed word. Rows with
    // NAMES pass unchecked here, since their lists leave out the aliases.
    if (value != nullptr && option.values == Values::WORDS && !IsOneOf(value, option.words)) {
        std::string words;
        // Writes the list for the message: "keep crlf lf" becomes "keep, crlf, lf".
        for (const char* at = option.words; *at != '\0'; ++at)
            words += *at == ' ' ? std::string(", ") : std::string(1, *at);
        const std::string message = std::string(given) + " takes one of " + words + ", not " + Quoted(value);
        return UsageError(command, message.c_str());
    }
    const char* const refused = option.take(*line, value);
    // Once --help is taken its text is shown and the parse ends with ShowHelp's status, so
    // arguments after it are not read. An error in an earlier argument has already ended the parse
    // before this.
    if (refused == nullptr) return line->help ? ShowHelp(command) : PARSED;
    std::string message = refused;
    // Adds the refused value for options that take one: --threads x ends in ", not 'x'". A refused
    // second direction has no value to show.
    if (option.argument != Argument::NONE && value != nullptr) message += ", not " + Quoted(value);
    return UsageError(command, message.c_str());
}

}  // namespace

// Gives null both for an unknown name and for a command this build lacks; IsCommandElsewhere tells
// the two apart. The result points into COMMANDS and is not to be freed.
const Command* FindCommand(const char* name) {
    for (const Command& command : COMMANDS)
        if (std::strcmp(command.name, name) == 0 && Has(command)) return &command;
    return nullptr;
}

// True only for a name that has a row but does not run in this build; a mistyped name gives false.
bool IsCommandElsewhere(const char* name) {
    for (const Command& command : COMMANDS)
        if (std::strcmp(command.name, name) == 0) return !Has(command);
    return false;
}

// The message goes through "%s", so a percent sign the user typed is printed and not read as a
// format. The status is returned so that callers can end with one return statement.
int UsageError(const Command* command, const char* message) {
    Complain("slateload: %s", message);
    if (command == nullptr) PrintProgramUsage(stderr);
    else PrintUsageLines("usage: ", command->usage, stderr);
    return EXIT_USAGE;
}

// Reads from argv[*at] on. With a null command it stops at the first operand and leaves *at on it,
// the place of the command's name; if there is none, *at becomes argc. With a command it reads to
// the end and collects operands. When the result is not PARSED, *at is left as it was.
int ParseCommandLine(const Command* command, int argc, char** argv, int* at, CommandLine* line) {
    const unsigned bit = BitOf(command);
    bool optionsEnded = false;
    for (int i = *at; i < argc; ++i) {
        char* const argument = argv[i];
        // A lone "-" counts as an operand, the name of a standard stream, and so does an empty
        // argument, whose first character is the terminator.
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            // The program's options end at the command's name.
            if (command == nullptr) {
                *at = i;
                return PARSED;
            }
            line->operands.push_back(argument);
            continue;
        }
        // Only the first "--" is dropped; a later one meets the test above and is an operand.
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        int status = PARSED;
        if (argument[1] == '-') {
            const char* const name = argument + 2;
            const char* const equals = std::strchr(name, '=');
            // The option without its value, for the lookup and the messages: --threads=4 gives
            // "--threads", whose 9 characters less the two dashes leave the 7 of the name.
            const std::string given(argument,
                                    equals != nullptr ? static_cast<size_t>(equals - argument) : std::strlen(argument));
            const Option* const option = FindLong(bit, name, given.size() - 2);
            if (option == nullptr) return UnknownOption(command, argument, 0);
            const char* value = equals != nullptr ? equals + 1 : nullptr;
            // The "=" alone is enough to be refused: --lossy= has an empty value, not a null one.
            if (option->argument == Argument::NONE && value != nullptr)
                return UsageError(command, (given + " takes no value").c_str());
            // Only a required value may come from the next argument. An optional one needs the
            // "=", so in "--backup .bak" the .bak is an operand.
            if (option->argument == Argument::REQUIRED && value == nullptr) {
                if (i + 1 == argc) return UsageError(command, (given + " needs a value: " + option->valueName).c_str());
                // The next argument is taken whatever it looks like, even with a dash in front,
                // and moving i keeps the loop from reading it again.
                value = argv[++i];
            }
            status = Take(command, *option, given.c_str(), value, line);
        } else {
            // A group of short options: each letter one, and a letter that
            // takes a value takes the rest of the group, or the next argument.
            for (const char* letter = argument + 1; *letter != '\0' && status == PARSED; ++letter) {
                // In -qT4, q is set and T takes the rest, "4"; in "-qT 4", T ends the group and
                // takes the next argument.
                const Option* const option = FindShort(bit, *letter);
                if (option == nullptr) return UnknownOption(command, argument, *letter);
                const std::string given = std::string("-") + *letter;
                const char* value = nullptr;
                if (option->argument != Argument::NONE && letter[1] != '\0') {
                    value = letter + 1;
                } else if (option->argument == Argument::REQUIRED) {
                    if (i + 1 == argc)
                        return UsageError(command, (given + " needs a value: " + option->valueName).c_str());
                    value = argv[++i];
                }
                status = Take(command, *option, given.c_str(), value, line);
                // A value has used up the rest of the group, so its characters must not be read as
                // more letters.
                if (value != nullptr || line->version || line->generate != nullptr) break;
            }
        }
        if (status != PARSED) return status;
        // These two options settle what the program does, so what follows them is not read or
        // checked. The result is still PARSED; the caller has to look at the two fields.
        if (line->version || line->generate != nullptr) break;
    }
    *at = argc;
    return PARSED;
}

void PrintProgramUsage(FILE* stream) {
    const char* first = "usage: ";
    for (size_t c = 0; c < COMMAND_COUNT; ++c) {
        const Command& command = COMMANDS[c];
        if (!Has(command)) continue;
        // load and save read alike: one line, "load|save ...".
        const Command* const next = c + 1 < COMMAND_COUNT ? &COMMANDS[c + 1] : nullptr;
        const std::string name = command.name;
        const std::string usage = command.usage;
        // Two neighbouring rows become one line when their usages differ only in the command's
        // name. The next row's usage must be at least as long as its name, as substr throws when
        // it starts past the end.
        if (next != nullptr && Has(*next) && usage.compare(0, name.size(), name) == 0 &&
            usage.substr(name.size()) == std::string(next->usage).substr(std::strlen(next->name))) {
            PrintUsageLines(first, (name + "|" + next->name + usage.substr(name.size())).c_str(), stream);
            // The next command was printed with this one, so it is skipped.
            ++c;
        } else {
            PrintUsageLines(first, command.usage, stream);
        }
        first = "       ";
    }
    std::string alone;
    for (const Option& option : OPTIONS) {
        if ((option.commands & PROGRAM_ALONE) == 0) continue;
        std::string names = ListedNames(option);
        // Gives the usage line "-h|--help | -V|--version | --generate KIND". A slash in a long
        // name or a value's name would be changed too.
        std::replace(names.begin(), names.end(), '/', '|');
        alone += (alone.empty() ? "" : " | ") + names;
    }
    std::fprintf(stream, "       slateload %s\n", alone.c_str());
}

void PrintProgramHelp(FILE* stream) {
    std::fprintf(stream, "%s - Japanese text between Shift_JIS and 7-bit JIS (ISO-2022-JP)\n", PROGRAM_VERSION);
    PrintProgramUsage(stream);
    std::fputs("\ncommands:\n", stream);
    for (const Command& command : COMMANDS) {
        if (!Has(command)) continue;
        // Two blanks, nine columns of name and one blank make 12, the width of the indent for
        // further lines of the summary.
        std::fprintf(stream, "  %-9s ", command.name);
        PrintIndented(command.summary, "            ", stream);
    }
    std::fputc('\n', stream);
    // One list per set of options (load and save share theirs); --help is
    // every command's, and said once at the end.
    unsigned listed = PROGRAM_ALONE | HELP;
    for (const Command& command : COMMANDS) {
        // `listed` gathers the bits of the commands already printed, so one that was joined to an
        // earlier title does not get a second list.
        if (!Has(command) || (listed & command.bit) != 0) continue;
        std::string title = command.name;
        unsigned bits = command.bit;
        for (const Command& other : COMMANDS) {
            if (&other == &command || !Has(other) || (listed & other.bit) != 0) continue;
            // Two commands share a list only if they agree on every row of OPTIONS, both having
            // the option or both lacking it.
            bool same = true;
            for (const Option& option : OPTIONS)
                same = same && ((option.commands & command.bit) != 0) == ((option.commands & other.bit) != 0);
            if (!same) continue;
            title += std::string(" and ") + other.name;
            bits |= other.bit;
        }
        listed |= bits;
        PrintOptionList("options of " + title + ":", bits, stream);
    }
    std::fputs(
        "\n"
        "exit status: 0 done, 1 a file or the clipboard failed, 2 a bad command line.\n"
        "slateload help COMMAND says more of each; SLATELOAD_KERNEL, slateload(1).\n",
        stream);
}

void PrintCommandHelp(const Command& command, FILE* stream) {
    PrintUsageLines("usage: ", command.usage, stream);
    std::fputc('\n', stream);
    if (*command.description != '\0') {  // a command whose usage says it all has none
        std::fputs(command.description, stream);
        std::fputc('\n', stream);
    }
    std::fputs("options:\n", stream);
    // At least 20 columns, or the longest names and one blank. For convert the longest is
    // --backup[=SUFFIX], 21 columns with its four blanks, so the width is 22 and the help text is
    // indented by 24.
    size_t width = 20;
    for (const Option& option : OPTIONS)
        if ((option.commands & command.bit) != 0) width = std::max(width, HelpNames(option).size() + 1);
    const std::string indent(width + 2, ' ');
    for (const Option& option : OPTIONS) {
        if ((option.commands & command.bit) == 0) continue;
        std::fprintf(stream, "  %-*s", static_cast<int>(width), HelpNames(option).c_str());
        PrintIndented(option.help, indent.c_str(), stream);
    }
    // A null epilogue, as in the row of help, means no closing text. The description above is
    // tested for empty, not for null, so a row has to give at least "".
    if (command.epilogue != nullptr) {
        std::fputc('\n', stream);
        std::fputs(command.epilogue, stream);
    }
}

// Returns FinishStandardOutput's status, so help that could not be written ends in failure, not
// success.
int ShowHelp(const Command* command) {
    if (command == nullptr) PrintProgramHelp(stdout);
    else PrintCommandHelp(*command, stdout);
    return FinishStandardOutput("the help");
}

// Compares `name` with the long options of `commands`, or, when `options` is false, with the names
// of this build's commands, and then `commands` is not used. Gives an empty string when nothing is
// near enough.
std::string NearestName(unsigned commands, bool options, const char* name) {
    std::string wanted(name);
    wanted.resize(std::min(wanted.find('='), wanted.size()));
    std::string nearest;
    size_t nearestDistance = 0;
    size_t prefixOf = 0;
    std::string prefixed;
    auto consider = [&](const std::string& known) {
        const size_t distance = EditDistance(wanted, known);
        // Strictly less, so of two names equally near the earlier row wins.
        if (nearest.empty() || distance < nearestDistance) {
            nearest = known;
            nearestDistance = distance;
        }
        // More than three characters, so that an option needs two letters after its dashes before
        // it counts as a beginning. --to- begins both --to-jis and --to-sjis, so neither is taken
        // on this ground and the distance decides.
        if (wanted.size() > 3 && known.compare(0, wanted.size(), wanted) == 0) {
            ++prefixOf;
            prefixed = known;
        }
    };
    if (options) {
        for (const Option& option : OPTIONS)
            if ((option.commands & commands) != 0) consider(std::string("--") + option.longName);
    } else {
        for (const Command& command : COMMANDS)
            if (Has(command)) consider(command.name);
    }
    // The start of one name alone (--prog) is that name.
    if (prefixOf == 1 && prefixed != wanted) return prefixed;
    // Near enough: at most two slips, and fewer than half the letters.
    size_t letters = wanted.size();
    while (letters > 0 && wanted[wanted.size() - letters] == '-') --letters;
    if (nearest.empty() || nearestDistance == 0 || nearestDistance > 2 || nearestDistance * 2 > letters) return "";
    return nearest;
}

std::string Quoted(const char* text) {
    std::string quoted = "'";
    // Read as unsigned, because a plain char may be negative for bytes from 0x80 on and would then
    // count as a control character. Such bytes, as in Japanese file names, pass unchanged.
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != '\0'; ++at) {
        // Control characters would disturb the terminal or split the message, and a quote or
        // backslash would make the quoted text ambiguous. A newline becomes \x0A.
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
    // Cleared so that an old error is not reported as the cause. If the flush sets none, because
    // the write failed earlier and only ferror remembers it, EIO stands in.
    errno = 0;
    // Output is buffered, so a full disk or a closed pipe may show only at this flush; call it
    // after the last write.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return EXIT_OK;
    Complain("slateload: cannot write %s to standard output: %s", what, DescribeError(errno != 0 ? errno : EIO));
    return EXIT_FAILED;
}
