/*
 * Builds byte strings from hex text, compares them with a readable dump, and runs the conversion
 * on them in two ways. ConvertBytes goes through real files in a TempDir, while
 * ConvertFromReadOnlyMemory places the text directly before an inaccessible page and gathers the
 * output through a callback. Each of the two keeps a static ConversionState that its successive
 * calls share, so neither may run on two threads at once. The replaced count is read from that
 * state after the run.
 */
#include "bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // A digit without a partner throws, so a slip in a test's hex fails that test instead of
    // losing half a byte.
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
    // Up to 16 equal bytes are shown before the difference: for at = 40 the dump starts at 24, for
    // at = 5 at 0. When one side is a prefix of the other, at is the shorter length.
    const size_t from = at < 16 ? 0 : at - 16;
    return ::testing::AssertionFailure() << "first difference at byte " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected @" << from << ": "
                                         << HexDump(expected, from) << "\n  actual   @" << from << ": "
                                         << HexDump(actual, from);
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and holds the
    // real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "slateload-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken write permission from the directory, and its entries could then not be
    // removed. The error_code overloads keep the destructor from throwing.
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

namespace {

bool Collect(void* context, const unsigned char* bytes, int32_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

}  // namespace

Bytes ConvertFromReadOnlyMemory(int mode, const Bytes& input, int* result, uint64_t* replacedCount) {
    static ConversionState conversion;
    // One mapping for every call, grown as texts need: the text ends where
    // the guard page behind it begins.
    static unsigned char* mapped = nullptr;
    static size_t mappedPages = 0;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The text's pages, rounded up, plus one guard page. With pages of 4096 bytes, 5000 bytes need
    // 2 + 1 = 3; an empty text needs the guard alone.
    const size_t pages = (input.size() + page - 1) / page + 1;
    if (pages > mappedPages) {
        if (mapped != nullptr) munmap(mapped, mappedPages * page);
        void* const fresh = mmap(nullptr, pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) throw std::runtime_error("mmap failed");
        mapped = static_cast<unsigned char*>(fresh);
        mappedPages = pages;
    }
    // The guard is the last page of the whole mapping, also when an earlier, longer text made it
    // larger than needed now. The text is set against it from below: 5000 bytes in two 4096-byte
    // pages start 3192 bytes after `first`.
    unsigned char* const guard = mapped + (mappedPages - 1) * page;
    unsigned char* const first = guard - (pages - 1) * page;
    unsigned char* const text = guard - input.size();
    mprotect(first, (pages - 1) * page, PROT_READ | PROT_WRITE);
    if (!input.empty()) std::memcpy(text, input.data(), input.size());
    mprotect(first, (pages - 1) * page, PROT_READ);
    Bytes output;
    const int32_t status = ConvertBuffer(conversion, mode, text, input.size(), ByteWriter{Collect, &output});
    // Between calls the whole mapping is closed again, so a pointer kept from an earlier
    // conversion faults when used.
    mprotect(first, (pages - 1) * page, PROT_NONE);
    if (result) *result = status;
    if (replacedCount) *replacedCount = conversion.replacedCount;
    return output;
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
