// ConvertFile's results and what it does to the files around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "bytes.h"
#include "conversion.h"

namespace {

// The conversion's record: too large for the stack.
ConversionState conversion;

TEST(ConvertFile, MissingSourceFailsAndCreatesNoTarget) {
    TempDir dir;
    EXPECT_EQ(ConvertFile(conversion, 1, dir.Path("missing").c_str(), dir.Path("target").c_str()), 1);
    EXPECT_FALSE(FileExists(dir.Path("target")));
}

TEST(ConvertFile, TargetInMissingFolderFails) {
    TempDir dir;
    WriteFile(dir.Path("source"), Hex("61"));
    EXPECT_EQ(ConvertFile(conversion, 2, dir.Path("source").c_str(), dir.Path("no/such/target").c_str()), 1);
}

TEST(ConvertFile, OtherModesTouchNoFile) {
    TempDir dir;
    WriteFile(dir.Path("source"), Hex("61"));
    for (int mode : {0, 3, -1}) {
        EXPECT_EQ(ConvertFile(conversion, mode, dir.Path("source").c_str(), dir.Path("target").c_str()), 1) << mode;
        EXPECT_FALSE(FileExists(dir.Path("target"))) << mode;
    }
}

TEST(ConvertFile, NullPathsFail) {
    EXPECT_EQ(ConvertFile(conversion, 1, nullptr, "x"), 1);
    EXPECT_EQ(ConvertFile(conversion, 1, "x", nullptr), 1);
}

TEST(ConvertFile, ExistingTargetIsTruncated) {
    TempDir dir;
    WriteFile(dir.Path("source"), Hex("61"));
    WriteFile(dir.Path("target"), Repeat("62", 5000));
    EXPECT_EQ(ConvertFile(conversion, 1, dir.Path("source").c_str(), dir.Path("target").c_str()), 0);
    EXPECT_TRUE(SameBytes(Hex("61 0d 0a"), ReadFile(dir.Path("target"))));
}

// A full disk must not pass for a finished conversion: a caller would replace a file with a truncated one.
TEST(ConvertFile, WriteErrorFails) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    for (size_t size : {size_t{3}, size_t{300000}}) {  // one that fails at the final flush, one at a block write
        WriteFile(dir.Path("source"), Repeat("61 0a", size));
        EXPECT_EQ(ConvertFile(conversion, 1, dir.Path("source").c_str(), "/dev/full"), 1) << size;
        EXPECT_EQ(ConvertFile(conversion, 2, dir.Path("source").c_str(), "/dev/full"), 1) << size;
    }
}

TEST(ConvertFile, ReadErrorFails) {
    TempDir dir;  // a folder opens as a stream on POSIX, and reading it fails
    EXPECT_EQ(ConvertFile(conversion, 1, dir.Path("").c_str(), dir.Path("target").c_str()), 1);
}

// State from one conversion must not leak into the next.
TEST(ConvertFile, EachConversionStartsAfresh) {
    TempDir dir;
    WriteFile(dir.Path("open"), Hex("1b 24 42 30 21"));  // leaves the two-byte set selected
    WriteFile(dir.Path("plain"), Hex("30 21"));
    ASSERT_EQ(ConvertFile(conversion, 2, dir.Path("open").c_str(), dir.Path("t1").c_str()), 0);
    ASSERT_EQ(ConvertFile(conversion, 2, dir.Path("plain").c_str(), dir.Path("t2").c_str()), 0);
    EXPECT_TRUE(SameBytes(Hex("30 21 0d 0a"), ReadFile(dir.Path("t2"))));

    WriteFile(dir.Path("cut"), Repeat("61", 1024));  // ends with bytes carried
    ASSERT_EQ(ConvertFile(conversion, 1, dir.Path("cut").c_str(), dir.Path("t3").c_str()), 0);
    ASSERT_EQ(ConvertFile(conversion, 1, dir.Path("plain").c_str(), dir.Path("t4").c_str()), 0);
    EXPECT_TRUE(SameBytes(Hex("30 21 0d 0a"), ReadFile(dir.Path("t4"))));
}

// Large inputs go through the block buffers on both sides.
TEST(ConvertFile, ManyBlocksOfInput) {
    Bytes line = Hex("8a bf b1 61 62 0d 0a");
    Bytes input;
    for (int i = 0; i < 40000; ++i) input.insert(input.end(), line.begin(), line.end());
    const Bytes jis = ConvertBytes(1, input);
    const Bytes expectedLine = Hex("1b 24 42 34 41 25 22 1b 28 42 61 62 0d 0a");
    ASSERT_EQ(jis.size(), expectedLine.size() * 40000);
    for (size_t at = 0; at < jis.size(); at += expectedLine.size()) {
        ASSERT_TRUE(SameBytes(expectedLine, Bytes(jis.begin() + static_cast<long>(at),
                                                  jis.begin() + static_cast<long>(at + expectedLine.size()))))
            << "line at " << at;
    }
}

// The memory source gives what the file source gives, and a writer that
// takes less than a block fails the conversion wherever that block falls.
struct CollectingWriter {
    Bytes bytes;
    size_t refuseAfter = SIZE_MAX;  // bytes accepted before a block is refused
    static bool Write(void* context, const unsigned char* data, int32_t count) {
        auto& self = *static_cast<CollectingWriter*>(context);
        if (self.bytes.size() + static_cast<size_t>(count) > self.refuseAfter) return false;
        self.bytes.insert(self.bytes.end(), data, data + count);
        return true;
    }
};

TEST(ConvertBuffer, GivesWhatConvertFileGives) {
    Bytes input = Repeat("8a bf b1 de 61 0d", 30000) + Repeat("62", 2000) + Hex("1b 24 42 30 21 0a");
    for (int mode : {1, 2}) {
        CollectingWriter writer;
        EXPECT_EQ(
            ConvertBuffer(conversion, mode, input.data(), input.size(), ByteWriter{CollectingWriter::Write, &writer}),
            0);
        EXPECT_TRUE(SameBytes(ConvertBytes(mode, input), writer.bytes)) << "mode " << mode;
    }
    CollectingWriter empty;
    EXPECT_EQ(ConvertBuffer(conversion, 1, nullptr, 0, ByteWriter{CollectingWriter::Write, &empty}), 0);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(ConvertBuffer(conversion, 0, input.data(), input.size(), ByteWriter{CollectingWriter::Write, &empty}), 1);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(ConvertBuffer, RefusedWriteFails) {
    const Bytes input = Repeat("61 0a", 100000);
    for (size_t refuseAfter : {size_t{0}, size_t{70000}, size_t{299999}}) {  // first block, a middle one, the last
        CollectingWriter writer;
        writer.refuseAfter = refuseAfter;
        EXPECT_EQ(
            ConvertBuffer(conversion, 1, input.data(), input.size(), ByteWriter{CollectingWriter::Write, &writer}), 1)
            << refuseAfter;
    }
}

}  // namespace
