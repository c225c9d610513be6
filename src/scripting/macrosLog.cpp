/*
 * Builds the log page piece by piece: each call appends one term and result pair, and the page's
 * body is never closed, so later entries need no rewriting. The path is worked out afresh on each
 * call, so after a chdir entries go to another file. The switches are one static object shared by
 * all callers.
 */
#include "scripting/macrosLog.h"

#include "scripting/commandsFiles.h"
#include "scripting/commandsTime.h"
#include "util/dates.h"
#include "util/encodings.h"
#include "util/files.h"

#include <filesystem>
#include <system_error>

namespace kiv {

namespace {

const char* const logHeader =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><style>\r"
    "dt, dd { margin:0; padding:0.2em 0.5em; white-space:pre; display:block; font-family:monospace; } "
    "dt { background:#dfd; } dd { background:#fdd; }\r</style></head><body>";

// In the current directory, which a script may change with chdir.
std::string logPath() {
    return (std::filesystem::path(currentDirectory()) / macrosLogFileName).string();
}

} // namespace

TmacrosLogSwitches& macrosLogSwitches() {
    static TmacrosLogSwitches switches;
    return switches;
}

std::string& macrosBugReportAddress() {
    static std::string address = "the KIV forum";
    return address;
}

void logMacro(std::string_view full, std::string_view result, bool& timestamp) {
    if (!macrosLogSwitches().enabled) return;
    const std::string path = logPath();
    std::string entry;
    std::error_code ec;
    // A new or just deleted log gets the page head before its first entry.
    if (!std::filesystem::exists(path, ec)) entry = logHeader;
    if (timestamp) {
        timestamp = false;
        entry += "<hr>" + formatDateTime("c", nowLocal()) + "\r\n";
    }
    entry += "\r<dt>";
    // Escaped so that markup in templates shows as text instead of altering the log page.
    htmlEncodeAppend(full, entry);
    entry += "</dt><dd>";
    htmlEncodeAppend(result, entry);
    entry += "</dd>";
    appendFile(path, entry);
}

void startMacrosLogPage() {
    if (!macrosLogSwitches().enabled || macrosLogSwitches().append) return;
    std::error_code ec;
    // With the error code, a file that is missing or cannot be deleted raises no exception.
    std::filesystem::remove(logPath(), ec);
}

} // namespace kiv
