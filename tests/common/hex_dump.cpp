/*
 * Formats a window of bytes as two-digit hex cells, each followed by a space, for test failure
 * messages.
 */
#include "hex_dump.h"

#include <cstdio>

std::string HexDump(const Bytes& bytes, size_t from, size_t count) {
    std::string out;
    char cell[4];
    for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
        out += cell;
    }
    if (from + count < bytes.size()) out += "...";
    return out;
}
