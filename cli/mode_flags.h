// The direction flags, --to-jis and --to-sjis, the same for every command.
#ifndef SLATELOAD_CLI_MODE_FLAGS_H
#define SLATELOAD_CLI_MODE_FLAGS_H

#include <cstdint>

// The mode of a command that was given no direction: the bytes move unchanged.
constexpr int32_t NO_CONVERSION = 0;

enum class ModeFlag { NONE, TAKEN, SECOND_DIRECTION };

// When argument is a direction flag, sets *mode to its mode (one of the
// public header's) and says TAKEN, or SECOND_DIRECTION when *mode held one.
ModeFlag ParseModeFlag(const char* argument, int32_t* mode);

#endif
