#include "scripting/commandsTime.h"

#include "scripting/commandsChars.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(FormatDateTime, Letters) {
    const TdateForms forms{"%d.%m.%Y", "%H:%M:%S"};
    const TdateTime afternoon = encodeDateTime(2006, 1, 2, 15, 4, 5, 7); // a Monday
    const TdateTime morning = encodeDateTime(2023, 11, 9, 0, 30, 0);
    struct {
        const char* format;
        TdateTime moment;
        const char* expected;
    } cases[] = {
        {"c", afternoon, "02.01.2006 15:04:05"},
        {"c", encodeDateTime(2006, 1, 2), "02.01.2006"}, // midnight: the date alone
        {"d dd ddd dddd", afternoon, "2 02 Mon Monday"},
        {"ddddd|dddddd", afternoon, "02.01.2006|Monday, January 2, 2006"},
        {"m mm mmm mmmm", morning, "11 11 Nov November"},
        {"yy yyyy Y", afternoon, "06 2006 06"},
        {"h:n:s.z", afternoon, "15:4:5.7"},
        {"HH:NN:SS.ZZZ", afternoon, "15:04:05.007"},
        {"hh:mm", afternoon, "15:04"}, // m after an hour means minutes
        {"hh 'mm' mm", afternoon, "15 mm 04"},
        {"h:nn am/pm", afternoon, "3:04 pm"},
        {"h:nn AM/PM", morning, "12:30 AM"},
        {"hh a/p|ampm", afternoon, "03 p|PM"},
        {"t|tt", afternoon, "15:04|15:04:05"},
        {"yyyy/mm/dd \"at\" hh", afternoon, "2006/01/02 at 15"},
        {"[x]", afternoon, "[x]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTime(c.format, c.moment, forms), c.expected) << c.format;
    // Locale forms with names or a 12-hour clock are written by the C library.
    const TdateForms named{"%e %b %Y", "%I:%M:%S %p"};
    EXPECT_EQ(formatDateTime("c", afternoon, named), " 2 Jan 2006 03:04:05 PM");
    EXPECT_EQ(formatDateTime("c", afternoon, {"%y-%m-%d%%", "%H.%M.%S"}), "06-01-02% 15.04.05");
    // A year before 1000 has no leading zeros, as the C library writes it, and a form longer
    // than a date takes is written whole.
    EXPECT_EQ(formatDateTime("c", encodeDateTime(999, 3, 4, 5, 6, 7), forms), "04.03.999 05:06:07");
    const std::string longForm = std::string(70, '-') + "%d";
    EXPECT_EQ(formatDateTime("ddddd", afternoon, {longForm, "%T"}), std::string(70, '-') + "02");
}

TEST(TextCharacters, CountsAndPositions) {
    const std::string s = "añ€\xff"
                          "b"; // a stray byte counts as one character
    EXPECT_EQ(charCount(s), 5u);
    EXPECT_EQ(charPosition(s, 4), 3u); // the euro sign starts at byte 4
    EXPECT_EQ(bytePosition(s, 4), 7u);
    EXPECT_EQ(bytePosition(s, 9), s.size() + 1);
    EXPECT_EQ(upperText("añ\xff"), "AÑ\xff");
    std::string out;
    EXPECT_FALSE(appendCodePoint(out, 0xD800));
    EXPECT_FALSE(appendCodePoint(out, 0x110000));
    EXPECT_TRUE(appendCodePoint(out, 0x1F600));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace kiv
