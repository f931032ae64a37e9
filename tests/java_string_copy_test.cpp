/*
 * Checks that allocAndConvertString gives a new[] copy of a Java string's modified UTF-8 bytes and
 * hands the borrowed chars back to JNI. The rows of the table run through one parameterised body,
 * where FakeJni counts the chars handed out and back. A separate test covers a string whose chars
 * cannot be had.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exif_handle.h"
#include "java_string_copy.h"
#include "fake_jni.h"

namespace {

struct CopyCase {
    const char *name;
    std::string modifiedUtf8;
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class StringCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StringCopy, CopiesTheBytesAndHandsTheCharsBack) {
    FakeJni jni;
    jstring s = jni.string(GetParam().modifiedUtf8);
    jstring before = s;
    char *copy = allocAndConvertString(jni.env(), s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), GetParam().modifiedUtf8);
    // The length would fall short if a raw zero byte reached the copy: U+0000 comes as C0 80, so
    // the EmbeddedNul row is 4 bytes long.
    EXPECT_EQ(std::strlen(copy), GetParam().modifiedUtf8.size());
    EXPECT_EQ(s, before) << "the caller's variable must not change";
    EXPECT_EQ(jni.charsHandedOut(), 1);
    EXPECT_EQ(jni.charsHandedBack(), 1);
    delete[] copy;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, StringCopy,
    ::testing::Values(
        CopyCase{"Empty", ""}, CopyCase{"Ascii", "/sdcard/DCIM/IMG_0001.jpg"},
        // U+1F600 as a surrogate pair, each half its own 3-byte sequence,
        // and U+0000 as C0 80: the modified UTF-8 form reaches the caller.
        CopyCase{"Supplementary", "a\xED\xA0\xBD\xED\xB8\x80" "b"},
        CopyCase{"EmbeddedNul", "x\xC0\x80y"}),
    [](const ::testing::TestParamInfo<CopyCase> &i) { return std::string(i.param.name); });

TEST(StringCopyFailure, NoCharsGivesNullAndReleasesNothing) {
    FakeJni jni;
    jstring s = jni.stringWithoutChars();
    EXPECT_EQ(allocAndConvertString(jni.env(), s), nullptr);
    EXPECT_EQ(jni.charsHandedOut(), 0);
    EXPECT_EQ(jni.charsHandedBack(), 0);
}

}  // namespace
