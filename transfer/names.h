// The names a call works on: the path it was given, checked and turned into
// the name the system is given, and the temporary name beside it (that name
// plus ".tmp").
#ifndef SLATELOAD_TRANSFER_NAMES_H
#define SLATELOAD_TRANSFER_NAMES_H

#include <cstdint>

#include "outcome.h"

// The longest path a caller may give: NAME_CAPACITY - 1 bytes (ANSI) or
// units (UTF-16), 4 fewer for modes 1 and 2, whose temporary name must fit
// the same bound.
constexpr int NAME_CAPACITY = 512;
constexpr int TEMP_SUFFIX_LENGTH = 4;  // ".tmp"
// A name as the system is given it: a long one made absolute, behind the
// long-name prefix, so the folder it lies in adds to its length.
constexpr int SYSTEM_NAME_CAPACITY = 4096;

struct Names {
    // What the call works on: the caller's path, or its absolute long form
    // when the path or its temporary name would pass MAX_PATH.
    wchar_t path[SYSTEM_NAME_CAPACITY];
    wchar_t temp[SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH];
    // Whether the delete flag may delete `path`: not for a path refused
    // before anything is touched (null, empty, naming no file).
    bool deletable;
};

// Checks the path and makes the names. A null or empty path, one longer than
// the mode allows, or one that names no file of its own (ends in a slash, a
// bare drive, a last part of only dots and spaces, such as "." or "...") is
// refused, and in modes 1 and 2 so is a device's name (CON, NUL, COM1,
// con.txt: SLATELOAD_ERROR_NOT_A_DISK_FILE); the path is read no further
// than the buffers could hold. The ANSI form converts the path with
// the ANSI code page once, as the system would, and then goes the same way.
bool MakeNames(Names& names, const wchar_t* path, int32_t mode, Outcome& outcome);
bool MakeNamesFromAnsi(Names& names, const char* path, int32_t mode, Outcome& outcome);

#endif
