/*
 * Checks the text conversions: URL-encoded lists, hosts in URLs, HTML entities, line breaks, hex
 * escapes and key=value lines. The expected values settle the edge cases, such as malformed
 * escapes, missing keys and mixed line ends, and the escape and unescape pairs are also run
 * against each other.
 */
#include "util/encodings.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using TstringList = std::vector<std::string>;

TEST(ParseUrlEncoded, Pieces) {
    TstringList list{"kept"};
    // Pieces are appended after what the list already holds. The doubled & yields an empty piece,
    // and the malformed %zz and %4 stay as they are.
    parseUrlEncoded("a=1&b=x+y%20z&&c=%2B%zz%4", list);
    EXPECT_EQ(list, (TstringList{"kept", "a=1", "b=x y z", "", "c=+%zz%4"}));
    list.clear();
    parseUrlEncoded("a=1&", list);
    // A trailing & adds no empty piece, though a leading one does.
    EXPECT_EQ(list, (TstringList{"a=1"}));
    list.clear();
    parseUrlEncoded("&a", list);
    EXPECT_EQ(list, (TstringList{"", "a"}));
    list.clear();
    parseUrlEncoded("", list);
    EXPECT_TRUE(list.empty());
    parseUrlEncoded("n=%C3%A9", list); // bytes, no conversion
    EXPECT_EQ(list, (TstringList{"n=\xC3\xA9"}));
}

// The port stays part of the host, and the last @ ends the user part, so a@b@c gives c.
TEST(HostOfURL, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:8080/x/y", "h:8080"},
        {"HTTPS://user:pw@Example.org/", "Example.org"},
        {"example.org/a", "example.org"},
        {"ftp://a@b@c/d", "c"},
        {"", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(hostOfURL(url), host) << url;
}

TEST(HtmlEncode, Entities) {
    EXPECT_EQ(htmlEncode("<a href=\"x\">Tom's & Jerry</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom&#039;s &amp; Jerry&lt;/a&gt;");
    EXPECT_EQ(htmlEncode("\xC3\xA9"), "\xC3\xA9");
}

TEST(NewLines, Style) {
    EXPECT_EQ(newLineStyle("abc"), nlNone);
    EXPECT_EQ(newLineStyle("a\rb\r"), nlCR);
    EXPECT_EQ(newLineStyle("a\nb\n"), nlLF);
    EXPECT_EQ(newLineStyle("a\r\nb\r\n"), nlCRLF);
    EXPECT_EQ(newLineStyle("a\r\nb\n"), nlMixed);
    EXPECT_EQ(newLineStyle("a\r\nb\r"), nlMixed);
    // LF followed by CR is two separate breaks, not a reversed pair.
    EXPECT_EQ(newLineStyle("\n\r"), nlMixed);
}

TEST(NewLines, EscapeAndUnescape) {
    EXPECT_EQ(escapeNewLines("a\r\nb\rc\nd\n\re"), "a\\nb\\nc\\nd\\n\\ne");
    EXPECT_EQ(escapeNewLines("lit\\n"), "lit\\\\n");
    EXPECT_EQ(unescapeNewLines("lit\\\\n"), "lit\\n"); // the literal pair comes back, no break
    EXPECT_EQ(unescapeNewLines("a\\nb"), "a\r\nb");
    // Read from the left: the first two backslashes become one, then the third with n becomes a
    // line break.
    EXPECT_EQ(unescapeNewLines("a\\\\\\nb"), "a\\\r\nb");
    EXPECT_EQ(unescapeNewLines("a\\x\\"), "a\\x\\");
    // These come back exactly because their only real breaks are CRLF; other breaks return as
    // CRLF, as the last check shows.
    for (const char* s : {"", "x", "a\\b\r\nc\\\\n\\", "\\n\r\n\\\\"}) {
        EXPECT_EQ(unescapeNewLines(escapeNewLines(s)), s) << s;
        EXPECT_EQ(escapeNewLines(s).find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_EQ(unescapeNewLines(escapeNewLines("a\nb\rc")), "a\r\nb\r\nc");
}

TEST(EscapeAsHex, Quotes) {
    EXPECT_EQ(escapeAsHex("it's \"x\"", "'\""), "it\\x27s \\x22x\\x22");
    EXPECT_EQ(escapeAsHex("\xE9", "\xE9"), "\\xE9");
}

TEST(KeyInText, Get) {
    // The key must begin a line, so the a inside xa does not count.
    EXPECT_EQ(getKeyInText("xa=2\r\na=1", "a"), "1");
    EXPECT_EQ(getKeyInText("A=one\r\n", "a="), "one");
    EXPECT_EQ(getKeyInText("a= spaced \nb=2", "a"), " spaced ");
    EXPECT_EQ(getKeyInText("b=2", "a", "none"), "none");
    // A key with an empty value is still found, so the default is not used.
    EXPECT_EQ(getKeyInText("a=", "a", "none"), "");
    EXPECT_EQ(getKeyInText("ab=1\ra=2", "a"), "2");
}

TEST(KeyInText, Set) {
    EXPECT_EQ(setKeyInText("a=1\r\nb=2\r\n", "a", "9"), "a=9\r\nb=2\r\n");
    // Key case is ignored in the search, but the line keeps its own spelling and the text its LF
    // breaks.
    EXPECT_EQ(setKeyInText("a=1\nb=2", "B", "x"), "a=1\nb=x");
    EXPECT_EQ(setKeyInText("a=1", "c", "3"), "a=1\r\nc=3\r\n");
    EXPECT_EQ(setKeyInText("a=1\r\n", "c", "3"), "a=1\r\nc=3\r\n");
    // Even empty text gets a break before the added line.
    EXPECT_EQ(setKeyInText("", "c", "3"), "\r\nc=3\r\n");
    // With an empty value, the key argument may carry the whole key=value line.
    EXPECT_EQ(setKeyInText("a=1\r\n", "a=7", ""), "a=7\r\n");
    EXPECT_EQ(getKeyInText(setKeyInText("x=1", "name with blank", "v=w"), "name with blank"), "v=w");
}

} // namespace
} // namespace kiv
