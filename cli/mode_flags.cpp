/*
 * Stores the first direction given; a second, even the same, is refused.
 */
#include "mode_flags.h"

const char* TakeDirection(int32_t* mode, int32_t chosen) {
    if (*mode != NO_CONVERSION) return "one direction only: --to-jis or --to-sjis";
    *mode = chosen;
    return nullptr;
}
