// Byte strings for tests: written as hex, compared with a hex dump of where they differ.
#ifndef SLATELOAD_TESTS_BYTES_H
#define SLATELOAD_TESTS_BYTES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_dump.h"

// "1b 24 42" -> {0x1B, 0x24, 0x42}; spaces are ignored.
Bytes Hex(const std::string& text);
// `count` copies of the bytes `text` spells in hex.
Bytes Repeat(const std::string& text, size_t count);
Bytes operator+(Bytes a, const Bytes& b);

// Equal, or a message with the first differing offset and both sides around it in hex.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual);

// Runs ConvertFile on a temporary file holding `input` and returns the target's
// bytes; `replacedCount` receives the conversion's count of geta marks.
Bytes ConvertBytes(int mode, const Bytes& input, int* result = nullptr, uint64_t* replacedCount = nullptr);

// Runs ConvertBuffer on `input` where it stands in read-only memory that ends
// at a page the process may not touch, so that a conversion that wrote to
// the caller's text, or read behind its end, faults.
Bytes ConvertFromReadOnlyMemory(int mode, const Bytes& input, int* result = nullptr, uint64_t* replacedCount = nullptr);

// A fresh temporary directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

#endif
