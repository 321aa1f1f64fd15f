// The files of a call: opening, reading, writing, replacing and deleting
// them through the DLL's own handles, and the engine's reader and writer over
// those. The temporary file is held open, unshared, from its creation until
// it is gone: a save renames it onto the path through that handle, a load
// reads it back through it and it goes when the handle closes, so no other
// call, here or in another process, can swap it or take it away meanwhile.
#ifndef SLATELOAD_TRANSFER_FILES_H
#define SLATELOAD_TRANSFER_FILES_H

#include <cstdint>

#include "conversion.h"
#include "outcome.h"

// Opens an existing file: shared for reading and writing, or unshared.
HANDLE OpenExisting(const wchar_t* name, DWORD access, DWORD share);
// Deletes the file by name: true when it is gone, or was not there.
bool DeleteNamed(const wchar_t* name);

// Writes exactly `count` bytes: a write that takes fewer (a full disk) is a failure.
bool WriteAll(HANDLE file, const unsigned char* bytes, SIZE_T count, Outcome& outcome);

bool Close(HANDLE file, Outcome& outcome);

// Reads the whole open file, from its start, into a new zero-filled movable
// block BLOCK_SLACK bytes larger than the file. nullptr if the file cannot
// be read, is empty or too large, or no block can be had.
HGLOBAL ReadIntoBlock(HANDLE file, Outcome& outcome);

// A load's conversion of the file at `source`: a new temporary file at
// `temp`, held open, deleted when its handle closes, and read from its start.
// INVALID_HANDLE_VALUE when the source cannot be read or converted, or the
// temporary file cannot be made.
HANDLE ConvertIntoTemporaryFile(ConversionState& conversion, int32_t mode, const wchar_t* source, const wchar_t* temp,
                                Outcome& outcome);

// A save's text, converted for modes 1 and 2, written into a new temporary
// file at `temp`, made last, and renamed onto `path` through its handle. A
// write that fails leaves no temporary file; a rename that fails, or a
// read-only file at `path`, which is not replaced (ERROR_ACCESS_DENIED, as
// Windows refuses to), leaves the whole text in it and `path` as it was.
bool SaveThroughTemporaryFile(ConversionState& conversion, int32_t mode, const unsigned char* text, SIZE_T length,
                              const wchar_t* temp, const wchar_t* path, Outcome& outcome);

// The path opened when it names a device or a pipe, else INVALID_HANDLE_VALUE
// (a disk file, nothing, or something that cannot be opened, which the
// replace then finds out). The handle is the one to write to: a pipe's
// server may wait with a single instance, which a second open would not get.
HANDLE OpenIfDevice(const wchar_t* path, DWORD access);

#endif
