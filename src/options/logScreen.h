// The text of the log pane, kept in memory as lines with colour runs. The desktop window draws
// it; the headless program prints the new lines to standard output. Besides appending entries it
// offers what the pane's commands need that is not drawing: the whole text, trimming to the
// maximum number of lines, the search with wildcards, the lines matching a mask, and the address
// under a point of the connection information.
//
// Single-threaded; listeners run inside append/trim/clear and must not change the screen.
#pragma once

#include "util/formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The pane's colours, in the toolkit's form (red in the low byte).
constexpr Tcolor clBlack = 0x000000;
constexpr Tcolor clRed = 0x0000FF;
constexpr Tcolor clGreen = 0x008000;
constexpr Tcolor clBlue = 0xFF0000;

// What a run of a line shows.
enum TlogPiece { lpStamp, lpConnInfo, lpMessage, lpContinuation };

struct TlogRun {
    size_t length;
    Tcolor color;
    TlogPiece piece;
};

// One line of the pane, without its line break. The runs cover the text in order.
struct TlogLine {
    std::string text;
    std::vector<TlogRun> runs;
};

// A place in the pane: line index (0 = the oldest line still there) and byte column.
struct TlogPos {
    size_t line = 0;
    size_t col = 0;
    bool operator==(const TlogPos&) const = default;
};

struct TlogMatch {
    TlogPos at;
    size_t length = 0;
};

class TlogScreen {
public:
    // Appends one entry: the first line made of stamp (red), connection information (green) and
    // the message's first line in `color`, each present part followed by a blank as the pane
    // shows them; then each continuation line as "> " and the line, in blue.
    void appendEntry(std::string_view stamp, std::string_view connInfo, std::string_view first, Tcolor color,
                     const std::vector<std::string_view>& rest);
    // With maxLines > 0 and more lines than that, removes the oldest so that 90% of maxLines
    // (rounded) remain: trimming a tenth at once keeps it off the path of every entry.
    void trim(int64_t maxLines);
    void clear();

    size_t lineCount() const { return lines_.size(); }
    const TlogLine& line(size_t i) const { return lines_[i]; }
    bool empty() const { return lines_.empty(); }
    // Every line followed by CR LF.
    std::string text() const;
    // The lines that match the file mask "*" + pattern + "*", each followed by CR LF.
    std::string matchingLines(std::string_view pattern) const;

    // The next match of `pattern` at or after `from` (forward) or before it (backward), wrapping
    // around at the ends; compared in lower case. A pattern with "?" or "*" is a wildcard mask
    // (its leading and trailing blanks and "*" removed) that never spans a line break; any other
    // pattern is plain text.
    std::optional<TlogMatch> find(std::string_view pattern, TlogPos from, bool forward) const;

    // The client address in the connection information under `at` ("user@1.2.3.4:80" gives
    // "1.2.3.4"), or "" when `at` is not on connection information or the word there is not a
    // plain address.
    std::string addressAt(TlogPos at) const;

    // Change notifications: lines appended at the end (index of the first, count); lines removed
    // from the beginning (count); everything cleared.
    std::function<void(size_t first, size_t count)> onAppended;
    std::function<void(size_t count)> onTrimmed;
    std::function<void()> onCleared;

private:
    std::optional<TlogMatch> findInLine(const std::string& lowerPattern, bool wild, size_t line, size_t from,
                                        size_t to, bool forward) const;

    std::deque<TlogLine> lines_;
};

// A line as a terminal shows it: with `colours`, each run in its colour as an ANSI escape (black,
// the default entry colour, in the terminal's own colour) and the colours reset at the end.
std::string ansiLine(const TlogLine& line, bool colours);

// What the headless program does with its log: every line the screen gets is printed to `out`
// as it is added, with ANSI colours only when `out` is a terminal. Takes the screen's onAppended.
void echoToStream(TlogScreen& screen, std::FILE* out);

} // namespace kiv
