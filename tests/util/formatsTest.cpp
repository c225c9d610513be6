/*
 * Checks the conversions between numbers and the texts shown to or typed by a user: unsigned
 * integers, padded and grouped numbers, byte sizes, durations and colours. Most tests are tables
 * of input and exact output, with the cases chosen at the borders where a unit, a sign or a
 * rounding step changes.
 */
#include "util/formats.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(StrToUInt, ValuesAndErrors) {
    EXPECT_EQ(strToUInt(""), 0u);
    EXPECT_EQ(strToUInt("   "), 0u);
    EXPECT_EQ(strToUInt(" 42 "), 42u);
    EXPECT_EQ(strToUInt("4294967295"), 4294967295u);
    EXPECT_EQ(strToUInt("-0"), 0u);
    try {
        strToUInt("-5");
        FAIL();
    } catch (const TconversionError& e) {
        EXPECT_STREQ(e.what(), "strToUInt: Signed value not accepted");
    }
    // 4294967296 is one more than 32 bits hold, so it must throw and not wrap to 0.
    for (const char* bad : {"abc", "1.5", "12x", "4294967296", "-"})
        EXPECT_THROW(strToUInt(bad), TconversionError) << bad;
}

TEST(NumberTexts, ZeroPadAndThousands) {
    EXPECT_EQ(zeroPad(7, 3), "007");
    EXPECT_EQ(zeroPad(12345, 3), "12345");
    EXPECT_EQ(zeroPad(0, 0), "0");
    EXPECT_EQ(groupThousands(1234567, ","), "1,234,567");
    EXPECT_EQ(groupThousands(123, ","), "123");
    EXPECT_EQ(groupThousands(1000, "."), "1.000");
    EXPECT_EQ(groupThousands(-1234567, ","), "-1,234,567");
    EXPECT_EQ(groupThousands(-123, ","), "-123");
    EXPECT_EQ(groupThousands(0, ","), "0");
    EXPECT_FALSE(thousandsSeparator().empty());
}

TEST(FormatSize, Table) {
    // The unit is chosen from the byte count before rounding: 1048575 is still below 1048576, so
    // it stays in KB although 1023.999 is printed as 1024.00. GB is the largest unit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-1, "N/A"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5LL * 1073741824 * 1024, "5120.00 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatSize(bytes), text) << bytes;
}

TEST(FormatDuration, Table) {
    // Fractions of a second are cut: 3725.9 s counts as 3725 s, which is 1 h, 2 min and 5 s.
    EXPECT_EQ(formatDuration(3725.9 / 86400), "1:02:05");
    EXPECT_EQ(formatDuration(30.0 / 24), "30:00:00");
    EXPECT_EQ(formatDuration(1.0 / 24), "1:00:00"); // not cut to 0:59:59
    EXPECT_EQ(formatDuration(0), "0:00:00");
    EXPECT_EQ(formatDuration(59.0 / 86400), "0:00:59");
}

TEST(TextToColor, Table) {
    // A Tcolor holds red in its lowest byte, so "#ff8000" becomes 0x0080FF. Three digits are
    // doubled first: "abc" is aa, bb, cc and gives 0xCCBBAA. The "$" form is taken as a number,
    // without swapping.
    const std::pair<const char*, Tcolor> cases[] = {
        {"#f00", 0x0000FF},    {"red", 0x0000FF},
        {"clRed", 0x0000FF},   {"RED", 0x0000FF},
        {"abc", 0xCCBBAA},     {"#ff8000", 0x0080FF},
        {"0000ff", 0xFF0000},  {"#12345", 0x012345},
        {"$0000FF", 0x0000FF}, {"12", 12},
        {"navy", 0x800000},    {"silver", 0xC0C0C0},
        {"255", 0x555522}, // three digits are read as hex "rgb" before any decimal reading
        {"clBtnFace", 7},  // not known: the default
        {"#zz0", 7},           {"", 7},
    };
    for (const auto& [text, color] : cases)
        EXPECT_EQ(textToColor(text, 7u), color) << text;
    EXPECT_THROW(textToColor("nonsense", std::nullopt), TconversionError);
    EXPECT_EQ(textToColor("lime", std::nullopt), 0x00FF00u);
}

} // namespace
} // namespace kiv
