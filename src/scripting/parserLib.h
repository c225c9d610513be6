#pragma once
// The macro parser: finds symbols ("%name%") and macros ("{.name|par|....}") in a text, asks a
// callback for the value of each, and splices the answers back in, expanding them again.
// It knows only the syntax; what a symbol or command means is the callback's business.
//
// Markers: "{." opens a macro and ".}" closes it; "{:" opens a quoted text and ":}" closes it;
// "|" separates parameters. Quoted text is not evaluated where it stands and its pipes do not
// separate parameters; quotes nest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// An unmatched marker in the caller's own text. `line` and `column` are 1-based; `code` holds
// the first 30 characters of the text from the offending marker.
class EtplError : public std::runtime_error {
public:
    EtplError(const std::string& message, int line, int column, std::string code)
        : std::runtime_error(message), line(line), column(column), code(std::move(code)) {}
    int line;
    int column;
    std::string code;
};

// Asked for the value of one symbol or macro. For a symbol `full` is "%name%" and `params` is
// null; for a macro `full` is the body between "{." and ".}" as written and `params` its pieces
// split at unquoted pipes (the first piece is the command name), which the callback may consume.
// Answering `full` unchanged for a symbol means "unknown": the symbol stays as it is. The
// callback must not throw.
using TmacroCallback = std::function<std::string(const std::string& full, std::vector<std::string>* params)>;

// Answers of macros by their text (the body between "{." and ".}" as written), which the parser
// uses in place of asking the callback. Whoever fills it keeps it true: an answer may stay only
// while asking again would give the same.
struct TtextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TknownAnswers = std::unordered_map<std::string, std::string, TtextHash, std::equal_to<>>;

// Most expansions that may nest; deeper text is left unexpanded.
inline constexpr int maxMacroDepth = 50;

// Expands `text` in place, innermost macros first and left to right; every answer is expanded
// again, but never a symbol or macro already being expanded further up (this stops self
// references). With `removeQuotes`, the quote markers still present at the end are deleted so
// quoted text shows literally. Throws EtplError for an unmatched marker in `text` itself; the
// text then keeps every replacement made before the error. Errors inside answers are swallowed.
void parseMacros(std::string& text, const TmacroCallback& callback, bool removeQuotes,
                 const TknownAnswers* known = nullptr);

// Where the symbols of a text are, for a text expanded many times over (each row of a folder
// listing): found once, so that each expansion only asks for their values.
struct TsymbolSpot {
    std::size_t at;   // where its "%" is
    std::size_t size; // of "%name%"
};
std::vector<TsymbolSpot> findSymbols(std::string_view text);
// What may follow the "%" that opens a symbol: a symbol is "%", a letter or "_", then letters,
// digits, "_" or "-", and "%".
inline bool isSymbolNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// The answer for the symbol at spots[i].
using TspotAnswer = std::function<std::string(std::size_t i)>;
// parseMacros(text, callback, false, known) for a `text` whose symbols findSymbols found at
// `spots`: each symbol's answer comes from `answer` instead of the callback, which still answers
// every macro and every symbol met in answers.
void parseMacrosAt(std::string& text, std::span<const TsymbolSpot> spots, const TspotAnswer& answer,
                   const TmacroCallback& callback, const TknownAnswers* known = nullptr);

// What the top level of a text holds, as the macro pass meets it: plain runs (which may hold
// quoted text) and whole macros "{. ... .}". Null when a marker is unmatched.
struct TtextPart {
    std::size_t at;
    std::size_t size;
    bool macro;
};
std::optional<std::vector<TtextPart>> topLevelParts(std::string_view text);

// Whether the parser may change anything in `text`: most values (names, sizes, dates) hold no
// "%" and no brace, and come out as they went in.
bool mayExpand(const std::string& text);

// A symbol's answer as the parser takes it into the text the symbol stands in: expanded one
// level down with the symbol itself in progress. Errors inside it are swallowed.
void expandSymbolAnswer(std::string& answer, std::string_view symbol, const TmacroCallback& callback,
                        const TknownAnswers* known = nullptr);

// 1-based position of the first "{.", "{:", ".}", ":}" or "|" at or after the 1-based `start`,
// or 0 when there is none.
std::size_t findMacroMarker(std::string_view text, std::size_t start = 1);
bool hasMacroMarker(std::string_view text);

// Every marker gets its first character written as a numeric character reference, so a
// browser shows the same text but the parser no longer sees a marker. For outside data.
std::string escapeMarkers(std::string_view text);

// Starts with "{:" and ends with ":}".
bool isQuoted(std::string_view text);
// A text holding any marker, wrapped in quotes (with its own ":}" escaped), so it passes through
// later expansion untouched; any other text unchanged.
std::string quoteIfNeeded(std::string_view text);
// The same, keeping the text's own buffer when it needs no quotes.
std::string quoteIfNeeded(std::string&& text);
inline std::string quoteIfNeeded(const char* text) { return quoteIfNeeded(std::string_view(text)); }
// The trimmed text without its quotes when the trimmed text is quoted; otherwise `text` as is.
std::string dequote(std::string_view text);

} // namespace kiv
