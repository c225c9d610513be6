// The one-line-per-request log file format that the user writes with Apache-style placeholders
// ("%h %l %u %t \"%r\" %>s %b"). Pure: the caller gathers the request's values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv {

// What the placeholders of one line can show.
struct TapacheRequest {
    std::string_view address;    // %a, %h
    int64_t bodyBytes = 0;       // %B, %b
    char closeFlag = '+';        // %c: 'X' closed with reply bytes unsent, '-' closed after, '+' open
    std::string_view nodeName;   // %f
    std::string_view method;     // %m
    std::string_view serverPort; // %p
    std::string_view firstLine;  // %r
    int statusCode = 0;          // %s, and the status conditions
    std::string_view time;       // %t, already formatted (apacheTimeText)
    std::string_view user;       // %u
    std::string_view uploaded;   // %z
    // %{name}i: a request header's value.
    std::function<std::string(std::string_view name)> header;
    // %{name}e: an environment variable; the process environment when unset.
    std::function<std::string(std::string_view name)> environment;
};

// The backslash escapes \t \r \n \" and \\ (letter case ignored) replaced by TAB, CR, LF, '"'
// and '\', one escape after the other through the whole text.
std::string unescapeApacheFormat(std::string_view format);

// The line for `format`, without its line end. Every placeholder
// "%[!][codes][{param}][>]letter" gives its field; a status condition gives "-" unless the status
// code occurs in the codes (with "!": when it occurs). Unknown letters give "UNSUPPORTED", a
// field that fails gives "ERROR", and text that is not a placeholder stays as written.
std::string apacheLine(std::string_view format, const TapacheRequest& r);

} // namespace kiv
