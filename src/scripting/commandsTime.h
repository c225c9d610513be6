#pragma once
// Date-time texts for the `time` command and anything else that writes a moment the way
// templates spell it.
//
// Format letters (letter case does not matter; a run of the same letter is one token):
//   c        the short date, then a blank and the long time; the time is left out at midnight
//   d dd     day of the month, without and with a leading zero
//   ddd      day name, short (Sun .. Sat); dddd long (Sunday .. Saturday)
//   ddddd    the short date; dddddd the long date ("Sunday, January 1, 2006")
//   m mm     month, without and with a leading zero; mmm short name (Jan); mmmm long (January)
//            right after an hour token (h or hh, separators in between allowed) m and mm are
//            the minutes instead, so "hh:mm" reads as it is meant
//   yy       two-digit year; yyy and longer runs the four-digit year (y alone: two digits)
//   h hh     hour, without and with a leading zero; a 12-hour clock when an am/pm token follows
//   n nn     minutes; s ss seconds; z milliseconds, zzz with leading zeros
//   t        the short time; tt the long time
//   am/pm    "am" or "pm" as written in the format (AM/PM gives "AM"); a/p gives one letter
//   ampm     "AM" or "PM"
//   /        the date separator "/"; ":" the time separator
//   '...' "..."  literal text
// Every other character is copied as it stands. Day and month names are English whatever the
// user's language; the short date and the long time come from the user's locale, as the log's
// time stamps do.

#include "options/logFormat.h"
#include "util/dates.h"

#include <string>
#include <string_view>

namespace kiv {

std::string formatDateTime(std::string_view format, TdateTime moment,
                           const TdateForms& forms = systemDateForms());

} // namespace kiv
