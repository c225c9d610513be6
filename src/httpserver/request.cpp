#include "httpserver/request.h"

#include "httpserver/textFunctions.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kiv {

namespace {

constexpr std::string_view crlfcrlf = "\r\n\r\n";
constexpr std::string_view crcr = "\r\r";
constexpr char ctrlC = 3;
// The method token is looked for in this many leading bytes.
constexpr std::size_t methodScan = 10;

struct TheaderEnd {
    std::size_t pos = std::string::npos;
    std::size_t length = 0;
};

// The first "\r\n\r\n" wins over any "\r\r"; only the part of the buffer from `from` on can hold
// a terminator the last search did not see, less the few bytes one may straddle.
TheaderEnd findHeaderEnd(std::string_view buffer, std::size_t from) {
    const auto search = [&](std::string_view terminator) {
        const std::size_t start = from >= terminator.size() - 1 ? from - (terminator.size() - 1) : 0;
        return buffer.find(terminator, start);
    };
    if (const std::size_t p = search(crlfcrlf); p != std::string_view::npos) return {p, crlfcrlf.size()};
    if (const std::size_t p = search(crcr); p != std::string_view::npos) return {p, crcr.size()};
    return {};
}

// Splits off the method token: the text before the first space within the first ten bytes, or
// else the first ten bytes, the eleventh being dropped with them. False when `h` ends before a
// space is found.
bool takeMethodToken(std::string_view& h, std::string_view& token) {
    for (std::size_t i = 0; i < methodScan; ++i) {
        if (h.size() <= i) return false;
        if (h[i] == ' ') {
            token = h.substr(0, i);
            h.remove_prefix(i + 1);
            return true;
        }
    }
    token = h.substr(0, methodScan);
    h.remove_prefix(std::min(h.size(), methodScan + 1));
    return true;
}

ThttpMethod methodFromToken(std::string_view token) {
    for (const ThttpMethod m : {ThttpMethod::GET, ThttpMethod::POST, ThttpMethod::HEAD})
        if (sameIgnoringCase(token, methodName(m))) return m;
    return ThttpMethod::UNK;
}

// Takes one line off `text`; CR, LF and CR LF each end a line. The line feed is looked for
// first, then a carriage return before it: two searches of one character each, which go many
// bytes at a time, where find_first_of tests every byte against the set.
std::string_view takeLine(std::string_view& text) {
    if (text.empty()) return {};
    const char* begin = text.data();
    const void* lf = std::memchr(begin, '\n', text.size());
    const std::size_t upToLf =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : text.size();
    const void* cr = std::memchr(begin, '\r', upToLf);
    const std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : upToLf;
    const std::string_view line = text.substr(0, end);
    std::size_t next = end;
    if (next < text.size())
        next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    text.remove_prefix(next);
    return line;
}

// Splits `item` at the first `separator`; without one the whole item is the name.
void addSplit(TnameValueList& list, std::string_view item, char separator, bool decodeValue) {
    const std::size_t p = item.find(separator);
    const std::string_view name = item.substr(0, p);
    const std::string_view value = p == std::string_view::npos ? std::string_view() : item.substr(p + 1);
    list.add(std::string(name), decodeValue ? urlDecode(value, true) : std::string(value));
}

void parseRequestLine(std::string_view line, ThttpRequest& request) {
    const std::size_t space = line.find(' ');
    request.url = line.substr(0, space);
    if (space == std::string_view::npos) return;
    std::string rest = upperCase(line.substr(space + 1));
    const std::string before = chop("HTTP/", rest);
    if (before.empty()) request.ver = std::move(rest);
}

void parseHeaderLines(std::string_view text, TnameValueList& headers) {
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        if (!line.empty()) addSplit(headers, line, ':', false);
    }
}

// Items are cut at ';' and at runs of white space, which also drops the white space around them.
void parseCookies(std::string_view value, TnameValueList& cookies) {
    const auto isDelimiter = [](char c) { return c == ';' || (c >= 1 && c <= ' '); };
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && isDelimiter(value[i]))
            ++i;
        const std::size_t start = i;
        while (i < value.size() && !isDelimiter(value[i]))
            ++i;
        if (i > start) addSplit(cookies, value.substr(start, i - start), '=', true);
    }
}

// "bytes=first-last"; a number that does not convert stops the reading, keeping what was set.
void parseRange(std::string_view value, ThttpRequest& request) {
    constexpr std::string_view unit = "bytes=";
    if (!startsWithIgnoringCase(value, unit)) return;
    value.remove_prefix(unit.size());
    const std::size_t dash = value.find('-');
    const std::string_view first = value.substr(0, dash);
    const std::string_view last =
        dash == std::string_view::npos ? std::string_view() : value.substr(dash + 1);
    if (!first.empty() && !parseInt64(first, request.firstByte)) return;
    if (!last.empty()) parseInt64(last, request.lastByte);
}

void parseAuthorization(std::string_view value, ThttpRequest& request) {
    if (!startsWithIgnoringCase(value, "Basic")) return;
    value.remove_prefix(std::min<std::size_t>(value.size(), 6)); // "Basic" and the blank after it
    std::string decoded = base64Decode(value);
    request.user = trimBlanks(chop(":", decoded));
    request.pwd = std::move(decoded);
}

// The trimmed value inside the list, so the parser reads the headers it derives from without
// copying them.
std::string_view lookup(const ThttpRequest& request, const TnameValueList& list, std::string_view name) {
    if (request.method == ThttpMethod::UNK) return {};
    const std::string* value = list.find(name);
    return value ? trimBlanks(*value) : std::string_view();
}

std::string_view header(const ThttpRequest& request, std::string_view name) {
    return lookup(request, request.headers, name);
}

bool keepAlive(const ThttpRequest& request, bool persistentConnections) {
    const std::string_view connection = header(request, "Connection");
    return persistentConnections &&
           (startsWithIgnoringCase(connection, "Keep-Alive") ||
            (request.ver >= std::string_view("1.1") && !containsIgnoringCase(connection, "close")));
}

// The boundary parameter's value: a quoted one without its quotes (clients quote boundaries
// holding characters such as ":" or "="), a plain one up to the next parameter. Taken with the
// quotes or what follows, it would never be found in the body and the upload would be lost.
std::string_view boundaryValue(std::string_view rest) {
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return trimBlanks(rest.substr(0, rest.find(';')));
}

void parsePostKind(std::string_view contentType, ThttpPost& post) {
    if (startsWithIgnoringCase(contentType, "application/x-www-form-urlencoded")) {
        post.mode = pmUrlencoded;
    } else if (startsWithIgnoringCase(contentType, "multipart/form-data")) {
        post.mode = pmMultipart;
        constexpr std::string_view parameter = "boundary=";
        const std::size_t p = findIgnoringCase(contentType, parameter);
        post.boundary = "--";
        if (p != std::string_view::npos)
            post.boundary += boundaryValue(contentType.substr(p + parameter.size()));
    }
}

// A body in a transfer coding has no length of its own to skip it by; "identity" is none.
bool hasCodedBody(const ThttpRequest& request) {
    const std::string_view coding = header(request, "Transfer-Encoding");
    return !coding.empty() && !sameIgnoringCase(coding, "identity");
}

// Clients that print lengths above 2 GB as negative 32-bit numbers are read back into range.
std::int64_t contentLength(std::string_view value) {
    std::int64_t length = 0;
    if (!parseInt64(value, length)) return 0;
    return length < 0 ? length + (std::int64_t(1) << 32) : length;
}

} // namespace

const char* methodName(ThttpMethod method) {
    switch (method) {
    case ThttpMethod::GET:
        return "GET";
    case ThttpMethod::POST:
        return "POST";
    case ThttpMethod::HEAD:
        return "HEAD";
    case ThttpMethod::UNK:
        break;
    }
    return "UNK";
}

void ThttpRequest::clear() {
    full.clear();
    method = ThttpMethod::UNK;
    url.clear();
    ver.clear();
    firstByte = lastByte = -1;
    headers.clear();
    cookies.clear();
    user.clear();
    pwd.clear();
}

std::string ThttpRequest::getHeader(std::string_view name) const {
    return std::string(lookup(*this, headers, name));
}

std::string_view ThttpRequest::headerView(std::string_view name) const {
    return lookup(*this, headers, name);
}

std::string ThttpRequest::getCookie(std::string_view name) const {
    return std::string(lookup(*this, cookies, name));
}

bool parseHeader(std::string_view h, bool persistentConnections, ThttpRequest& request, ThttpPost& post,
                 bool& persistent) {
    std::string_view rest = h;
    std::string_view token;
    if (!takeMethodToken(rest, token)) return false;
    const ThttpMethod method = methodFromToken(token);
    const std::size_t tokenEnd = h.size() - rest.size();
    // The record's buffer is reused for the text, unless the text lies in it (a record parsed
    // again): then it is copied first, as moving a short string writes over its old place.
    const std::less<const char*> before;
    const char* own = request.full.data();
    const bool inRecord = !before(h.data(), own) && before(h.data(), own + request.full.size());
    std::string full = inRecord ? std::string() : std::move(request.full);
    full.assign(h);
    request.clear();
    request.full = std::move(full);
    post.startRequest();
    request.method = method;
    h = std::string_view(request.full).substr(tokenEnd);
    // The request line ends at its own line break, whichever of CR, LF or CR LF the client uses,
    // so a target without a version never swallows the next header line.
    parseRequestLine(takeLine(h), request);
    parseHeaderLines(h, request.headers);
    parseCookies(header(request, "Cookie"), request.cookies);
    parseRange(header(request, "Range"), request);
    parseAuthorization(header(request, "Authorization"), request);
    persistent = keepAlive(request, persistentConnections);
    parsePostKind(header(request, "Content-Type"), post);
    post.length = contentLength(header(request, "Content-Length"));
    return true;
}

TheaderStep headerStep(std::string& buffer, std::size_t& scanned, bool persistentConnections,
                       ThttpRequest& request, ThttpPost& post, bool& persistent) {
    if (scanned > buffer.size()) scanned = 0;
    if (scanned == 0) buffer.erase(0, std::min(buffer.find_first_not_of("\r\n"), buffer.size()));
    const TheaderEnd end = findHeaderEnd(buffer, scanned);
    if (end.pos == std::string::npos) {
        if (std::memchr(buffer.data() + scanned, ctrlC, buffer.size() - scanned)) return hsCtrlC;
        scanned = buffer.size();
        return buffer.size() > maxHeaderWait ? hsTooLarge : hsIncomplete;
    }
    scanned = 0;
    const bool parsed = parseHeader(std::string_view(buffer).substr(0, end.pos), persistentConnections,
                                    request, post, persistent);
    buffer.erase(0, end.pos + end.length);
    if (!parsed) return hsDiscarded;
    if (hasCodedBody(request)) return hsCodedBody;
    if (request.method == ThttpMethod::POST) {
        post.received = static_cast<std::int64_t>(buffer.size());
    } else {
        // A body another method announced is no request of its own.
        const std::size_t skipped =
            std::min(buffer.size(), static_cast<std::size_t>(std::max<std::int64_t>(post.length, 0)));
        buffer.erase(0, skipped);
        post.received = static_cast<std::int64_t>(skipped);
    }
    return hsParsed;
}

} // namespace kiv
