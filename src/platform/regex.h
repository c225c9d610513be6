#pragma once
// Regular expressions with Perl-like syntax over PCRE2, and the caches that keep them compiled.
//
// Modifiers are single letters: i (ignore case), m (multi-line: ^ and $ at line breaks),
// s (. matches line breaks), x (extended: blanks and # comments in the pattern ignored),
// g (accepted; matching is greedy unless the pattern says otherwise, and replacing always
// covers every match) and r (accepted and ignored). Letters not given are off.
//
// Patterns are UTF-8 aware ("." is one character) but invalid UTF-8 in the subject is allowed;
// positions are byte positions. Every search runs under PCRE2 match and depth limits, so a
// pattern that backtracks without end fails the search (no match) instead of hanging the
// server's one thread; template authors are trusted, but their patterns run on client text.
//
// Main thread only: the caches have no lock.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A pattern that does not compile, or an unknown modifier letter. The message gives the
// reason and the byte offset in the pattern.
class TregexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TregexMatch;

// One compiled expression. Immutable once built; searches may nest (a replace callback that
// searches with the same expression is fine).
class Tregex {
public:
    Tregex(std::string_view expression, std::string_view modifiers); // throws TregexError
    ~Tregex();
    Tregex(const Tregex&) = delete;
    Tregex& operator=(const Tregex&) = delete;

    // Searches `text` from byte `offset`. True on a match, with `match` holding its groups.
    // A search error (match limit reached, offset past the end) counts as no match.
    bool search(std::string_view text, std::size_t offset, TregexMatch& match) const;
    std::size_t groupCount() const { return groups; }

private:
    friend class TregexMatch;
    struct Tcode;
    std::unique_ptr<Tcode> code;
    std::size_t groups = 0;
};

// The groups of one match: byte offsets into the subject, which must outlive the match.
class TregexMatch {
public:
    TregexMatch();
    ~TregexMatch();
    TregexMatch(const TregexMatch&) = delete;
    TregexMatch& operator=(const TregexMatch&) = delete;

    // Number of slots (the whole match and every group of the expression).
    std::size_t count() const { return slots; }
    // Unset or missing groups are empty, with position npos.
    bool matched(std::size_t group) const;
    std::size_t position(std::size_t group) const;
    std::size_t length(std::size_t group) const;
    std::string_view group(std::size_t group) const;
    std::string_view subject() const { return text; }

private:
    friend class Tregex;
    struct Tdata;
    std::unique_ptr<Tdata> data;
    std::string_view text;
    std::size_t slots = 0;
};

// Searches from the 1-based `offset` and returns the 1-based position of the match, 0 for none.
// With `subexpressions`, it receives the whole match and every group (index 0 the whole match).
// A "!" in `modifiers` keeps the compiled expression in the permanent table; otherwise it goes
// to the recent table of at most 100 entries. An expression that does not compile raises
// TregexError; errors while searching yield 0.
std::size_t regexMatch(std::string_view text, std::string_view expression, std::string_view modifiers = {},
                       std::vector<std::string>* subexpressions = nullptr, std::size_t offset = 1);

// Group `index` of the first match, or the empty string (also when the index does not exist).
std::string regexGet(std::string_view text, std::string_view expression, std::size_t index = 0,
                     std::string_view modifiers = {});

// Every match replaced by `replacement`, where "$n" and "${n}" stand for group n (empty when
// unset or missing) and any other "$" is literal. Compiled afresh on each call. True with the
// text in `result`; on any error (bad expression, bad modifier) false, and `result` keeps the
// caller's value.
bool regexReplace(std::string_view text, std::string_view expression, std::string_view replacement,
                  std::string_view modifiers, std::string& result);

// Case-insensitive walk over the matches of `expression` from left to right: the result is the
// text between matches plus, for each match, what `callback` returns for it. The callback may
// itself use regular expressions. Raises TregexError for an expression that does not compile.
using TregexCallback = std::function<std::string(const TregexMatch& match)>;
std::string regexReplaceEach(std::string_view expression, std::string_view text,
                             const TregexCallback& callback);

// The compiled expression for a key of modifiers and expression, through the caches as
// regexMatch does ("!" among the modifiers selects the permanent table). The shared pointer
// keeps the expression alive even if the recent table drops it meanwhile.
std::shared_ptr<const Tregex> cachedRegex(std::string_view expression, std::string_view modifiers);

// Sizes of the tables, for tests and diagnostics.
std::size_t regexPermanentCount();
std::size_t regexRecentCount();
// Empties both tables (tests only).
void regexClearCaches();

// Bounds of the recent table: past `regexRecentLimit` entries the `regexRecentDrop` least
// recently used are dropped.
inline constexpr std::size_t regexRecentLimit = 100;
inline constexpr std::size_t regexRecentDrop = 10;

} // namespace kiv
