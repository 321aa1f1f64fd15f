// Platforms without a Windows clipboard have no commands beyond convert.
#include <cstring>

#include "platform.h"

void PrintPlatformUsage(FILE*) {}
void PrintPlatformHelp(FILE*) {}

bool RunPlatformCommand(int, char** argv, int* status) {
    if (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "save") != 0) return false;
    std::fprintf(stderr, "slateload: '%s' moves text to or from the Windows clipboard: use slateload.exe on Windows\n",
                 argv[1]);
    *status = 2;
    return true;
}
