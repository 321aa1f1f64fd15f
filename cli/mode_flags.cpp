/*
 * Turns a direction argument into the engine's mode; a mode once set is never replaced, so
 * repeating the same flag is refused too.
 */
#include "mode_flags.h"

#include <cstring>

#include "../include/slateload.h"

ModeFlag ParseModeFlag(const char* argument, int32_t* mode) {
    const bool toJis = std::strcmp(argument, "--to-jis") == 0;
    if (!toJis && std::strcmp(argument, "--to-sjis") != 0) return ModeFlag::NONE;
    if (*mode != NO_CONVERSION) return ModeFlag::SECOND_DIRECTION;
    *mode = toJis ? SLATELOAD_MODE_SJIS_TO_JIS : SLATELOAD_MODE_JIS_TO_SJIS;
    return ModeFlag::TAKEN;
}
