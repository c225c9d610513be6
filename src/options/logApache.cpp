/*
 * Builds one log line by replacing each placeholder of the user's format with a value of the
 * request. apacheLine first resolves the backslash escapes, then lets the regular expression find
 * the placeholders; for each match it tests the status condition and, if that passes, asks field()
 * for the text.
 */
#include "options/logApache.h"

#include "platform/regex.h"
#include "util/textOps.h"

#include <cstdlib>
#include <exception>

namespace kiv {

namespace {

// Group 1 is the status condition, 3 the parameter without its braces and 4 the letter; a ">" is
// accepted and ignored. "%!200{Referer}i" gives "!200", "Referer" and "i".
constexpr std::string_view placeholder = "%(!?[0-9,]+)?(\\{([^}]+)\\})?>?([a-z])";

std::string environmentVariable(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    // getenv returns null for an unset variable, from which no std::string may be built.
    return v ? v : "";
}

std::string field(char letter, std::string_view param, const TapacheRequest& r) {
    switch (letter) {
    case 'a':
    case 'h':
        return std::string(r.address);
    case 'B':
        return std::to_string(r.bodyBytes);
    case 'b':
        // Differs from %B only for an empty body, where that one writes 0.
        return r.bodyBytes == 0 ? "-" : std::to_string(r.bodyBytes);
    case 'c':
        return std::string(1, r.closeFlag);
    case 'e':
        return r.environment ? r.environment(param) : environmentVariable(param);
    case 'f':
        return std::string(r.nodeName);
    case 'H':
        return "HTTP";
    case 'i':
        return r.header ? r.header(param) : std::string();
    case 'l':
        return "-";
    case 'm':
        return std::string(r.method);
    case 'p':
        return std::string(r.serverPort);
    case 'r':
        return std::string(r.firstLine);
    case 's':
        return std::to_string(r.statusCode);
    case 't':
        return std::string(r.time);
    case 'u':
        return r.user.empty() ? "-" : std::string(r.user);
    case 'z':
        return std::string(r.uploaded);
    default:
        return "UNSUPPORTED";
    }
}

} // namespace

std::string unescapeApacheFormat(std::string_view format) {
    return replacePairs(std::string(format),
                        {{"\\t", "\t"}, {"\\r", "\r"}, {"\\n", "\n"}, {"\\\"", "\""}, {"\\\\", "\\"}});
}

std::string apacheLine(std::string_view format, const TapacheRequest& r) {
    const std::string code = std::to_string(r.statusCode);
    // Escapes are resolved in the format alone, before any value is inserted, so a backslash in a
    // request's own text stays as it is.
    return regexReplaceEach(placeholder, unescapeApacheFormat(format), [&](const TregexMatch& m) {
        std::string_view condition = m.group(1);
        if (!condition.empty()) {
            bool negated = condition.front() == '!';
            if (negated) condition.remove_prefix(1);
            bool occurs = condition.find(code) != std::string_view::npos;
            // For "!200,304" a status of 200 occurs and is negated, giving "-"; 404 does not
            // occur, so the field is written.
            if (occurs == negated) return std::string("-");
        }
        // Caught per placeholder, so one failing field does not lose the rest of the line.
        try {
            return field(m.group(4).front(), m.group(3), r);
        } catch (const std::exception&) {
            return std::string("ERROR");
        }
    });
}

} // namespace kiv
