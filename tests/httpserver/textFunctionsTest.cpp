/*
 * Pins down the text helpers for URL coding, Base64, cutting strings and parsing numbers, mostly
 * as tables of input and expected output. The chop functions take their string by reference: they
 * return the front part and leave the rest in the argument, so the tests check both halves. Much
 * of the weight is on malformed or borderline input, where these helpers return something definite
 * instead of throwing.
 */
#include "httpserver/textFunctions.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Views rather than C strings, because some rows contain a zero byte and need an explicit length.
struct Pair {
    std::string_view in, out;
};

TEST(TextFunctions, UrlDecode) {
    // An escape counts only if two hex digits follow; otherwise the percent sign is copied and
    // reading goes on at the next character. In "%%41" the first sign is therefore kept and the
    // second decodes to 'A'. A plus sign is not turned into a blank.
    const Pair cases[] = {
        {"%41%zz%4", "A%zz%4"},
        {"a+b%20c", "a+b c"},
        {"%", "%"},
        {"%4", "%4"},
        {"%41", "A"},
        {"%%41", "%A"},
        {"%c3%A9", "\xC3\xA9"},
        {"%00x", std::string_view("\0x", 2)},
        {"%g1%1g", "%g1%1g"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(urlDecode(c.in), c.out);
        EXPECT_EQ(urlDecode(c.in, true), c.out);
    }
}

struct EncodeCase {
    std::string_view in;
    bool highAsEntities, encodeSpace, htmlMode;
    std::string_view out;
};

TEST(TextFunctions, UrlEncode) {
    // highAsEntities alone turns bytes above 127 into percent escapes; with htmlMode as well, each
    // character becomes one decimal entity. C3 A9 gives 3 * 64 + 41 = 233, hence &#233;. htmlMode
    // alone leaves such bytes as they are. Blanks change only with encodeSpace, and the byte 7F is
    // never escaped.
    const EncodeCase cases[] = {
        {"a b\"#%:<>?/&=+", false, false, false, "a b%22%23%25%3A%3C%3E%3F/&=+"},
        {"a b", false, true, false, "a%20b"},
        {"\x01\x1f\x7f", false, false, false, "%01%1F\x7f"},
        {"\xC3\xA9", false, false, false, "\xC3\xA9"},
        {"\xC3\xA9", true, false, false, "%C3%A9"},
        {"\xC3\xA9", false, false, true, "\xC3\xA9"},
        {"x\xC3\xA9y", true, false, true, "x&#233;y"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", true, false, true, "&#8364;&#128512;"},
        // Bytes that do not start a valid character stand for themselves.
        {"\xFF\xC3", true, false, true, "&#255;&#195;"},
        {"\xC0\xAF", true, false, true, "&#192;&#175;"},           // overlong form
        {"\xED\xA0\x80", true, false, true, "&#237;&#160;&#128;"}, // surrogate
        {"\xE2\x82", true, false, true, "&#226;&#130;"},           // cut short
        {"<\xC3\xA9 ", true, true, true, "%3C&#233;%20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << ' ' << c.highAsEntities << c.encodeSpace << c.htmlMode);
        EXPECT_EQ(urlEncode(c.in, c.highAsEntities, c.encodeSpace, c.htmlMode), c.out);
    }
}

TEST(TextFunctions, Base64) {
    const Pair cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(base64Encode(c.in), c.out);
        EXPECT_EQ(base64Decode(c.out), c.in);
    }
    // Lenient reading: short final groups and foreign characters are taken as they come.
    EXPECT_EQ(base64Decode("Zm8"), "fo");
    EXPECT_EQ(base64Decode("Zg"), "f");
    // A foreign character counts as zero bits: Z is 25, and 25 * 4 + 0 = 100, which is 'd'.
    EXPECT_EQ(base64Decode("Z*=="), "d");
    EXPECT_EQ(base64Decode("=").size(), 1u);
}

TEST(TextFunctions, Chop) {
    std::string s = "a::b::c";
    EXPECT_EQ(chop("::", s), "a");
    EXPECT_EQ(s, "b::c");
    // A separator that is not found yields the whole text and empties the string, so a loop that
    // chops until nothing is left comes to an end. An empty separator behaves the same way.
    EXPECT_EQ(chop("x", s), "b::c");
    EXPECT_EQ(s, "");
    s = "abc";
    EXPECT_EQ(chop("", s), "abc");
    EXPECT_EQ(s, "");
    s = ":x";
    EXPECT_EQ(chop(":", s), "");
    EXPECT_EQ(s, "x");
}

TEST(TextFunctions, ChopAt) {
    struct {
        std::size_t position, length;
        const char* returned;
        const char* left;
    } cases[] = {{3, 2, "ab", "ef"},   {1, 1, "", "bcdef"},  {6, 5, "abcde", ""},
                 {0, 1, "abcdef", ""}, {7, 1, "abcdef", ""}, {2, 0, "a", "bcdef"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        std::string s = "abcdef";
        EXPECT_EQ(chopAt(c.position, c.length, s), c.returned);
        EXPECT_EQ(s, c.left);
    }
}

TEST(TextFunctions, ChopLine) {
    std::string s = "one\r\ntwo\r\r\nthree\n";
    EXPECT_EQ(chopLine(s), "one");
    // Only the one CR directly before the LF belongs to the line break; the earlier one stays in
    // the line.
    EXPECT_EQ(chopLine(s), "two\r");
    EXPECT_EQ(chopLine(s), "three");
    EXPECT_EQ(s, "");
    s = "last\r";
    EXPECT_EQ(chopLine(s), "last");
}

TEST(TextFunctions, EnsureSuffixAndHeaderLine) {
    std::string s = "a\r\n";
    EXPECT_EQ(ensureSuffix(s, "\r\n"), "a\r\n");
    s = "";
    EXPECT_EQ(ensureSuffix(s, "\r\n"), "\r\n");
    s = "a\r";
    // The suffix is compared as a whole, so a lone CR is not completed but gets the full CR LF
    // after it.
    EXPECT_EQ(ensureSuffix(s, "\r\n"), "a\r\r\n");
    EXPECT_EQ(headerLine("Content-Type", "text/html"), "Content-Type: text/html\r\n");
    // An empty value drops the whole line, so callers can pass optional headers without testing
    // them first.
    EXPECT_EQ(headerLine("Content-Type", ""), "");
}

TEST(TextFunctions, ParseInt64) {
    struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {{"0", true, 0},
                 {"-1", true, -1},
                 {"+5", true, 5},
                 {"9223372036854775807", true, INT64_MAX},
                 {"9223372036854775808", false, 0},
                 {"", false, 0},
                 {"+", false, 0},
                 {"+-1", false, 0},
                 {" 1", false, 0},
                 {"1 ", false, 0},
                 {"0x10", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each row, so the zero expected of the failing rows cannot be a value left over
        // from an earlier one. The entire text must be a number: blanks, a second sign or a hex
        // prefix fail, as does 9223372036854775808, one above INT64_MAX.
        std::int64_t v = 0;
        EXPECT_EQ(parseInt64(c.text, v), c.ok);
        EXPECT_EQ(v, c.value);
    }
}

} // namespace
} // namespace kiv
