/*
 * Builds the strings of a log entry from plain values; the only state is the pair of locale
 * patterns, read once and kept. A message is first split into its lines, and these go with the
 * stamp, user, address, port and name into the file entry. The split lines are views into the
 * message, so its text must outlive them. The log file name and the Apache style time are made
 * separately, from the local time alone or with the user name.
 */
#include "options/logFormat.h"

#include "platform/asciiText.h"

#include <array>
#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>

namespace kiv {

namespace {

std::string formatTime(const char* pattern, const std::tm& t) {
    // strftime returns 0 when the result does not fit in 128 bytes, so an overlong date or time
    // comes out as an empty string.
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, pattern, &t);
    return std::string(buf, n);
}

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The user name comes from the client's request, and it becomes part of a file name: a name
// with separators must not lead the log out of its folder.
std::string safeFileNamePart(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    return out;
}

void appendWithoutLineBreaks(std::string& out, std::string_view s) {
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
}

} // namespace

const TdateForms& systemDateForms() {
    static const TdateForms forms = [] {
        // Each default stays in force on its own when the locale cannot be opened or its pattern
        // is empty.
        TdateForms f{"%m/%d/%y", "%H:%M:%S"};
        locale_t loc = newlocale(LC_TIME_MASK, "", nullptr);
        if (loc) {
            // The text behind the pointer belongs to `loc`, so it is copied into the string before
            // freelocale.
            if (const char* d = nl_langinfo_l(D_FMT, loc); d && *d) f.shortDate = d;
            if (const char* t = nl_langinfo_l(T_FMT, loc); t && *t) f.longTime = t;
            freelocale(loc);
        }
        return f;
    }();
    return forms;
}

std::string timeStampText(const std::tm& local, const TstampOptions& opt, const TdateForms& forms) {
    if (opt.date) {
        // The ISO option changes the date only; the time keeps the locale's form.
        std::string s = formatTime(opt.iso ? "%Y-%m-%d" : forms.shortDate.c_str(), local);
        if (opt.time) s += ' ' + formatTime(forms.longTime.c_str(), local);
        return s;
    }
    return opt.time ? formatTime(forms.longTime.c_str(), local) : std::string();
}

std::string connInfoText(std::string_view user, std::string_view address, std::string_view port,
                         std::string_view name) {
    std::string s;
    if (!user.empty()) {
        s += user;
        s += '@';
    }
    s += address;
    s += ':';
    s += port;
    if (!name.empty()) {
        s += " {";
        s += name;
        s += '}';
    }
    return s;
}

TmessageLines splitMessage(std::string_view message) {
    TmessageLines lines;
    bool first = true;
    size_t start = 0;
    while (true) {
        // "a\r\nb\n" gives "a" (end 1, next start 3), then "b" (end 4, next start 5, which is the
        // size, so the loop stops). An empty message still gives one empty first line, and an
        // empty line in the middle is kept.
        size_t end = message.find_first_of("\r\n", start);
        std::string_view line = message.substr(start, end == std::string_view::npos ? end : end - start);
        if (first)
            lines.first = line;
        else
            lines.rest.push_back(line);
        first = false;
        if (end == std::string_view::npos) break;
        start = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (start == message.size()) break; // a final line break opens no further line
    }
    return lines;
}

std::string fileEntryText(const TfileEntry& e, bool tabbed) {
    std::string s;
    // Empty fields get their TAB too, so every field keeps its column.
    for (std::string_view field : {e.stamp, e.user, e.address, e.port, e.name}) {
        s += field;
        s += '\t';
    }
    s += e.lines->first;
    for (std::string_view line : e.lines->rest) {
        if (tabbed) {
            s += '\t';
            appendWithoutLineBreaks(s, line);
        } else {
            s += "\r\n> ";
            s += line;
        }
    }
    s += "\r\n";
    return s;
}

std::string expandLogFileName(std::string_view pattern, const std::tm& local, std::string_view user) {
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '%') {
            struct Ttoken {
                std::string_view name;
                std::string value;
            };
            // The closing "%" is part of each name, so "%d%" cannot match the start of "%dow%". A
            // "%" that begins no token is copied as it stands.
            const std::array<Ttoken, 6> tokens{{
                {"%dow%", twoDigits(local.tm_wday)},
                {"%user%", user.empty() ? std::string() : '(' + safeFileNamePart(user) + ')'},
                {"%d%", twoDigits(local.tm_mday)},
                {"%m%", twoDigits(local.tm_mon + 1)},
                {"%y%", std::to_string(local.tm_year + 1900)},
                {"%w%", formatTime("%V", local)},
            }};
            bool replaced = false;
            for (const auto& t : tokens) {
                if (startsWithIgnoringCase(std::string_view(pattern).substr(i), t.name)) {
                    // The value goes straight to the output and the scan goes on behind the token,
                    // so a "%" in a user name is never expanded. In March 2024 "log%Y%-%m%.txt"
                    // gives "log2024-03.txt".
                    out += t.value;
                    i += t.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += pattern[i++];
    }
    return out;
}

std::string_view monthAbbrev(int month0) {
    static constexpr std::string_view names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The second remainder keeps the index in range for negative months: -1 gives 11, "Dec", and
    // 12 gives 0, "Jan".
    return names[(month0 % 12 + 12) % 12];
}

std::string apacheTimeText(const std::tm& local, long offsetMinutes) {
    // The sign is printed separately, so hours and minutes come from the magnitude: -210 gives 3
    // and 30, printed as "-0330".
    long a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    // "%.3s" reads at most three characters, so the month name needs no terminating zero.
    std::snprintf(buf, sizeof buf, "[%02d/%.3s/%04d:%02d:%02d:%02d %c%02ld%02ld]", local.tm_mday,
                  monthAbbrev(local.tm_mon).data(), local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

} // namespace kiv
