#include "scripting/parserLib.h"

#include "platform/asciiText.h"
#include "platform/regex.h"
#include "util/textOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kiv {

namespace {

constexpr std::size_t errorExcerptLength = 30;

bool isNameChar(char c) { return isSymbolNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

bool markerAt(std::string_view text, std::size_t i, char first, char second) {
    return i + 1 < text.size() && text[i] == first && text[i + 1] == second;
}
bool quoteOpensAt(std::string_view text, std::size_t i) { return markerAt(text, i, '{', ':'); }
bool quoteClosesAt(std::string_view text, std::size_t i) { return markerAt(text, i, ':', '}'); }

// Where the first of `stops` is at or after `from`, or the size of `text`. The C library's scan
// is vectorised, and pages are long and mostly plain; it also stops at NUL bytes, which are
// plain text here and scanned past.
std::size_t findFirstOf(const std::string& text, std::size_t from, const char* stops) {
    const char* chars = text.c_str();
    while (from < text.size()) {
        from += std::strcspn(chars + from, stops);
        if (from >= text.size() || chars[from] != '\0') break;
        ++from;
    }
    return std::min(from, text.size());
}

} // namespace

// A symbol needs a "%", every marker a brace.
bool mayExpand(const std::string& text) {
    const auto holds = [&text](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    return holds('%') || holds('{') || holds('}');
}

namespace {

// Splits a macro body at the pipes outside quoted texts; nullopt when a quote is not closed.
// Outside quotes only "{" and "|" matter, inside them "{" and ":"; the scan jumps to the next
// of those.
std::optional<std::vector<std::string>> splitParameters(const std::string& body) {
    std::vector<std::string> pieces;
    // Every pipe may separate two pieces: one allocation for the list instead of its growth.
    pieces.reserve(std::size_t(std::count(body.begin(), body.end(), '|')) + 1);
    std::size_t pieceStart = 0, i = 0;
    int open = 0;
    while (i < body.size()) {
        i = findFirstOf(body, i, open > 0 ? "{:" : "{|");
        if (i >= body.size()) break;
        if (quoteOpensAt(body, i)) {
            ++open;
            i += 2;
        } else if (open > 0 && quoteClosesAt(body, i)) {
            --open;
            i += 2;
        } else if (open == 0 && body[i] == '|') {
            pieces.emplace_back(body, pieceStart, i - pieceStart);
            pieceStart = ++i;
        } else {
            ++i;
        }
    }
    if (open > 0) return std::nullopt;
    pieces.emplace_back(body, pieceStart);
    return pieces;
}

// Where the quote marker `marker` ("{:" or ":}") is at or after `from`, found by its brace: a
// page holds far fewer braces than colons.
std::size_t findQuoteMarker(const std::string& text, std::string_view marker, std::size_t from) {
    const std::size_t brace = marker.front() == '{' ? 0 : 1;
    for (std::size_t i = from + brace; i < text.size(); ++i) {
        const void* found = std::memchr(text.data() + i, marker[brace], text.size() - i);
        if (!found) break;
        i = std::size_t(static_cast<const char*>(found) - text.data());
        if (text.compare(i - brace, 2, marker) == 0) return i - brace;
    }
    return std::string::npos;
}

void eraseQuoteMarkers(std::string& text, std::string_view marker) {
    std::size_t to = findQuoteMarker(text, marker, 0);
    if (to == std::string::npos) return;
    for (std::size_t from = to; from < text.size();) {
        std::size_t next = findQuoteMarker(text, marker, from + marker.size());
        std::size_t end = next == std::string::npos ? text.size() : next;
        // Moving down within the string: the copy never overtakes its source.
        to = std::size_t(std::copy(text.begin() + from + marker.size(), text.begin() + end, text.begin() + to) -
                         text.begin());
        from = end;
    }
    text.resize(to);
}

bool closerStart(char c) { return c == '.' || c == ':'; }

// The end of the plain text that starts at `from`: the next brace (every marker holds one), or
// the closing marker one character before its brace.
std::size_t plainRunEnd(const std::string& text, std::size_t from) {
    std::size_t run = findFirstOf(text, from + 1, "{}");
    if (run < text.size() && text[run] == '}' && run - 1 > from && closerStart(text[run - 1])) --run;
    return run;
}

// Calls visit(at, size) for each "%name%" of `text`, left to right, as the symbol pass meets
// them.
template <class F> void forEachSymbol(std::string_view text, F visit) {
    std::size_t i = 0;
    while ((i = text.find('%', i)) != std::string_view::npos) {
        std::size_t nameEnd = i + 1;
        if (nameEnd >= text.size() || !isSymbolNameStart(text[nameEnd])) {
            i = nameEnd;
            continue;
        }
        while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
        if (nameEnd >= text.size() || text[nameEnd] != '%') {
            i = nameEnd;
            continue;
        }
        visit(i, nameEnd + 1 - i);
        i = nameEnd + 1;
    }
}

// Texts are built anew by each pass, and a page makes thousands of them of much the same size:
// the buffers of texts that were replaced are kept for the next ones. Callbacks may expand
// other texts meanwhile, so each user takes a buffer of its own and gives it back.
class TbufferPool {
public:
    std::string take(std::size_t capacity) {
        std::string buffer;
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
        buffer.reserve(capacity);
        return buffer;
    }
    void giveBack(std::string&& buffer) {
        if (spare.size() >= kept || buffer.capacity() > largest) return;
        buffer.clear();
        spare.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kept = 16;
    static constexpr std::size_t largest = 64 * 1024; // a whole page's buffer is not worth keeping
    std::vector<std::string> spare;
};

TbufferPool& buffers() {
    static TbufferPool pool;
    return pool;
}

// `text` becomes `built`, whose buffer it takes; its own goes back to the pool.
void replaceText(std::string& text, std::string& built) {
    text.swap(built);
    buffers().giveBack(std::move(built));
}

// One call of parseMacros: the recursion guard and the callback shared by every level.
//
// Both passes build a new text left to right instead of replacing ranges in place: an answer is
// appended once and never scanned again at its level, so a page of many rows expands in linear
// time. Positions, lines and columns are those the in-place walk would see.
class Texpansion {
public:
    Texpansion(const TmacroCallback& callback, const TknownAnswers* known) : callback(callback), known(known) {}

    void expand(std::string& text, int level) {
        if (level >= maxMacroDepth) return;
        symbolPass(text, level);
        macroPass(text, level);
    }

    void expandAnswer(std::string& answer, std::string_view source, int level) {
        if (!mayExpand(answer)) return;
        inProgress[level] = source;
        try {
            expand(answer, level + 1);
        } catch (const EtplError&) {
            // The answer keeps what was expanded before the error.
        }
        inProgress[level] = {};
    }

    // expand(text, 0) for a text whose symbols are known to be at `spots`.
    void expandAt(std::string& text, std::span<const TsymbolSpot> spots, const TspotAnswer& answer) {
        std::size_t current = 0;
        substituteSymbols(
            text, 0,
            [spots, &current](auto visit) {
                for (current = 0; current < spots.size(); ++current)
                    visit(spots[current].at, spots[current].size);
            },
            [&answer, &current](std::size_t, std::size_t) { return answer(current); });
        macroPass(text, 0);
    }

private:
    struct TopenMarker {
        std::size_t position; // index in the text built so far
        bool quote;
        std::uint16_t line;
        std::uint16_t column;
    };

    // The markers still open, innermost last, of every level's pass: a level's pass works on
    // the top of the stack and leaves it as it found it, so one list serves a whole expansion.
    class TopenMarkers {
    public:
        explicit TopenMarkers(std::vector<TopenMarker>& all) : all(all), base(all.size()) {}
        TopenMarkers(const TopenMarkers&) = delete;
        TopenMarkers& operator=(const TopenMarkers&) = delete;
        ~TopenMarkers() { all.resize(base); }
        bool empty() const { return all.size() == base; }
        TopenMarker& back() { return all.back(); }
        void push_back(const TopenMarker& marker) { all.push_back(marker); }
        void pop_back() { all.pop_back(); }

    private:
        std::vector<TopenMarker>& all;
        std::size_t base;
    };

    const TmacroCallback& callback;
    const TknownAnswers* known;
    std::vector<TopenMarker> openMarkers;
    // What each level is expanding: views of texts that stay as they are until that level's
    // answer is done.
    std::array<std::string_view, maxMacroDepth> inProgress{};

    bool beingExpanded(std::string_view text, int level) const {
        for (int i = 0; i < level; ++i)
            if (sameIgnoringCase(inProgress[i], text)) return true;
        return false;
    }

    void symbolPass(std::string& text, int level) {
        substituteSymbols(
            text, level, [&text](auto visit) { forEachSymbol(text, visit); },
            [this, &text](std::size_t at, std::size_t size) { return callback(text.substr(at, size), nullptr); });
    }

    // The symbol pass over the symbols `eachSymbol` visits, each answered by answerAt(at, size).
    // Answers are expanded one level down and never scanned again at this level.
    template <class Each, class Answer>
    void substituteSymbols(std::string& text, int level, Each eachSymbol, Answer answerAt) {
        std::string out;
        std::size_t copied = 0;
        bool started = false;
        eachSymbol([&](std::size_t at, std::size_t size) {
            const std::string_view symbol = std::string_view(text).substr(at, size);
            if (beingExpanded(symbol, level)) return;
            std::string answer = answerAt(at, size);
            if (answer == symbol) return;
            expandAnswer(answer, symbol, level);
            if (!started) {
                out = buffers().take(text.size() + answer.size() + 256);
                started = true;
            }
            out.append(text, copied, at - copied);
            out += answer;
            copied = at + size;
        });
        if (!started) return;
        out.append(text, copied);
        replaceText(text, out);
    }

    const std::string* knownAnswer(std::string_view written) const {
        if (!known) return nullptr;
        const auto kept = known->find(written);
        return kept == known->end() ? nullptr : &kept->second;
    }

    // The evaluated and expanded macro, or nullopt when it is to stay as written.
    std::optional<std::string> evaluateMacro(std::string_view written, int level) {
        if (beingExpanded(written, level)) return std::nullopt;
        std::string answer;
        if (const std::string* kept = knownAnswer(written)) {
            answer = *kept;
        } else {
            const std::string body(written);
            auto pieces = splitParameters(body);
            if (!pieces) return std::nullopt;
            answer = callback(body, &*pieces);
        }
        expandAnswer(answer, written, level);
        return answer;
    }

    [[noreturn]] static void unmatched(std::string& text, std::string&& built, int line, int column,
                                       std::string code) {
        text = std::move(built);
        throw EtplError("unmatched marker", line, column, std::move(code));
    }

    void macroPass(std::string& text, int level) {
        // Every marker but the pipe holds a brace; most answers (names, sizes) hold none.
        if (text.find('{') == std::string::npos && text.find('}') == std::string::npos) return;
        std::string out = buffers().take(text.size());
        TopenMarkers open(openMarkers);
        int line = 1;
        std::size_t lineStart = 0;
        std::size_t i = 0;
        auto column = [&] { return int(out.size() + 1 - lineStart); };
        while (i < text.size()) {
            if (text[i] == '\n') {
                ++line;
                lineStart = out.size() + 1;
            }
            bool quoteOnTop = !open.empty() && open.back().quote;
            bool macroOpens = markerAt(text, i, '{', '.');
            if (quoteOpensAt(text, i) || macroOpens) {
                // A macro inside a quoted text is not a macro yet.
                if (!(macroOpens && quoteOnTop))
                    open.push_back({out.size(), !macroOpens, std::uint16_t(line), std::uint16_t(column())});
            } else if (quoteClosesAt(text, i)) {
                if (quoteOnTop) open.pop_back();
            } else if (markerAt(text, i, '.', '}')) {
                if (open.empty()) {
                    std::string code = text.substr(i, errorExcerptLength);
                    int col = column();
                    out.append(text, i);
                    unmatched(text, std::move(out), line, col, std::move(code));
                }
                if (!quoteOnTop) {
                    std::size_t start = open.back().position;
                    open.pop_back();
                    auto result = evaluateMacro(std::string_view(out).substr(start + 2), level);
                    if (result) {
                        out.resize(start);
                        out += *result;
                        i += 2;
                        continue;
                    }
                }
            } else {
                const std::size_t run = plainRunEnd(text, i);
                // The line feeds it holds after its first character (the loop's own test has
                // counted that one), each line starting where the text built so far has it.
                for (const char* feed = static_cast<const char*>(std::memchr(&text[i + 1], '\n', run - i - 1)); feed;
                     feed = static_cast<const char*>(std::memchr(feed + 1, '\n', &text[run] - feed - 1))) {
                    ++line;
                    lineStart = out.size() + std::size_t(feed - &text[i]) + 1;
                }
                out.append(text, i, run - i);
                i = run;
                continue;
            }
            // A two-character marker that stays in the text.
            out.append(text, i, 2);
            i += 2;
        }
        if (!open.empty()) {
            const TopenMarker& top = open.back();
            std::string code = out.substr(top.position, errorExcerptLength);
            unmatched(text, std::move(out), top.line, top.column, std::move(code));
        }
        replaceText(text, out);
    }
};

} // namespace

void parseMacros(std::string& text, const TmacroCallback& callback, bool removeQuotes,
                 const TknownAnswers* known) {
    Texpansion(callback, known).expand(text, 0);
    if (removeQuotes) {
        eraseQuoteMarkers(text, "{:");
        eraseQuoteMarkers(text, ":}");
    }
}

std::vector<TsymbolSpot> findSymbols(std::string_view text) {
    std::vector<TsymbolSpot> spots;
    forEachSymbol(text, [&spots](std::size_t at, std::size_t size) { spots.push_back({at, size}); });
    return spots;
}

void parseMacrosAt(std::string& text, std::span<const TsymbolSpot> spots, const TspotAnswer& answer,
                   const TmacroCallback& callback, const TknownAnswers* known) {
    Texpansion(callback, known).expandAt(text, spots, answer);
}

void expandSymbolAnswer(std::string& answer, std::string_view symbol, const TmacroCallback& callback,
                        const TknownAnswers* known) {
    Texpansion(callback, known).expandAnswer(answer, symbol, 0);
}

// The same walk as the macro pass makes, noting where the outermost macros open and close.
std::optional<std::vector<TtextPart>> topLevelParts(std::string_view text) {
    std::vector<TtextPart> parts;
    std::vector<bool> open; // quote or macro, innermost last
    std::size_t plainStart = 0, macroStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const bool quoteOnTop = !open.empty() && open.back();
        const bool macroOpens = markerAt(text, i, '{', '.');
        if (quoteOpensAt(text, i) || macroOpens) {
            if (macroOpens && open.empty()) {
                if (i > plainStart) parts.push_back({plainStart, i - plainStart, false});
                macroStart = i;
            }
            if (!(macroOpens && quoteOnTop)) open.push_back(!macroOpens);
        } else if (quoteClosesAt(text, i)) {
            if (quoteOnTop) open.pop_back();
        } else if (markerAt(text, i, '.', '}')) {
            if (open.empty()) return std::nullopt;
            if (!quoteOnTop) {
                open.pop_back();
                if (open.empty()) {
                    parts.push_back({macroStart, i + 2 - macroStart, true});
                    plainStart = i + 2;
                }
            }
        } else {
            ++i;
            continue;
        }
        i += 2;
    }
    if (!open.empty()) return std::nullopt;
    if (text.size() > plainStart) parts.push_back({plainStart, text.size() - plainStart, false});
    return parts;
}

std::size_t findMacroMarker(std::string_view text, std::size_t start) {
    // "!" keeps the compiled expression in the permanent table: this runs for every piece of
    // outside data a command passes through.
    return regexMatch(text, R"(\{[.:]|[.:]\}|\|)", "m!", nullptr, start);
}

// The same answer as findMacroMarker(text, 1) > 0, by a plain scan: it runs for every value that
// is quoted on its way into a page.
bool hasMacroMarker(std::string_view text) {
    // Every marker holds a brace or is a pipe; most values (names, sizes, dates) hold neither.
    const auto holds = [text](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    if (text.empty() || (!holds('{') && !holds('}') && !holds('|'))) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '|' || quoteOpensAt(text, i) || markerAt(text, i, '{', '.') ||
            ((c == '.' || c == ':') && markerAt(text, i, c, '}')))
            return true;
    }
    return false;
}

// Markers may overlap ("{.}" holds "{." and ".}"), so every position is tested, not only the
// ends of earlier matches: otherwise an escaped text could still hold a marker.
std::string escapeMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool opens = (c == '{') && (quoteOpensAt(text, i) || markerAt(text, i, '{', '.'));
        bool closes = (c == '.' || c == ':') && markerAt(text, i, c, '}');
        if (c == '|' || opens || closes)
            out += "&#" + std::to_string(int((unsigned char)c)) + ";";
        else
            out += c;
    }
    return out;
}

bool isQuoted(std::string_view text) { return text.starts_with("{:") && text.ends_with(":}"); }

// Inner quote openers are escaped as well as closers, position by position since they may
// overlap ("{:}"), and so is a final "{", which would pair with the closing quote: an unpaired
// opener inside would leave the wrapping quote open and break the text it is inserted into.
std::string quoteIfNeeded(std::string_view text) {
    if (!hasMacroMarker(text)) return std::string(text);
    std::string out = "{:";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{' && (i + 1 == text.size() || text[i + 1] == ':'))
            out += "&#123;";
        else if (quoteClosesAt(text, i))
            out += "&#58;";
        else
            out += c;
    }
    return out + ":}";
}

std::string quoteIfNeeded(std::string&& text) {
    if (!hasMacroMarker(text)) return std::move(text);
    return quoteIfNeeded(std::string_view(text));
}

std::string dequote(std::string_view text) {
    std::string_view trimmed = trimBlanks(text);
    if (!isQuoted(trimmed)) return std::string(text);
    if (trimmed.size() < 4) return {}; // "{:}": the markers overlap and nothing is inside
    return std::string(trimmed.substr(2, trimmed.size() - 4));
}

} // namespace kiv
