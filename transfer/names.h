// The names a call works on: the path it was given, checked, and the
// temporary name beside it (the path plus ".tmp").
#ifndef SLATELOAD_TRANSFER_NAMES_H
#define SLATELOAD_TRANSFER_NAMES_H

#include <cstdint>

#include "outcome.h"

// One call's copy of the path: at most NAME_CAPACITY - 1 units, or 4 fewer
// for modes 1 and 2, whose temporary name must fit the same buffer. Mode 0's
// save goes through the temporary name too, so the buffer has room for it.
constexpr int NAME_CAPACITY = 512;
constexpr int TEMP_SUFFIX_LENGTH = 4;  // ".tmp"

// The path and, behind it in a buffer of its own, the temporary name.
template <typename Char>
struct Names {
    const Char* path;
    Char temp[NAME_CAPACITY + TEMP_SUFFIX_LENGTH];
};

// Checks path and makes the temporary name. A null or empty path, or one
// longer than the name buffer allows for the mode, is refused; the path is
// read no further than the buffer could hold.
template <typename Char>
bool MakeNames(Names<Char>& names, const Char* path, int32_t mode, Outcome& outcome);

#endif
