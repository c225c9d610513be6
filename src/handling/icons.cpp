/*
 * Answers "/~img..." URLs with GIF images. serveIcon turns the URL, or a number given by its
 * caller, into an image number, gets the bytes and fills the connection's reply record. Low
 * numbers are built-in images, parsed from text resources into a palette and pixels, encoded once
 * and kept; higher numbers go to the shared list behind iconImages(). The graph number is the
 * exception: its picture is drawn for each request, with sizes and colours read from the URL. An
 * empty GIF means there is no such image, and the reply is then left alone.
 */
#include "handling/icons.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/graph.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "platform/resources.h"
#include "vfs/file.h"
#include "vfs/vfsIcons.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

namespace kiv {

namespace {

// The built-in images in list order; image n is the resource "icons/NN-name.txt".
constexpr std::array<std::string_view, 40> iconNames = {
    "server",      "root",       "add-file",   "add-folder", "link",     "save",        "virtual-folder",
    "open-folder", "remove",     "properties", "up",         "down",     "lock",        "unlock",
    "user",        "group",      "ban",        "clock",      "info",     "real-folder", "warning",
    "upload",      "download",   "program",    "graph",      "log",      "search",      "options",
    "tray",        "connection", "pause",      "drive",      "play",     "stop",        "archive",
    "comment",     "new",        "file",       "check",      "question",
};

constexpr int iconSide = 16;
constexpr size_t maxLoggedName = 1000;

// Index 4 gives "icons/04-link.txt". The index is not checked here, so it must be within
// iconNames.
std::string resourceName(int index) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", index);
    return "icons/" + std::string(number) + "-" + std::string(iconNames[size_t(index)]) + ".txt";
}

// Six hex digits to a colour: "FF8000" gives 255, 128, 0. On failure `color` is left as it was.
bool hexColor(std::string_view text, TgifColor& color) {
    if (text.size() != 6) return false;
    uint8_t parts[3];
    for (size_t i = 0; i < 3; ++i) {
        const int high = hexDigitValue(text[2 * i]), low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parts[i] = uint8_t(high * 16 + low);
    }
    color = {parts[0], parts[1], parts[2]};
    return true;
}

// Takes one line off the front of `text`, without its line end. A blank line and the end of the
// text both come back empty, so a caller cannot tell them apart by the result.
std::string_view nextLine(std::string_view& text) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed, end + 1 would wrap to 0 and the last line would never be consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool startsIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sameIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// The rest of an icon URL as an image number: decimal digits with an optional sign, nothing
// else.
std::optional<int> imageNumber(std::string_view rest) {
    int n = 0;
    const char* end = rest.data() + rest.size();
    // from_chars reads a minus but not a plus, so the plus is skipped by hand. "12" and "+12" give
    // 12; "12.gif" is refused because reading stops before the end.
    const char* from = rest.data() + (rest.starts_with('+') ? 1 : 0);
    auto [at, error] = std::from_chars(from, end, n);
    if (error != std::errc() || at != end || from == end) return std::nullopt;
    return n;
}

std::string variableOf(const TconnData& data, std::string_view name) {
    const std::string* value = data.urlVars.find(name);
    return value ? *value : std::string();
}

// A header value from the URL keeps no control characters, so it cannot start a line of its
// own.
std::string headerSafe(std::string_view value) {
    // The cast matters where char is signed: bytes from 128 up would compare as negative and be
    // dropped.
    std::string out;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
    return out;
}

// The graph picture the URL asks for; its header lines go to `headers`.
std::string graphPicture(TconnData& data, std::string_view url, std::vector<std::string>& headers) {
    std::string_view pathText = url.substr(std::string_view("/~img_graph").size());
    pathText = pathText.substr(0, pathText.find('?'));
    const TgraphSize size = windowGraphSize();
    const TgraphPicture p = graphPictureRequest(
        pathText, size.width, size.height, [&](std::string_view name) { return variableOf(data, name); });
    const Tsettings& s = settings();
    // The picture follows the current state of the graph, so a copy kept by the browser would be
    // out of date.
    headers.push_back("Cache-Control: no-cache");
    if (const std::string refresh = headerSafe(p.refresh); !refresh.empty())
        headers.push_back("Refresh: " + refresh);
    return graphGif(theGraph(), p.width, p.height, p.colors, {s.graphRate, s.speedLimit});
}

} // namespace

int builtinIconCount() {
    return int(iconNames.size());
}

// The format is palette lines (a character, a space, then RRGGBB or "none"), a blank line, 16 rows
// of 16 palette characters, and nothing but blanks after them. If the first line is "a FF0000",
// each "a" in the rows becomes pixel value 0, which is red. Any departure gives nullopt, never a
// partial picture.
std::optional<TgifPicture> parseIconText(std::string_view text) {
    TgifPicture picture{iconSide, iconSide, {}, {}};
    // Palette place by character, -1 for one not defined. Ints, because 255 is a valid place and
    // must differ from the mark.
    std::array<int, 256> indexOf;
    indexOf.fill(-1);
    for (std::string_view line = nextLine(text); !line.empty(); line = nextLine(text)) {
        TgifColor color;
        // "none" in place of a colour: that character lets the page show through.
        const bool seeThrough = line.substr(std::min<size_t>(2, line.size())) == "none";
        // The length test comes first, since the later ones read line[1] and cut at 2. The palette
        // stops at 256 colours because a pixel is stored in one byte.
        if (line.size() < 3 || line[1] != ' ' || (!seeThrough && !hexColor(line.substr(2), color)) ||
            picture.palette.size() == 256)
            return std::nullopt;
        // The size before push_back is the place this colour is about to get. "none" takes a place
        // too, with the default colour; if several lines say it, the last one counts.
        if (seeThrough) picture.transparent = int(picture.palette.size());
        indexOf[static_cast<unsigned char>(line[0])] = int(picture.palette.size());
        picture.palette.push_back(color);
    }
    for (int row = 0; row < iconSide; ++row) {
        const std::string_view line = nextLine(text);
        if (line.size() != size_t(iconSide)) return std::nullopt;
        for (char c : line) {
            const int index = indexOf[static_cast<unsigned char>(c)];
            if (index < 0) return std::nullopt;
            picture.pixels.push_back(uint8_t(index));
        }
    }
    if (!trimBlanks(text).empty()) return std::nullopt;
    return picture;
}

// The range check here is what lets resourceName index its array unchecked.
std::optional<TgifPicture> builtinIconPicture(int index) {
    if (index < 0 || index >= builtinIconCount()) return std::nullopt;
    return parseIconText(resource(resourceName(index)));
}

std::string iconGif(int index) {
    // Encoded on first use and kept for the whole run: the same image always gives the same
    // bytes, which browsers cache.
    static std::array<std::optional<std::string>, iconNames.size()> cache;
    if (index >= 0 && index < builtinIconCount()) {
        auto& gif = cache[size_t(index)];
        // An unset entry means not tried yet. A picture that failed to parse is kept as an empty
        // string, so it is not parsed again at every request.
        if (!gif) {
            const auto picture = builtinIconPicture(index);
            gif = picture ? gifEncode(*picture) : std::string();
        }
        return *gif;
    }
    return index >= 0 ? iconImages().gifOf(index) : std::string();
}

// Names match as prefixes, so "/~img_file?x" still gives the file icon, while a number must fill
// the whole rest: "/~img7" gives 7. The number's range is not checked here; iconGif returns an
// empty string for negative ones.
std::optional<int> iconIndexOfURL(std::string_view url) {
    if (!startsIgnoringCase(url, "/~img")) return std::nullopt;
    const std::string_view rest = url.substr(5);
    static constexpr std::pair<std::string_view, int> named[] = {{"_graph", iconGraph},
                                                                 {"_link", iconLink},
                                                                 {"_file", iconFile},
                                                                 {"_folder", iconVirtualFolder},
                                                                 {"_lock", iconLock}};
    for (auto [name, index] : named)
        if (startsIgnoringCase(rest, name)) return index;
    return imageNumber(rest);
}

// One size shared by the whole program, handed out by reference so that it can be set from
// elsewhere; graph requests pass it on along with the URL's path.
TgraphSize& windowGraphSize() {
    static TgraphSize size;
    return size;
}

// An index of -1 means that the URL names the image. False means no image was found and the reply
// is untouched, so the caller can still answer in another way.
bool serveIcon(TconnData& data, int index) {
    ThttpConn& conn = *data.conn;
    const std::string url = urlDecode(conn.request.url, true);
    if (index == -1) {
        const auto named = iconIndexOfURL(url);
        if (!named) return false;
        index = *named;
    }
    // Collected aside and added once the picture is known to exist, so a failure leaves no stray
    // header lines in the reply.
    std::vector<std::string> headers;
    std::string gif = index == iconGraph ? graphPicture(data, url, headers) : iconGif(index);
    if (gif.empty()) return false;
    ThttpReply& reply = conn.reply;
    for (const std::string& line : headers)
        reply.addHeader(line);
    reply.mode = conn.request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
    reply.contentType = "image/gif";
    reply.bodyMode = bmString;
    reply.body = std::move(gif);
    data.requestKind = rkIcon;
    // The name drops the leading "/" and is cut to 1000 characters, as its length is up to the
    // client. An empty URL must start at 0, since substr(1) would throw.
    data.lastFileName = url.substr(url.empty() ? 0 : 1, maxLoggedName);
    return true;
}

} // namespace kiv
