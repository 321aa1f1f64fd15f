// Platforms without a Windows clipboard have no commands beyond convert
// (and the help says where load and save are).
#include "program.h"

bool RunPlatformCommand(const Command&, const CommandLine&, int*) { return false; }
