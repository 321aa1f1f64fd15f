// The program itself, and the commands only some platforms have (on
// Windows, load and save move text between a file and the clipboard through
// the DLL's exports).
#ifndef SLATELOAD_CLI_PROGRAM_H
#define SLATELOAD_CLI_PROGRAM_H

// The platform's entry point calls it with the arguments.
int RunProgram(int argc, char** argv);

// Runs the command, parsed, when it is one of this platform's (load and
// save on Windows): returns true and sets *status.
struct Command;      // options.h
struct CommandLine;  // options.h
bool RunPlatformCommand(const Command& command, const CommandLine& line, int* status);

#endif
