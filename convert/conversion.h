// The conversion engine: Shift_JIS <-> 7-bit JIS (ISO-2022-JP framing), file to file.
//
// The caller owns the record that holds every piece of state and every
// buffer of a conversion, so a conversion allocates nothing and reaches no
// global: the DLL keeps one under its lock, a program one per thread. The
// engine takes no locks.
#ifndef SLATELOAD_CONVERT_CONVERSION_H
#define SLATELOAD_CONVERT_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "records.h"

// Whether `mode` converts (MODE_SJIS_TO_JIS or MODE_JIS_TO_SJIS); every other
// mode moves bytes unchanged where a caller copies, and converts nothing here.
bool IsConvertingMode(int32_t mode);

// Converts sourcePath into targetPath (created or truncated). Mode 1 turns
// Shift_JIS into JIS, mode 2 JIS into Shift_JIS; every line end comes out as
// CR LF. Returns 0 when the whole source was converted and written, 1 when a
// file cannot be opened, read, written or closed, or the mode is neither 1
// nor 2 (then no file is touched).
int32_t ConvertFile(ConversionState& state, int32_t mode, const char* sourcePath, const char* targetPath);

// The same conversion over streams the caller opened and will close. The
// target is flushed but not closed; a later close error is the caller's to
// see. Returns 0 or 1 as ConvertFile does; on 1, ferror() on the streams
// tells which side failed.
int32_t ConvertStream(ConversionState& state, int32_t mode, FILE* source, FILE* target);

// The same conversion from the reader to the writer. Returns 0 when the whole
// source was read and written, 1 when the reader failed, the writer refused
// a block, or the mode is neither 1 nor 2 (then neither is called).
int32_t ConvertWith(ConversionState& state, int32_t mode, ByteReader reader, ByteWriter writer);

// The same conversion of `length` bytes in memory to the writer.
int32_t ConvertBuffer(ConversionState& state, int32_t mode, const unsigned char* text, size_t length,
                      ByteWriter writer);

// ConvertPiece, which converts a piece of a text cut for parallel
// conversion, is declared with the cuts in block_cuts.h.

#endif
