// On Windows: the UTF-8 of the program's arguments as the UTF-16 that the
// wide Windows calls take, and back.
#ifndef SLATELOAD_CLI_WINDOWS_NAMES_H
#define SLATELOAD_CLI_WINDOWS_NAMES_H

#include <string>

std::wstring WidePath(const char* path);
std::string Utf8Name(const wchar_t* wide);

#endif
