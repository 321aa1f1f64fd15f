#include "bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "conversion.h"

Bytes Hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(static_cast<unsigned char>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty()) throw std::invalid_argument("odd number of hex digits: " + text);
    return bytes;
}

Bytes Repeat(const std::string& text, size_t count) {
    const Bytes unit = Hex(text);
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const size_t from = at < 16 ? 0 : at - 16;
    return ::testing::AssertionFailure() << "first difference at byte " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected @" << from << ": "
                                         << HexDump(expected, from) << "\n  actual   @" << from << ": "
                                         << HexDump(actual, from);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slateload-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

Bytes ConvertBytes(int mode, const Bytes& input, int* result, uint64_t* replacedCount) {
    static ConversionState conversion;  // too large for the stack
    TempDir dir;
    WriteFile(dir.Path("source"), input);
    const int32_t status = ConvertFile(conversion, mode, dir.Path("source").c_str(), dir.Path("target").c_str());
    if (result) *result = status;
    if (replacedCount) *replacedCount = conversion.replacedCount;
    return ReadFile(dir.Path("target"));
}
