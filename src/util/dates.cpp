/*
 * Converts between Unix time, clock time points, calendar fields and TdateTime, a day count whose
 * fraction is the time of day. Calendar work goes through days since 1970-01-01, shifted by
 * unixEpochDays to and from the stored count. Current time and UTC offsets come from programClock,
 * and httpDate builds its text from the fields decodeDateTime returns.
 */
#include "util/dates.h"

#include "platform/clock.h"

#include <cmath>
#include <cstdio>

namespace kiv {

namespace {

constexpr double secondsPerDay = 86400.0;
constexpr std::int64_t msPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end, so January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and
    // make yoe negative.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era is 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and gives year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0, so 10 and 11 are January and February, whose year is raised
    // by one again below.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

TdateTime unixToDateTime(double unixSeconds) {
    return unixSeconds / secondsPerDay + unixEpochDays;
}

double dateTimeToUnix(TdateTime t) {
    return (t - unixEpochDays) * secondsPerDay;
}

TdateTime toDateTime(std::chrono::system_clock::time_point tp) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    return unixToDateTime(static_cast<double>(ms) / 1000.0);
}

TdateTime toLocalDateTime(std::chrono::system_clock::time_point tp) {
    // Uses the offset in force at tp itself, unlike gmtToLocal, which applies the one offset kept
    // by gmtOffset.
    return toDateTime(tp) + static_cast<double>(programClock().utcOffset(tp).count()) / secondsPerDay;
}

std::chrono::system_clock::time_point fromDateTime(TdateTime gmt) {
    // Rounded, not truncated, because a fraction of a day seldom represents a whole millisecond
    // exactly.
    const auto ms = static_cast<std::int64_t>(std::llround(dateTimeToUnix(gmt) * 1000.0));
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

TdateTime nowGMT() {
    return toDateTime(programClock().utcNow());
}

TdateTime nowLocal() {
    return toLocalDateTime(programClock().utcNow());
}

int gmtOffset() {
    // Worked out on the first call and kept for the rest of the run, in whole minutes.
    static const int minutes = [] {
        const Tclock& clock = programClock();
        return static_cast<int>(clock.utcOffset(clock.utcNow()).count() / 60);
    }();
    return minutes;
}

TdateTime localToGMT(TdateTime t) {
    return t - gmtOffset() / 1440.0;
}

TdateTime gmtToLocal(TdateTime t) {
    return t + gmtOffset() / 1440.0;
}

TdateTime dateFromNumber(double value) {
    // Larger numbers are taken as Unix seconds, the rest as day counts: 45000.5 is returned
    // unchanged, while 1700000000 is converted. A day count of 1000000 already lies past the year
    // 4600.
    return value > 1000000 ? unixToDateTime(value) : value;
}

// Before 1899-12-30 the day count is negative while the fraction still counts forward from
// midnight, as the stored format has it: -1.25 is 1899-12-29 06:00.
TdateParts decodeDateTime(TdateTime t) {
    // The cast drops the fraction toward zero, so -1.25 gives day -1 and, through fabs, 21600000
    // ms, which is 06:00.
    std::int64_t day = static_cast<std::int64_t>(t);
    std::int64_t ms = std::llround(std::fabs(t - static_cast<double>(day)) * msPerDay);
    // Rounding can fill up the day: 2.9999999999 gives 86400000 ms, carried to day 3 at 00:00 so
    // that the hour never reads 24.
    if (ms >= msPerDay) {
        ms -= msPerDay;
        day += t < 0 ? -1 : 1;
    }
    TdateParts p{};
    const std::int64_t z = day - static_cast<std::int64_t>(unixEpochDays);
    civilFromDays(z, p.year, p.month, p.day);
    // The remainder is negative before 1970, hence the added 7; 4 is Thursday with Sunday as 0.
    // Day -1 gives 10 % 7 = 3, a Wednesday.
    p.weekDay = static_cast<int>(((z % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.ms = static_cast<int>(ms % 1000);
    return p;
}

TdateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    const double days =
        static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
        unixEpochDays;
    const double time = ((hour * 60.0 + minute) * 60.0 + second + ms / 1000.0) / secondsPerDay;
    // Mirrors decodeDateTime: below day 0 the time is subtracted, so 1899-12-29 06:00 becomes -1 -
    // 0.25 = -1.25. The fields are not range-checked.
    return days < 0 ? days - time : days + time;
}

const char* monthShortName(int month) {
    return month >= 1 && month <= 12 ? monthNames[month - 1] : "";
}

const char* dayShortName(int weekDay) {
    return weekDay >= 0 && weekDay <= 6 ? dayNames[weekDay] : "";
}

namespace {

void appendDigits(std::string& out, int value, int width) {
    // Room for four digits, so width must not exceed 4 and value must not be negative. Higher
    // digits are dropped: 123 at width 2 gives "23".
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<size_t>(width));
}

} // namespace

// Every file served carries one, so the usual four-digit years are written by hand rather than
// through snprintf; the text is the same.
std::string httpDate(TdateTime t) {
    const TdateParts p = decodeDateTime(t);
    // appendDigits cannot write a sign or a fifth digit, so such years go through snprintf. No
    // zone conversion happens here; t must already be GMT.
    if (p.year < 0 || p.year > 9999) {
        char text[48];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayShortName(p.weekDay),
                      p.day, monthShortName(p.month), p.year, p.hour, p.minute, p.second);
        return text;
    }
    std::string out;
    // The exact length of "Thu, 01 Jan 1970 00:00:00 GMT".
    out.reserve(29);
    out.append(dayShortName(p.weekDay)).append(", ");
    appendDigits(out, p.day, 2);
    out.append(" ").append(monthShortName(p.month)).append(" ");
    appendDigits(out, p.year, 4);
    out += ' ';
    appendDigits(out, p.hour, 2);
    out += ':';
    appendDigits(out, p.minute, 2);
    out += ':';
    appendDigits(out, p.second, 2);
    out.append(" GMT");
    return out;
}

} // namespace kiv
