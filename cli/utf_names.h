// File names between UTF-8 (the program's arguments) and UTF-16 (what the
// wide Windows calls take). A name Windows allows but UTF-8 cannot spell (a
// half of a surrogate pair standing alone) survives the round trip: such a
// unit is carried as its own three bytes.
#ifndef SLATELOAD_CLI_UTF_NAMES_H
#define SLATELOAD_CLI_UTF_NAMES_H

#include <string>

std::string Utf8FromUtf16(const char16_t* text);
// The inverse of Utf8FromUtf16; a byte that starts no sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(const char* text);

#endif
