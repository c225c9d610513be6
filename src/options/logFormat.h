// The texts a log entry is made of, as pure functions: time stamps, the connection information,
// the lines of a message, the line of the tab-separated or multi-line log file and the log file
// name with its date tokens. Tlog (log.h) puts them together; tests call them with values alone.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The date and time patterns (strftime) of the system's short date form and long time form,
// read once from the user's LC_TIME locale without touching the process locale. The plain "C"
// locale gives "%m/%d/%y" and "%H:%M:%S".
struct TdateForms {
    std::string shortDate;
    std::string longTime;
};
const TdateForms& systemDateForms();

struct TstampOptions {
    bool date = false; // log-date
    bool time = true;  // log-time
    bool iso = false;  // use-iso-date-format: the date as yyyy-mm-dd
};

// The time stamp of an entry: "" when neither date nor time is asked for; the date, then a blank
// and the time when both are; the time alone in the long time form.
std::string timeStampText(const std::tm& local, const TstampOptions& opt,
                          const TdateForms& forms = systemDateForms());

// "user@address:port {name}" — the user and "@" only with a user, the name only when not empty.
std::string connInfoText(std::string_view user, std::string_view address, std::string_view port,
                         std::string_view name);

// A message taken apart: its first line and the rest (the continuation block). Lines end at
// CR LF, LF or a lone CR.
struct TmessageLines {
    std::string_view first;
    std::vector<std::string_view> rest;
};
TmessageLines splitMessage(std::string_view message);

// The fields of one entry as the log file writes them.
struct TfileEntry {
    std::string_view stamp, user, address, port, name;
    const TmessageLines* lines = nullptr;
};

// One entry of the log file: the tab-separated fields stamp, user, address, port, address name
// and first line. Tabbed: the continuation lines follow on the same line after a TAB each, and
// every CR and LF inside is dropped. Multi-line: CR LF, then each continuation line as "> " and
// the line. Either way the result ends with CR LF.
std::string fileEntryText(const TfileEntry& e, bool tabbed);

// `pattern` with its tokens (letter case ignored) replaced by values of the local date `local`:
// "%d%" day, "%m%" month (2 digits), "%y%" year (4 digits), "%dow%" day of the week 00 (Sunday) to
// 06, "%w%" the ISO 8601 week of the year (2 digits), "%user%" "(user)" or "" without a user.
std::string expandLogFileName(std::string_view pattern, const std::tm& local, std::string_view user);

// English three-letter month name, 0 = "Jan".
std::string_view monthAbbrev(int month0);

// "[10/Oct/2000:13:55:36 +0200]" for the local time `local` and the zone offset in minutes.
std::string apacheTimeText(const std::tm& local, long offsetMinutes);

} // namespace kiv
