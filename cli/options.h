// The program's commands and their options, in one table (options.cpp)
// that the parse, the help, the "did you mean" of a mistyped option, the
// shell completions and the tests all read.
//
// The parse follows getopt_long's conventions: short options combine
// (-qv, -T4, -qT 4), a long option's value follows '=' or comes as the next
// argument (--threads=4, --threads 4), an optional value only after '='
// (--backup=.orig), "--" ends the options, and options and operands mix.
// A long option is written out in full: an abbreviation that is unique
// today would turn ambiguous, and a script that used it would break, as
// soon as an option is added that shares its start (--from and --to come
// beside --to-jis); a prefix is answered with the option it starts.
#ifndef SLATELOAD_CLI_OPTIONS_H
#define SLATELOAD_CLI_OPTIONS_H

#include <cstdio>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "progress.h"

// The commands, as bits of a row's `commands`. PROGRAM_ALONE: the options
// before any command (slateload --version).
enum CommandBit : unsigned {
    PROGRAM_ALONE = 1u << 0,
    CONVERT = 1u << 1,
    LOAD = 1u << 2,
    SAVE = 1u << 3,
    HELP = 1u << 4,
    GUESS = 1u << 5,
};

// What a command takes after its options.
enum class Operands { NONE, FILES, COMMAND };

struct Command {
    const char* name;
    CommandBit bit;
    Operands operands;        // what its completion offers after the options
    const char* summary;      // one line of the program's help
    const char* usage;        // the lines after "usage: slateload "
    const char* description;  // the command's help, before its options
    const char* epilogue;     // the command's help, after its options
};

// Everything the options of a command line set; a row's setter writes one
// field of it.
struct CommandLine {
    ConvertOptions convert{};  // convert, load, save: the direction; convert: the rest
    ReportSettings report{false, false, false};
    bool inPlace = false;
    bool deleteFile = false;         // load, save
    bool help = false;               // show the help and stop
    bool version = false;            // show the version and stop
    const char* generate = nullptr;  // print this (completion, table) and stop
    // convert between encodings: the names as given (checked by the conversion), or nullptr
    const char* from = nullptr;
    const char* to = nullptr;
    const char* mapping = nullptr;
    const char* lineEnds = nullptr;
    bool lossy = false;
    bool byteOrderMark = false;
    std::vector<char*> operands;  // the arguments that are no options, in their order
};

enum class Argument { NONE, REQUIRED, OPTIONAL };

// What a shell completes for an option's value.
enum class Values {
    NONE,           // nothing to offer (a free text)
    WORDS,          // one of `words`, which the parse also holds the value to
    NAMES,          // `words` offered, but the setter's reader judges the value (aliases, any case)
    THREAD_COUNTS,  // 0 to MOST_THREADS
    FILES,          // a file name
};

struct Option {
    unsigned commands;     // the CommandBits it belongs to
    const char* longName;  // "threads", written --threads
    char shortName;        // 'T', written -T; 0 for none
    Argument argument;
    const char* valueName;  // "N", shown in the help and the completions; nullptr without a value
    Values values;
    const char* words;  // Values::WORDS: the values, separated by spaces
    const char* help;   // lines of at most 55 columns, joined by '\n'
    // Takes the option with its value (nullptr when none was given); gives
    // nullptr, or a message that says why it is refused.
    const char* (*take)(CommandLine& line, const char* value);
};

extern const Command COMMANDS[];
extern const size_t COMMAND_COUNT;
extern const Option OPTIONS[];
extern const size_t OPTION_COUNT;

// "slateload 0.7.0", from the public header's version numbers.
extern const char* const PROGRAM_VERSION;

// The command of that name that this program has (load and save only where
// the Windows clipboard is), or nullptr.
const Command* FindCommand(const char* name);
// Whether the command exists in the program of another platform only.
bool IsCommandElsewhere(const char* name);

// Parses argv[*at..argc) as the options and operands of `command`
// (nullptr: the program's own options, which end at the first operand, the
// command's name, left in operands). Gives -1 when the command is to run;
// otherwise the exit status to end with, the help shown or the bad command
// line said (one line, the usage, exit 2).
constexpr int PARSED = -1;
// For the program's options, *at is the command's place on return.
int ParseCommandLine(const Command* command, int argc, char** argv, int* at, CommandLine* line);

// A bad command line: one line saying why, the command's usage (the
// program's for nullptr); gives EXIT_USAGE.
int UsageError(const Command* command, const char* message);

// The whole program's help, and one command's; each fits one screen.
void PrintProgramHelp(FILE* stream);
void PrintCommandHelp(const Command& command, FILE* stream);
void PrintProgramUsage(FILE* stream);
// Writes the help (of the command, or the program's) to standard output.
int ShowHelp(const Command* command);

// The known name nearest to `name` (an option of the commands, written with
// its dashes, or, when options is false, a command's name), or "" when none
// is near enough to be what was meant.
std::string NearestName(unsigned commands, bool options, const char* name);

// What --generate KIND prints: a shell's completion, made from the tables,
// or the option table itself, one row a line (for tests and docs).
// KIND is one of the --generate row's words.
void PrintGenerated(const char* kind, FILE* stream);

// `text` between single quotes, every control character, quote and
// backslash written as \xNN, so that a value from outside cannot break the
// message's line or forge another.
std::string Quoted(const char* text);

// Flushes standard output; on a write error says so on standard error and
// gives EXIT_FAILED, else EXIT_OK.
int FinishStandardOutput(const char* what);

#endif
