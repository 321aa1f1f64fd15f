// Commands that exist only on some platforms: on Windows, moving text
// between a file and the clipboard through the DLL's exports.
#ifndef SLATELOAD_CLI_COMMANDS_H
#define SLATELOAD_CLI_COMMANDS_H

#include <cstdio>

void PrintPlatformUsage(FILE* stream);
void PrintPlatformHelp(FILE* stream);
// Runs argv[1] when it is a command of this platform: returns true and sets *status.
bool RunPlatformCommand(int argc, char** argv, int* status);

#endif
