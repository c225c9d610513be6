/*
 * Maps reply modes to names, status codes and fallback bodies, settles a requested byte range
 * against the body size, and builds the start of the response header. The mode lookups share one
 * constant table, indexed by the enum value behind a common bounds check. The status line is built
 * from a numeric code, so a code without a mode, such as 206, can be sent too. Header lines added
 * before that call are counted in the room it reserves.
 */
#include "httpserver/reply.h"

#include "httpserver/textFunctions.h"

#include <algorithm>
#include <array>

namespace kiv {

namespace {

struct TmodeInfo {
    std::string_view name;
    int code;
    std::string_view defaultBody;
};

// Rows follow the order of TreplyMode, as the enum value is the index. A mode added at the end
// needs its row here and must replace rmNotImplemented both in this array's size and in validMode.
constexpr std::array<TmodeInfo, rmNotImplemented + 1> modes = {{
    {"Head+Body", 200, "200 - OK"},
    {"Head only", 200, "200 - OK (header only)"},
    {"Deny", 403, "403 - You are not allowed to access this file"},
    {"Unauthorized", 401, "401 - You are not authorized to access this file"},
    {"Not found", 404, "404 - File not found"},
    {"Bad request", 400, "400 - Bad request"},
    {"Internal error", 500, "500 - Internal server error"},
    {"Close", 0, ""},
    {"Ignore", 0, ""},
    {"Unallowed method", 405, "405 - Method not allowed"},
    {"Redirect", 302,
     "<html><head><meta http-equiv=\"refresh\" content=\"url=%url%\" /></head>"
     "<body onload='window.location=\"%url%\"'>302 - <a href=\"%url%\">Redirection to %url%</a>"
     "</body></html>"},
    {"Overload", 503, "503 - Server is overloaded, retry later"},
    {"Request too large", 414, "414 - The request has exceeded the max length allowed"},
    {"Moved permanently", 301, "301 - Moved permanently to <a href=\"%url%\">%url%</a>"},
    {"Not Modified", 304, ""},
    {"Range not satisfiable", 416, "416 - Requested range not satisfiable"},
    {"Not implemented", 501, "501 - Not implemented"},
}};

bool validMode(TreplyMode mode) {
    return mode >= rmHeadAndBody && mode <= rmNotImplemented;
}

} // namespace

std::string_view replyModeName(TreplyMode mode) {
    return validMode(mode) ? modes[mode].name : "";
}

int replyModeCode(TreplyMode mode) {
    return validMode(mode) ? modes[mode].code : 0;
}

// Each pass copies the text before a token, appends the url and moves the view past the token. The
// inserted url is not searched, so one that contains "%url%" is not expanded again.
std::string replyModeDefaultBody(TreplyMode mode, std::string_view url) {
    if (!validMode(mode)) return {};
    std::string_view text = modes[mode].defaultBody;
    static constexpr std::string_view token = "%url%";
    std::string out;
    out.reserve(text.size());
    for (size_t at; (at = text.find(token)) != std::string_view::npos; text.remove_prefix(at + token.size()))
        out.append(text.substr(0, at)).append(url);
    out.append(text);
    return out;
}

std::string_view statusPhrase(int code) {
    switch (code) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "Request-URI Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "";
    }
}

TbyteRange resolveRange(int64_t firstByte, int64_t lastByte, int64_t size) {
    bool asked = firstByte >= 0 || lastByte >= 0;
    // With size 0 this gives 0 to -1, so last - first + 1 still comes to 0.
    if (!asked || (firstByte >= 0 && lastByte >= 0 && firstByte > lastByte))
        return {TbyteRange::rkWhole, 0, size - 1};
    if (firstByte < 0) {
        // The last `lastByte` bytes; none of an empty body, and a zero-length suffix is empty too.
        if (lastByte == 0 || size == 0) return {TbyteRange::rkUnsatisfiable, -1, -1};
        // Of 1000 bytes, the last 200 are 800 to 999; the last 5000 would start at -4000, which is
        // raised to 0.
        firstByte = std::max<int64_t>(0, size - lastByte);
        lastByte = size - 1;
    } else if (lastByte < 0 || lastByte >= size) {
        lastByte = size - 1;
    }
    // A range from 1000 on in a 1000-byte body arrives here as 1000 to 999. An empty body fails
    // for every first byte.
    if (firstByte >= size) return {TbyteRange::rkUnsatisfiable, -1, -1};
    // Asking for 0 to 999 of 1000 bytes is reported as whole, not partial.
    bool whole = firstByte == 0 && lastByte == size - 1;
    return {whole ? TbyteRange::rkWhole : TbyteRange::rkPartial, firstByte, lastByte};
}

void ThttpReply::addHeader(std::string_view line) {
    additionalHeaders.append(line).append("\r\n");
}

void ThttpReply::addHeader(std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        additionalHeaders.append(part);
    additionalHeaders.append("\r\n");
}

// The status line starts the whole header: the room reserved here also takes the lines the
// connection appends (a length or a range, the additional headers), so building the header does
// not grow the string again and again.
std::string ThttpReply::statusLine(int code) {
    // The phrase stays in the reply, so a later call with another code finds it set and keeps it.
    // For 304 it is empty, and the line ends with the space after the code.
    if (reason.empty()) reason = statusPhrase(code);
    statusCode = code;
    constexpr size_t modeLinesRoom = 128;
    std::string line;
    line.reserve(modeLinesRoom + reason.size() + contentType.size() + additionalHeaders.size());
    line.append("HTTP/1.1 ").append(std::to_string(code)).append(" ").append(reason).append("\r\n");
    appendHeaderLine(line, "Content-Type", contentType);
    return line;
}

} // namespace kiv
