/*
 * Checks the conversion of UTF-8 text to the modified UTF-8 that JNI strings use. Most cases go
 * through one helper, and its result is compared with exact bytes and, for valid and malformed
 * input, also passed to a separate validity check. The last test calls the converter directly,
 * because there the buffer size is what matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_jni.h"
#include "modified_utf8.h"

namespace {

// The buffer is sized for 64 input bytes, so longer test strings need a larger one. Input goes in
// as a C string and ends at its first NUL.
std::string converted(const std::string &text) {
    char out[imglib::modifiedUtf8Capacity(64)];
    EXPECT_TRUE(imglib::toModifiedUtf8(text.c_str(), out, sizeof out));
    return out;
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ModifiedUtf8, ValidUtf8UpToThreeBytesPassesUnchanged) {
    for (const std::string text : {"", "plain ASCII 1/160", "\x7F\x01",
                                   "\xC2\x80 \xDF\xBF",                  // U+0080, U+07FF
                                   "\xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF",  // U+0800, U+D7FF, U+FFFF
                                   "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC"}) {
        EXPECT_EQ(converted(text), text);
        EXPECT_TRUE(isModifiedUtf8(converted(text)));
    }
}

// Each half of the pair is encoded as three bytes, so four bytes become six. U+1F600 less 0x10000
// is 0xF600, which gives D83D and DE00, written ED A0 BD and ED B8 80.
TEST(ModifiedUtf8, FourByteSequencesBecomeSurrogatePairs) {
    EXPECT_EQ(converted("\xF0\x90\x80\x80"), "\xED\xA0\x80\xED\xB0\x80");       // U+10000
    EXPECT_EQ(converted("a\xF0\x9F\x98\x80z"), "a\xED\xA0\xBD\xED\xB8\x80z");   // U+1F600
    EXPECT_EQ(converted("\xF4\x8F\xBF\xBF"), "\xED\xAF\xBF\xED\xBF\xBF");       // U+10FFFF
}

// Replacement is per byte, not per broken sequence: E2 82 gives two. Literals such as "\xC3" "A"
// are split because the hex escape would otherwise take in the A.
TEST(ModifiedUtf8, EveryByteOutsideAValidSequenceBecomesOneReplacementCharacter) {
    struct {
        const char *what;
        std::string in;
        std::string out;
    } cases[] = {
        {"Latin-1", "Caf\xE9", "Caf" + kFffd},
        {"stray continuation", "\x80" "a\xBF", kFffd + "a" + kFffd},
        {"two-byte lead at the end", "ab\xC3", "ab" + kFffd},
        {"three-byte form cut short", "\xE2\x82", kFffd + kFffd},
        {"four-byte form cut short", "\xF0\x9F\x98", kFffd + kFffd + kFffd},
        {"lead followed by ASCII", "\xC3" "A", kFffd + "A"},
        {"overlong NUL", "\xC0\x80", kFffd + kFffd},
        {"overlong slash", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
        {"encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"bytes F5 to FF", "\xF5\xFE\xFF", kFffd + kFffd + kFffd},
        {"valid after invalid", "\xE9\xC3\xA9", kFffd + "\xC3\xA9"},
    };
    for (const auto &c : cases) {
        std::string out = converted(c.in);
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_TRUE(isModifiedUtf8(out)) << c.what;
    }
}

TEST(ModifiedUtf8, TheCapacityHoldsTheWorstCaseAndASmallerBufferGivesEmptyText) {
    // FF is never valid, so each byte grows to three: 24 become 72, plus the terminator.
    std::string worst(24, '\xFF');
    char exact[imglib::modifiedUtf8Capacity(24)];
    ASSERT_TRUE(imglib::toModifiedUtf8(worst.c_str(), exact, sizeof exact));
    EXPECT_EQ(std::string(exact).size(), 72u);

    char small[sizeof exact - 1];
    EXPECT_FALSE(imglib::toModifiedUtf8(worst.c_str(), small, sizeof small));
    EXPECT_STREQ(small, "");
    // Room for the terminator alone.
    char tiny[1];
    EXPECT_FALSE(imglib::toModifiedUtf8("a", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

}  // namespace
