// The program's file names between UTF-16 and UTF-8: every kind of unit,
// and the lone halves of surrogate pairs that Windows names may hold.
#include <gtest/gtest.h>

#include <string>

#include "utf_names.h"

namespace {

struct NameCase {
    const char* name;
    std::u16string wide;
    std::string bytes;
};

TEST(UtfNames, EachKindOfUnitBothWaysAndLoneSurrogatesSurvive) {
    const NameCase cases[] = {
        {"ascii", u"memo.jis", "memo.jis"},
        {"two bytes", u"\u00e9", "\xc3\xa9"},
        {"katakana", u"\u30e1\u30e2.jis", "\xe3\x83\xa1\xe3\x83\xa2.jis"},
        {"a pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        // Not UTF-8 strictly: each lone half is carried as its own three bytes.
        {"lone high half", std::u16string(1, char16_t(0xD83D)) + u"a",
         "\xed\xa0\xbd"
         "a"},
        {"lone low half", u"a" + std::u16string(1, char16_t(0xDE00)), "a\xed\xb8\x80"},
        {"low before high", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xed\xb8\x80\xed\xa0\xbd"},
        {"high at the end", u"x" + std::u16string(1, char16_t(0xDBFF)), "x\xed\xaf\xbf"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8FromUtf16(c.wide.c_str()), c.bytes);
        EXPECT_EQ(Utf16FromUtf8(c.bytes.c_str()), c.wide);
    }
}

TEST(UtfNames, BytesThatStartNoSequenceBecomeReplacementCharacters) {
    EXPECT_EQ(Utf16FromUtf8("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(Utf16FromUtf8("\xe3\x83"), u"\uFFFD");          // cut short at the end
    EXPECT_EQ(Utf16FromUtf8("\xf4\x90\x80\x80"), u"\uFFFD");  // above U+10FFFF
}

}  // namespace
