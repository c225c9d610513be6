#pragma once

// Small text operations the parsers of the whole program are written with. Strings hold bytes;
// positions are 1-based byte positions (0 means "not found"), because macro texts show them to
// users that way. Case-insensitive comparisons fold ASCII letters only, with the primitives of
// platform/asciiText.h. The chop family and ensureSuffix live with the other library text
// functions in httpserver/textFunctions.h.

#include "platform/asciiText.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

// Characters `start` to `end` inclusive, 1-based. A `start` of 0 means 1, a negative `start`
// counts from the end (-1 is the last character); an `end` of 0 or less counts back from the
// end (0 is the last character). An empty range gives "".
std::string substr(std::string_view s, long start, long end);
// The text before the first `marker` (with the marker when `includeMarker`); all of `s` when
// the marker is absent.
std::string textUpTo(std::string_view marker, std::string_view s, bool includeMarker = false);
// The text after the first `marker`; "" when it is absent.
std::string textAfter(std::string_view marker, std::string_view s);
// 1-based position of `part` in `s` at or after position `from`, ignoring letter case; 0 when
// absent (an empty `part` is never found).
std::size_t posIgnoringCase(std::string_view part, std::string_view s, std::size_t from = 1);
// 1-based position of the first `part` that does not lie between `openQuote` and
// `closeQuote`; 0 when there is none. With equal quote characters each one toggles; with
// different ones they nest. Searching starts at position `from`, outside quotes.
std::size_t posOutsideQuotes(std::string_view part, std::string_view s, char openQuote = '"',
                             char closeQuote = '"', std::size_t from = 1);
// For each pair in order, every occurrence of `first` (ignoring letter case) replaced by
// `second`. Pairs with an empty `first` are skipped.
std::string replacePairs(std::string s, const std::vector<std::pair<std::string, std::string>>& pairs);
// `s` without `suffix` when it ends with it.
std::string excludeTrailing(std::string_view s, std::string_view suffix);
// `s` without its first and last character when both are the same character of `quotes`.
std::string stripQuotes(std::string_view s, std::string_view quotes = "\"'");
// `s` wrapped in `openQuote` and `closeQuote` when it contains one of `chars`.
std::string quoteIfAny(std::string_view s, std::string_view chars, std::string_view openQuote = "\"",
                       std::string_view closeQuote = "\"");
// Non-overlapping occurrences of `part` in `s` (0 for an empty `part`).
std::size_t countOccurrences(std::string_view part, std::string_view s);
// `s` without the characters of `set` at both ends.
std::string trimSet(std::string_view s, std::string_view set);
// Every run of characters of `set` replaced by `replacement`.
std::string collapseSet(std::string_view s, std::string_view set, std::string_view replacement);
// Only the characters of `set` (keepSet) or all but them (dropSet).
std::string keepSet(std::string_view s, std::string_view set);
std::string dropSet(std::string_view s, std::string_view set);
// True when every character is a decimal digit (also for "").
bool digitsOnly(std::string_view s);
// prefix + s + suffix when `s` is not empty, else "".
std::string optionalConcat(std::string_view prefix, std::string_view s, std::string_view suffix = {});
// The first non-empty text of the list, "" when all are empty.
std::string firstNotEmpty(std::initializer_list<std::string_view> texts);
std::string firstNotEmpty(const std::vector<std::string>& texts);
// From the 1-based position `from`, the position of the next line break (CR, LF or CR LF) or of
// the end of the text: the last character before the break, or with `includeBreak` the last
// character of the break. 0 for a `from` past the end.
std::size_t lineEnd(std::string_view s, std::size_t from, bool includeBreak = false);

} // namespace kiv
