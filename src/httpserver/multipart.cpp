#include "httpserver/multipart.h"

#include "httpserver/textFunctions.h"

#include <algorithm>
#include <cstring>

namespace kiv {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view headerEnd = "\r\n\r\n";
constexpr std::string_view closingMark = "--";
constexpr std::string_view closingLine = "--\r\n";
// Every boundary is preceded by a line break that belongs to neither part.
constexpr std::size_t lineBreakSize = 2;

std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
    if (from > haystack.size()) return npos;
    const void* at = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data()) : npos;
}

// Moves the first `n` bytes of `from` into `to`, replacing what it held. When they are most of
// `from` the two swap storage, so a chunk of upload data is not copied.
void moveFront(std::string& from, std::size_t n, std::string& to) {
    const std::size_t rest = from.size() - n;
    if (rest < n) {
        to.swap(from);
        from.assign(to, n, rest);
        to.resize(n);
    } else {
        to.assign(from, 0, n);
        from.erase(0, n);
    }
}

// Takes one line off `text`, up to "\n"; a "\r" before it is dropped.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Takes one item off `text`, up to the first ";" that is not inside double quotes.
std::string_view takeItem(std::string_view& text) {
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size() && (quoted || text[i] != ';')) {
        if (text[i] == '"') quoted = !quoted;
        ++i;
    }
    const std::string_view item = text.substr(0, i);
    text.remove_prefix(std::min(i + 1, text.size()));
    return item;
}

// A value that begins with a double quote runs to the next lone one; a doubled quote inside
// stands for one quote.
std::string unquoted(std::string_view value) {
    if (value.empty() || value.front() != '"') return std::string(value);
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '"') {
            if (i + 1 == value.size() || value[i + 1] != '"') break;
            ++i;
        }
        out += value[i];
    }
    return out;
}

void readDisposition(std::string_view value, std::string& varname, std::string& filename) {
    if (!sameIgnoringCase(trimBlanks(takeItem(value)), "form-data")) return;
    while (!value.empty()) {
        const std::string_view item = takeItem(value);
        const std::size_t eq = item.find('=');
        if (eq == npos) continue;
        const std::string_view name = trimBlanks(item.substr(0, eq));
        if (sameIgnoringCase(name, "filename")) {
            const std::string path = unquoted(trimBlanks(item.substr(eq + 1)));
            filename = path.substr(path.find_last_of("/\\") + 1);
        } else if (sameIgnoringCase(name, "name")) {
            varname = unquoted(trimBlanks(item.substr(eq + 1)));
        }
    }
}

// One pass of the step over one buffer. `body` shrinks with every byte removed from the front.
class TpartCutter {
public:
    TpartCutter(std::string& buffer, std::size_t bodyBytes, ThttpPost& post, const TpostEvents& raise)
        : buffer(buffer), body(bodyBytes), post(post), raise(raise) {}

    TmultipartStep run() {
        for (;;) {
            const std::string_view bytes(buffer.data(), body);
            const std::size_t at = findBytes(bytes, post.boundary);
            if (at == npos) return takeUnlessBoundary();
            const std::size_t after = at + post.boundary.size();
            if (const std::size_t mark = closingSize(bytes.substr(after))) {
                if (!endPart(at)) return msTooLarge;
                remove(mark);
                return msClosed;
            }
            const std::size_t headerAt = findBytes(bytes, headerEnd, headerSearchFrom(after));
            if (headerAt == npos) {
                // The next part's header is still coming. What precedes the boundary's line break
                // is surely the current part's: it leaves, so the next search finds the boundary
                // at once, and the header's end is looked for only in bytes not searched yet.
                post.partHeaderSearched = consumed() + static_cast<std::int64_t>(body);
                return takeFront(at > lineBreakSize ? at - lineBreakSize : 0);
            }
            if (!endPart(at)) return msTooLarge;
            startPart(headerAt - after);
        }
    }

private:
    bool inFile() const { return !post.filename.empty(); }
    // Only a named field part raises its value; the preamble and nameless parts are dropped.
    bool keepsValue() const { return !post.varname.empty(); }
    std::int64_t consumed() const { return post.received - static_cast<std::int64_t>(buffer.size()); }

    // Where to look for the end of the part header that begins at `after`: a terminator may
    // straddle the bytes searched before and the new ones.
    std::size_t headerSearchFrom(std::size_t after) const {
        const std::int64_t known =
            post.partHeaderSearched - consumed() - static_cast<std::int64_t>(headerEnd.size() - 1);
        return std::max<std::int64_t>(static_cast<std::int64_t>(after), known);
    }

    void remove(std::size_t n) {
        buffer.erase(0, n);
        body -= n;
    }

    // Moves the first `n` bytes into the current part's data: a file part hands them over as
    // they are, a field part appends them to its value.
    void take(std::size_t n) {
        if (inFile()) {
            moveFront(buffer, n, post.data);
            body -= n;
            return;
        }
        if (keepsValue()) post.data.append(buffer, 0, n);
        remove(n);
    }

    // File chunks leave with their event; a field value is held until its part ends.
    bool fits() const { return inFile() || post.data.size() <= maxFieldValue; }

    // No boundary in sight: everything but what may be its start belongs to the current part.
    TmultipartStep takeUnlessBoundary() {
        const std::size_t keep = post.boundary.size() + 1;
        return takeFront(body > keep ? body - keep : 0);
    }

    // Hands over the first `n` bytes of the current part, which goes on.
    TmultipartStep takeFront(std::size_t n) {
        take(n);
        if (!fits()) return msTooLarge;
        if (inFile() && n > 0) raise(evUploadFileData);
        return msWaiting;
    }

    // The bytes after a boundary that make it the closing one: "--" and a line break, or "--"
    // that ends a complete body, as some clients write it. 0 when it is not closing.
    std::size_t closingSize(std::string_view rest) const {
        if (rest.starts_with(closingLine)) return closingLine.size();
        if (rest == closingMark && post.remaining() <= 0) return closingMark.size();
        return 0;
    }

    // Ends the current part at the boundary found at `at`, which is removed with the part's data.
    bool endPart(std::size_t at) {
        const bool file = inFile();
        take(at);
        remove(post.boundary.size());
        post.data.resize(post.data.size() - std::min(post.data.size(), lineBreakSize));
        if (!fits()) return false;
        if (file)
            raise(evUploadFileData);
        else if (keepsValue())
            raise(evFormVariable);
        post.partSize = std::max<std::int64_t>(
            0, consumed() - post.partStart - static_cast<std::int64_t>(post.boundary.size() + lineBreakSize));
        if (file) raise(evUploadFileEnd);
        return true;
    }

    // The buffer starts right after a boundary, with `headerSize` bytes of part header before
    // the empty line; the first of its lines is the rest of the boundary line.
    void startPart(std::size_t headerSize) {
        post.data.clear();
        post.filename.clear();
        post.varname.clear();
        std::string_view lines(buffer.data(), headerSize);
        takeLine(lines);
        post.header.assign(lines);
        remove(headerSize + headerEnd.size());
        readPartHeader(post.header, post.varname, post.filename);
        post.partStart = consumed();
        if (inFile()) raise(evUploadFileBegin);
    }

    std::string& buffer;
    std::size_t body;
    ThttpPost& post;
    const TpostEvents& raise;
};

} // namespace

void readPartHeader(std::string_view header, std::string& varname, std::string& filename) {
    while (!header.empty()) {
        const std::string_view line = takeLine(header);
        const std::size_t colon = line.find(':');
        if (colon != npos && sameIgnoringCase(trimBlanks(line.substr(0, colon)), "Content-Disposition"))
            readDisposition(line.substr(colon + 1), varname, filename);
    }
}

TmultipartStep multipartStep(std::string& buffer, std::size_t bodyBytes, ThttpPost& post,
                             const TpostEvents& raise) {
    return TpartCutter(buffer, bodyBytes, post, raise).run();
}

} // namespace kiv
