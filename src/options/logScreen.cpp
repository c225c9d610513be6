/*
 * Keeps the log pane's text as a queue of lines, adding at the end and dropping from the front,
 * and answers searches and address lookups on it. Line indexes count from the oldest line left, so
 * a trim shifts them, and its listener gets the number of lines removed. Listeners are called
 * after the change, so they see the new state. The run lengths of a line add up to its text
 * length, which the address lookup and the ANSI output rely on.
 */
#include "options/logScreen.h"

#include "platform/asciiText.h"
#include "util/addressMasks.h"
#include "util/masks.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace kiv {

namespace {

bool hasWildcards(std::string_view s) {
    return s.find_first_of("?*") != std::string_view::npos;
}

// A pattern of nothing but blanks and "*" comes out empty, and find() then reports no match.
std::string_view stripMaskEnds(std::string_view s) {
    size_t b = s.find_first_not_of(" *");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" *");
    return s.substr(b, e - b + 1);
}

// A result in `buf` holds only until the next call with the same buffer. Red is the low byte, so
// 0x0080FF gives "38;2;255;128;0".
const char* ansiColour(Tcolor color, char* buf, size_t size) {
    switch (color) {
    case clBlack:
        return "\x1b[0m";
    case clRed:
        return "\x1b[31m";
    case clGreen:
        return "\x1b[32m";
    case clBlue:
        return "\x1b[34m";
    default:
        std::snprintf(buf, size, "\x1b[38;2;%u;%u;%um", color & 0xFF, (color >> 8) & 0xFF,
                      (color >> 16) & 0xFF);
        return buf;
    }
}

} // namespace

void TlogScreen::appendEntry(std::string_view stamp, std::string_view connInfo, std::string_view first,
                             Tcolor color, const std::vector<std::string_view>& rest) {
    // Taken before anything is added: this is the index the listener gets for the first new line.
    size_t firstNew = lines_.size();
    TlogLine& head = lines_.emplace_back();
    // The blank counts as part of its run, so the runs cover the text without gaps: a stamp of 8
    // characters makes a run of 9.
    auto addRun = [&head](std::string_view text, size_t extra, uint32_t c, TlogPiece piece) {
        head.text += text;
        if (extra) head.text += ' ';
        head.runs.push_back({text.size() + extra, c, piece});
    };
    if (!stamp.empty()) addRun(stamp, 1, clRed, lpStamp);
    if (!connInfo.empty()) addRun(connInfo, 1, clGreen, lpConnInfo);
    addRun(first, 0, color, lpMessage);
    for (std::string_view more : rest) {
        TlogLine& l = lines_.emplace_back();
        l.text.reserve(more.size() + 2);
        l.text = "> ";
        l.text += more;
        l.runs.push_back({l.text.size(), clBlue, lpContinuation});
    }
    if (onAppended) onAppended(firstNew, lines_.size() - firstNew);
}

void TlogScreen::trim(int64_t maxLines) {
    if (maxLines <= 0 || int64_t(lines_.size()) <= maxLines) return;
    // With a limit of 1000 and 1001 lines, 900 stay and 101 go. A limit of 1 rounds 0.9 up to 1,
    // so the newest line survives.
    size_t keep = size_t(std::llround(double(maxLines) * 0.9));
    size_t remove = lines_.size() - keep;
    lines_.erase(lines_.begin(), lines_.begin() + ptrdiff_t(remove));
    if (onTrimmed) onTrimmed(remove);
}

void TlogScreen::clear() {
    lines_.clear();
    if (onCleared) onCleared();
}

std::string TlogScreen::text() const {
    size_t size = 0;
    for (const auto& l : lines_)
        size += l.text.size() + 2;
    std::string s;
    s.reserve(size);
    for (const auto& l : lines_) {
        s += l.text;
        s += "\r\n";
    }
    return s;
}

std::string TlogScreen::matchingLines(std::string_view pattern) const {
    std::string mask = "*";
    mask += pattern;
    mask += '*';
    std::string s;
    for (const auto& l : lines_) {
        if (!fileMaskMatch(mask, l.text)) continue;
        s += l.text;
        s += "\r\n";
    }
    return s;
}

// Finds a match that starts in [from, to) of one line; it may end beyond `to`. The pattern must
// already be in lower case, because only the line is lowered here. `to` may be npos, and a `from`
// past the end of the line gives no match.
std::optional<TlogMatch> TlogScreen::findInLine(const std::string& pattern, bool wild, size_t line,
                                                size_t from, size_t to, bool forward) const {
    const std::string text = lowerCase(lines_[line].text);
    to = std::min(to, text.size());
    if (from > to) return std::nullopt;
    if (!wild) {
        if (pattern.size() > text.size()) return std::nullopt;
        size_t p;
        if (forward) {
            p = text.find(pattern, from);
            // find() gives the lowest start, so if that one is at or past `to`, no other start
            // lies in the range.
            if (p != std::string::npos && p >= to) p = std::string::npos;
        } else {
            // With `to` at 0 the range is empty, and to - 1 would wrap around to a huge position.
            if (to == 0) return std::nullopt;
            p = text.rfind(pattern, to - 1);
            if (p != std::string::npos && p < from) p = std::string::npos;
        }
        if (p == std::string::npos) return std::nullopt;
        return TlogMatch{{line, p}, pattern.size()};
    }
    std::string_view view(text);
    for (size_t i = 0; i < to - from; ++i) {
        // Starts are tried in search order and the first hit wins: backward with from 2 and to 5
        // they are 4, 3, 2. A length of 0 counts as no match.
        size_t p = forward ? from + i : to - 1 - i;
        size_t n = wildcardMatch(pattern, view.substr(p), false, "\r\n");
        if (n > 0) return TlogMatch{{line, p}, n};
    }
    return std::nullopt;
}

std::optional<TlogMatch> TlogScreen::find(std::string_view pattern, TlogPos from, bool forward) const {
    bool wild = hasWildcards(pattern);
    std::string p = lowerCase(wild ? stripMaskEnds(pattern) : pattern);
    if (p.empty() || lines_.empty()) return std::nullopt;
    const size_t n = lines_.size();
    // A start below the last line, such as one left over from before a trim, becomes the end of
    // the last line.
    if (from.line >= n) from = {n - 1, lines_[n - 1].text.size()};
    const size_t npos = std::string::npos;
    // The line of `from` is visited twice: its part on the searched side first, the rest of it
    // last, after wrapping around.
    for (size_t step = 0; step <= n; ++step) {
        size_t line = forward ? (from.line + step) % n : (from.line + n - step) % n;
        size_t lo = 0, hi = npos;
        // Forward, a match starting exactly at `from` is found first; backward it is found last,
        // after all the others, because the upper bound is exclusive.
        if (step == 0) (forward ? lo : hi) = from.col;
        if (step == n) (forward ? hi : lo) = from.col;
        if (auto m = findInLine(p, wild, line, lo, hi, forward)) return m;
    }
    return std::nullopt;
}

std::string TlogScreen::addressAt(TlogPos at) const {
    if (at.line >= lines_.size()) return {};
    const TlogLine& l = lines_[at.line];
    size_t start = 0;
    bool onConnInfo = false;
    for (const auto& r : l.runs) {
        // After a stamp run of 9 the connection information starts at column 9. A column past the
        // last run leaves `onConnInfo` false.
        if (at.col < start + r.length) {
            onConnInfo = r.piece == lpConnInfo;
            break;
        }
        start += r.length;
    }
    if (!onConnInfo) return {};
    std::string_view t(l.text);
    size_t b = t.rfind(' ', at.col);
    b = b == std::string_view::npos ? 0 : b + 1;
    size_t e = t.find(' ', at.col);
    std::string_view word = t.substr(b, e == std::string_view::npos ? e : e - b);
    if (size_t a = word.rfind('@'); a != std::string_view::npos) word.remove_prefix(a + 1);
    word = word.substr(0, word.find(':'));
    return addressMaskValid(word, false) ? std::string(word) : std::string();
}

std::string ansiLine(const TlogLine& line, bool colours) {
    if (!colours) return line.text;
    std::string s;
    char buf[32];
    size_t pos = 0;
    for (const auto& r : line.runs) {
        s += ansiColour(r.color, buf, sizeof buf);
        s.append(line.text, pos, r.length);
        pos += r.length;
    }
    s += "\x1b[0m";
    return s;
}

void echoToStream(TlogScreen& screen, std::FILE* out) {
    const bool colours = isatty(fileno(out)) == 1;
    // The listener holds the screen by reference and the stream by pointer, so both must live as
    // long as it can be called.
    screen.onAppended = [&screen, out, colours](size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) {
            std::string line = ansiLine(screen.line(i), colours);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), out);
        }
        // Flushed after each entry, so lines also appear at once when the output is a buffered
        // pipe or file.
        std::fflush(out);
    };
}

} // namespace kiv
