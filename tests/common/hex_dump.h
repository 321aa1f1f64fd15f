// Bytes as hex, for every test that shows where outputs differ.
#ifndef SLATELOAD_TESTS_HEX_DUMP_H
#define SLATELOAD_TESTS_HEX_DUMP_H

#include <cstddef>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Hex of bytes[from, from + count), clipped to the string; "..." when more follow.
std::string HexDump(const Bytes& bytes, size_t from = 0, size_t count = 64);

#endif
