#include "options/logApache.h"

#include "platform/regex.h"

#include <cstdlib>
#include <exception>

namespace kiv {

namespace {

constexpr std::string_view placeholder = "%(!?[0-9,]+)?(\\{([^}]+)\\})?>?([a-z])";

void replaceAllIgnoringCase(std::string& s, std::string_view what, std::string_view with) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool hit = s.size() - i >= what.size();
        for (size_t k = 0; hit && k < what.size(); ++k)
            hit = lower(s[i + k]) == lower(what[k]);
        if (hit) {
            out += with;
            i += what.size();
        } else {
            out += s[i++];
        }
    }
    s = std::move(out);
}

std::string environmentVariable(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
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
    std::string s(format);
    replaceAllIgnoringCase(s, "\\t", "\t");
    replaceAllIgnoringCase(s, "\\r", "\r");
    replaceAllIgnoringCase(s, "\\n", "\n");
    replaceAllIgnoringCase(s, "\\\"", "\"");
    replaceAllIgnoringCase(s, "\\\\", "\\");
    return s;
}

std::string apacheLine(std::string_view format, const TapacheRequest& r) {
    const std::string code = std::to_string(r.statusCode);
    return regexReplaceEach(placeholder, unescapeApacheFormat(format), [&](const TregexMatch& m) {
        std::string_view condition = m.group(1);
        if (!condition.empty()) {
            bool negated = condition.front() == '!';
            if (negated) condition.remove_prefix(1);
            bool occurs = condition.find(code) != std::string_view::npos;
            if (occurs == negated) return std::string("-");
        }
        try {
            return field(m.group(4).front(), m.group(3), r);
        } catch (const std::exception&) {
            return std::string("ERROR");
        }
    });
}

} // namespace kiv
