/*
 * Checks the UTF-8 decoder with valid sequences of two to four bytes and with malformed ones. A
 * length of 0 means that no multi-byte sequence starts there, which covers both ASCII and broken
 * input.
 */
#include "platform/utf8Text.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Utf8Text, SequenceAt) {
    struct {
        const char* bytes;
        std::size_t length;
        char32_t cp;
    } cases[] = {
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"a", 0, 0},                // ASCII is its own character
        {"\xC0\x80", 0, 0},         // overlong
        {"\xE0\x80\x80", 0, 0},     // overlong
        {"\xED\xA0\x80", 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xE2\x82", 0, 0},         // cut short
        {"\xC3(", 0, 0},            // not a continuation
        {"\x80", 0, 0},             // a stray continuation
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        const std::size_t n = utf8SequenceAt(c.bytes, 0, cp);
        EXPECT_EQ(n, c.length) << c.bytes;
        // The code point is compared only for a real sequence; for length 0 the test asks nothing
        // of it.
        if (n != 0) {
            EXPECT_EQ(cp, c.cp) << c.bytes;
        }
    }
    char32_t cp = 0;
    EXPECT_EQ(utf8SequenceAt("x\xC3\xA9", 1, cp), 2u);
    EXPECT_EQ(cp, 0xE9u);
    // Continuation bytes have the top bits 10: A9 is 10101001, while C3 is 11000011 and starts a
    // sequence.
    EXPECT_TRUE(isUtf8Continuation('\xA9'));
    EXPECT_FALSE(isUtf8Continuation('\xC3'));
    EXPECT_FALSE(isUtf8Continuation('a'));
}

} // namespace
} // namespace kiv
