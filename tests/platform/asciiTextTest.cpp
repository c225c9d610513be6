/*
 * Pins down text helpers that treat only ASCII letters as having case and leave other bytes as
 * they are. Comparison, ordering, searching, trimming and hex conversion are each tried at their
 * edges, such as empty text, prefixes and bytes above 127.
 */
#include "platform/asciiText.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(AsciiText, CaseFoldingIsAsciiOnly) {
    EXPECT_TRUE(sameIgnoringCase("Keep-Alive", "kEEP-aLIVE"));
    EXPECT_FALSE(sameIgnoringCase("\xC3\xA9", "\xC3\x89")) << "UTF-8 letters stay apart";
    EXPECT_FALSE(sameIgnoringCase("abc", "abcd"));
    EXPECT_TRUE(startsWithIgnoringCase("BYTES=1", "bytes="));
    EXPECT_FALSE(startsWithIgnoringCase("byte", "bytes="));
    EXPECT_EQ(upperCase("http/1.1x\xC3\xA9"), "HTTP/1.1X\xC3\xA9");
    EXPECT_EQ(lowerCase("KIV.Diff.TPL\xC3\x89"), "kiv.diff.tpl\xC3\x89");
}

TEST(AsciiText, OrderFoldsToUpperCase) {
    EXPECT_TRUE(lessIgnoringCase("apple", "BANANA"));
    EXPECT_FALSE(lessIgnoringCase("b", "A"));
    EXPECT_FALSE(lessIgnoringCase("ab", "AB"));
    // When one text is a prefix of the other, the shorter sorts first.
    EXPECT_TRUE(lessIgnoringCase("ab", "ABC"));
    // Folding to upper case puts "_" after every letter; folding to lower would put it before.
    EXPECT_TRUE(lessIgnoringCase("z", "_"));
    EXPECT_TRUE(lessIgnoringCase("\x7f", "\x80")) << "bytes compare unsigned";
}

TEST(AsciiText, FindIgnoringCase) {
    EXPECT_EQ(findIgnoringCase("aXbxc", "xc"), 3u);
    EXPECT_EQ(findIgnoringCase("aXbxc", "X", 2), 3u);
    EXPECT_EQ(findIgnoringCase("abc", "abcd"), std::string_view::npos);
    // An empty needle is found at the start position itself, while a start beyond the end finds
    // nothing.
    EXPECT_EQ(findIgnoringCase("abc", "", 1), 1u);
    EXPECT_EQ(findIgnoringCase("abc", "a", 9), std::string_view::npos);
    EXPECT_TRUE(containsIgnoringCase("Upgrade, CLOSE", "close"));
    EXPECT_FALSE(containsIgnoringCase("Upgrade", "closed"));
}

TEST(AsciiText, TrimBlanksAndHexDigits) {
    // The length is given because the text begins with a zero byte, at which a view made from the
    // bare pointer would end.
    EXPECT_EQ(trimBlanks(std::string_view("\0 \t a b \r\n", 10)), "a b");
    EXPECT_EQ(trimBlanks(" \t "), "");
    EXPECT_EQ(trimBlanks("\xC2\xA0x"), "\xC2\xA0x") << "bytes above 127 are not blanks";
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
    // '/' is the character just before '0', as 'g' is the one just after 'f'.
    EXPECT_EQ(hexDigitValue('/'), -1);
    std::string hex = "x";
    for (unsigned char c : {0x00, 0x0F, 0xA5, 0xFF})
        appendHexByte(hex, c);
    EXPECT_EQ(hex, "x000FA5FF");
}

} // namespace
} // namespace kiv
