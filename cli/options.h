// The program's commands and their options, in one table that the help, the
// "did you mean" of a mistyped option and the tests read. The parsers in
// main.cpp (convert) and in the platform's commands (load, save) take the
// same names.
#ifndef SLATELOAD_CLI_OPTIONS_H
#define SLATELOAD_CLI_OPTIONS_H

#include <cstdio>
#include <string>

struct OptionHelp {
    const char* command;    // the command it belongs to
    const char* longName;   // "--threads"
    const char* shortName;  // "-T", or nullptr
    const char* argument;   // "N", or nullptr
    const char* help;       // lines of at most 56 columns, joined by '\n'
};

// Whether this program has the command (load and save only where the
// Windows clipboard is).
bool HasCommand(const char* command);

// Whether the command exists in the program of another platform only.
bool IsCommandElsewhere(const char* command);

// The whole program's help, and one command's; each fits one screen.
void PrintProgramHelp(FILE* stream);
void PrintCommandHelp(const char* command, FILE* stream);
// The command's usage lines ("usage: slateload convert ..."), for an error.
void PrintCommandUsage(const char* command, FILE* stream);
void PrintProgramUsage(FILE* stream);

// The known name nearest to `name` (an option of the command, or a command
// when command is nullptr), or nullptr when none is near enough to be what
// was meant.
const char* NearestName(const char* command, const char* name);

// Whether the argument is an option of the command (the value of
// --threads=N aside).
bool IsKnownOption(const char* command, const char* argument);

// Whether argument is --help or -h.
bool AsksForHelp(const char* argument);

// `text` between single quotes, every control character, quote and
// backslash written as \xNN, so that a value from outside cannot break the
// message's line or forge another.
std::string Quoted(const char* text);

// Flushes standard output; on a write error says so on standard error and
// gives EXIT_FAILED, else EXIT_OK.
int FinishStandardOutput(const char* what);

#endif
