// The files of a call: opening, reading, writing and replacing them through
// the DLL's own handles, and the engine's reader and writer over those.
#ifndef SLATELOAD_TRANSFER_FILES_H
#define SLATELOAD_TRANSFER_FILES_H

#include <cstdint>

#include "conversion.h"
#include "outcome.h"

// The system's file calls for each kind of name.
HANDLE OpenNamed(const char* name, DWORD access, DWORD share, DWORD disposition);
HANDLE OpenNamed(const wchar_t* name, DWORD access, DWORD share, DWORD disposition);
void DeleteNamed(const char* name);
void DeleteNamed(const wchar_t* name);
BOOL ReplaceNamed(const char* from, const char* to);
BOOL ReplaceNamed(const wchar_t* from, const wchar_t* to);

// Writes exactly `count` bytes: a write that takes fewer (a full disk) is a failure.
bool WriteAll(HANDLE file, const unsigned char* bytes, SIZE_T count, Outcome& outcome);

bool Close(HANDLE file, Outcome& outcome);

// Converts the file at `source` into the file at `target` (created or truncated).
template <typename Char>
bool ConvertNamed(ConversionState& conversion, int32_t mode, const Char* source, const Char* target,
                  Outcome& outcome);

// Reads the whole named file into a new zero-filled movable block
// BLOCK_SLACK bytes larger than the file. nullptr if the file cannot be opened
// or read, is empty or too large, or no block can be had.
template <typename Char>
HGLOBAL ReadIntoBlock(const Char* name, Outcome& outcome);

// Writes the text, converted for modes 1 and 2, into the temporary file and
// makes it last. The temporary file is removed again unless it holds the
// whole text.
template <typename Char>
bool WriteTemporaryFile(ConversionState& conversion, const Char* temp, int32_t mode, const unsigned char* text,
                        SIZE_T length, Outcome& outcome);

// The path opened when it names a device or a pipe, else INVALID_HANDLE_VALUE
// (a disk file, nothing, or something that cannot be opened, which the
// replace then finds out). The handle is the one to write to: a pipe's
// server may wait with a single instance, which a second open would not get.
template <typename Char>
HANDLE OpenIfDevice(const Char* path, DWORD access);

#endif
