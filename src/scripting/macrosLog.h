#pragma once
// The macros log: with the debug switch on, every evaluated symbol and macro is appended with
// its result to "macros-log.html" in the current directory, as a definition list readable in a
// browser. For template authors hunting a wrong result; off by default.

#include <string>
#include <string_view>

namespace kiv {

struct TmacrosLogSwitches {
    bool enabled = false; // "Enable macros.log"
    bool append = false;  // "Append macros.log": listing pages keep the old entries
};
TmacrosLogSwitches& macrosLogSwitches();

inline constexpr const char* macrosLogFileName = "macros-log.html";

// Appends one entry (when the log is enabled). With `timestamp` the entry starts with a line
// of the current date and time, and the flag is cleared.
void logMacro(std::string_view full, std::string_view result, bool& timestamp);

// Called before a listing page is built: deletes the file unless appending is on.
void startMacrosLogPage();

// Where the exception entry tells the reader to report the bug.
std::string& macrosBugReportAddress();

} // namespace kiv
