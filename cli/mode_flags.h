// The directions, --to-jis and --to-sjis, the same for every command.
#ifndef SLATELOAD_CLI_MODE_FLAGS_H
#define SLATELOAD_CLI_MODE_FLAGS_H

#include <cstdint>

// The mode of a command that was given no direction: the bytes move unchanged.
constexpr int32_t NO_CONVERSION = 0;

// A direction's option (its row in options.cpp): sets *mode to `chosen`
// (one of the public header's modes) and gives nullptr, or, when *mode
// holds one already, the message that refuses a second.
const char* TakeDirection(int32_t* mode, int32_t chosen);

#endif
