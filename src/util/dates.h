#pragma once
// Date-times as the files, options and macros keep them: days since 1899-12-30 as a double,
// the fraction being the time of day (one second is 1/86400). Conversions from the system clock
// happen here, at the edge.

#include <chrono>
#include <cstdint>
#include <string>

namespace kiv {

using TdateTime = double;

// 1970-01-01 as a day count.
inline constexpr TdateTime unixEpochDays = 25569.0;

TdateTime unixToDateTime(double unixSeconds);
double dateTimeToUnix(TdateTime t);

// A point of the system clock as a GMT day count, and as the local wall-clock day count of the
// zone in force at that instant.
TdateTime toDateTime(std::chrono::system_clock::time_point tp);
TdateTime toLocalDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point fromDateTime(TdateTime gmt);

// Now, from the program clock (platform/clock.h), so tests can fix it.
TdateTime nowGMT();
TdateTime nowLocal();

// The local zone's offset from GMT in minutes, positive east of Greenwich. It is read from the
// system once, on first use (the start-up sequence calls it early), and does not follow later
// changes of daylight time while the program runs.
int gmtOffset();

// t minus gmtOffset() minutes.
TdateTime localToGMT(TdateTime t);
TdateTime gmtToLocal(TdateTime t);

// t, already in GMT, as "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the locale.
std::string httpDate(TdateTime t);

// A date given as a plain number: above 1000000 it is Unix seconds (converted without any zone
// shift), otherwise already a day count.
TdateTime dateFromNumber(double value);

// Calendar parts of a day count, for callers that write their own date texts.
struct TdateParts {
    int year, month, day;         // month 1-12, day 1-31
    int hour, minute, second, ms; // 0-23, 0-59, 0-59, 0-999
    int weekDay;                  // 0 Sunday .. 6 Saturday
};
TdateParts decodeDateTime(TdateTime t);
TdateTime encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int ms = 0);

// English three-letter names, independent of the user's language.
const char* monthShortName(int month); // 1-12
const char* dayShortName(int weekDay); // 0 Sunday .. 6 Saturday

} // namespace kiv
