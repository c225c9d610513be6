/*
 * Checks percent decoding through tables of input and expected text: valid escapes become bytes,
 * and malformed ones stay as they are.
 */
#include "platform/percentDecode.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(PercentDecode, Cases) {
    struct {
        const char* in;
        bool plusAsSpace;
        const char* out;
    } cases[] = {
        {"a%20b", false, "a b"},     {"%41%6a%6A", false, "Ajj"},
        {"100%", false, "100%"},     {"%4", false, "%4"},
        {"%zz%4g", false, "%zz%4g"}, {"%%41", false, "%A"},
        {"a+b%2B", false, "a+b+"},   {"a+b%2B", true, "a b+"},
        {"%2", true, "%2"},          {"", true, ""},
    };
    // In "%%41" the first percent sign has no two hex digits after it and stays, then "%41" gives
    // "A".
    for (const auto& c : cases)
        EXPECT_EQ(percentDecoded(c.in, c.plusAsSpace), c.out) << c.in << " plusAsSpace=" << c.plusAsSpace;
    // The lengths are given because the decoded zero byte would otherwise end the expected string.
    EXPECT_EQ(percentDecoded(std::string_view("%00x", 4)), std::string("\0x", 2));
}

TEST(PercentDecode, AppendsToWhatIsThere) {
    std::string out = "n=";
    appendPercentDecoded("v%3D1", out);
    EXPECT_EQ(out, "n=v=1");
}

} // namespace
} // namespace kiv
