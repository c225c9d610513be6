/*
 * Checks dates held as a floating-point count of days from 30 December 1899, with the time as the
 * fraction: HTTP formatting, conversion to and from Unix time, and the current time read through
 * the replaceable program clock.
 */
#include "util/dates.h"

#include "support/fakeClock.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Dates, HttpDate) {
    EXPECT_EQ(httpDate(encodeDateTime(1994, 11, 6, 8, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(httpDate(unixToDateTime(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(httpDate(encodeDateTime(2000, 2, 29, 23, 59, 59)), "Tue, 29 Feb 2000 23:59:59 GMT");
    EXPECT_EQ(httpDate(encodeDateTime(2038, 1, 19, 3, 14, 8)), "Tue, 19 Jan 2038 03:14:08 GMT");
}

TEST(Dates, DayCountsAndUnixTime) {
    EXPECT_EQ(encodeDateTime(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDateTime(1970, 1, 1), unixEpochDays);
    EXPECT_DOUBLE_EQ(encodeDateTime(1970, 1, 1, 12), 25569.5);
    EXPECT_DOUBLE_EQ(dateTimeToUnix(unixToDateTime(1700000000)), 1700000000.0);
    // 86400 * 20 is 1728000, over the limit, so it is read as seconds and lands 20 days after the
    // epoch; 45000.5 below stays a day count.
    EXPECT_DOUBLE_EQ(dateFromNumber(86400 * 20), unixEpochDays + 20); // above 1000000: Unix seconds
    EXPECT_DOUBLE_EQ(dateFromNumber(45000.5), 45000.5);
    // Day -1 is 29 December and .25 of a day is 6 hours, so the fraction is added even before day
    // zero.
    const TdateParts before = decodeDateTime(-1.25); // the fraction counts from midnight
    EXPECT_EQ(before.year, 1899);
    EXPECT_EQ(before.day, 29);
    EXPECT_EQ(before.hour, 6);
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 29, 6), -1.25);
    // 0.4 ms beyond .999 must round down, not carry into the next second.
    const TdateParts rounded = decodeDateTime(encodeDateTime(2020, 5, 17, 23, 59, 59, 999) + 0.4 / 86400000);
    EXPECT_EQ(rounded.second, 59);
    EXPECT_EQ(rounded.ms, 999);
}

TEST(Dates, FromTheProgramClock) {
    {
        TfakeClock fake;
        fake.utc = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        fake.offset = std::chrono::hours(2);
        TclockInstall installed(fake);
        EXPECT_DOUBLE_EQ(nowGMT(), unixToDateTime(1700000000));
        EXPECT_DOUBLE_EQ(nowLocal(), unixToDateTime(1700000000 + 7200));
        EXPECT_EQ(fromDateTime(nowGMT()), fake.utc);
    }
    // The real clock is back here, so these checks must hold in whatever time zone the test runs.
    EXPECT_DOUBLE_EQ(localToGMT(gmtToLocal(1000.5)), 1000.5);
    EXPECT_NEAR(gmtToLocal(1000) - 1000, gmtOffset() / 1440.0, 1e-9);
}

} // namespace
} // namespace kiv
