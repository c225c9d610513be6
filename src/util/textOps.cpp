/*
 * Cuts, searches, replaces and filters byte strings without keeping state between calls. Functions
 * that take or return positions convert from 1-based to 0-based on entry and back on return, which
 * frees 0 to mean "not found". Text results are new strings, so they don't depend on the lifetime
 * of the views passed in. Searching and replacing without regard to case both rest on
 * `findIgnoringCase`, while collapsing, keeping and dropping characters share `inSet`.
 */
#include "util/textOps.h"

#include <algorithm>

namespace kiv {

namespace {

bool inSet(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

} // namespace

std::string substr(std::string_view s, long start, long end) {
    const long n = long(s.size());
    if (start == 0) start = 1;
    // Negative positions are resolved before clamping. For "hello" with `start` -3 and `end` -1,
    // `start` becomes 5 - 3 + 1 = 3 and `end` becomes 4, giving "ll".
    if (start < 0) start = n + start + 1;
    if (end <= 0) end = n + end;
    // A `start` still below 1 was counted back past the beginning: -9 in "hello" became -3 and now
    // means the first character.
    start = std::max(start, 1L);
    end = std::min(end, n);
    if (start > end) return {};
    return std::string(s.substr(std::size_t(start - 1), std::size_t(end - start + 1)));
}

std::string textUpTo(std::string_view marker, std::string_view s, bool includeMarker) {
    // `find` would report an empty marker at index 0, so it is turned into "absent" by hand and
    // the whole text comes back.
    const std::size_t i = marker.empty() ? std::string_view::npos : s.find(marker);
    if (i == std::string_view::npos) return std::string(s);
    return std::string(s.substr(0, includeMarker ? i + marker.size() : i));
}

std::string textAfter(std::string_view marker, std::string_view s) {
    const std::size_t i = marker.empty() ? std::string_view::npos : s.find(marker);
    if (i == std::string_view::npos) return {};
    return std::string(s.substr(i + marker.size()));
}

std::size_t posIgnoringCase(std::string_view part, std::string_view s, std::size_t from) {
    if (part.empty()) return 0;
    const std::size_t i = findIgnoringCase(s, part, from == 0 ? 0 : from - 1);
    return i == std::string_view::npos ? 0 : i + 1;
}

std::size_t posOutsideQuotes(std::string_view part, std::string_view s, char openQuote, char closeQuote,
                             std::size_t from) {
    if (part.empty()) return 0;
    int depth = 0;
    for (std::size_t i = from == 0 ? 0 : from - 1; i < s.size(); ++i) {
        // The comparison comes before the quote handling, so a `part` that begins with the opening
        // quote can itself be found. Searching a";"b;c for ";" skips the one at position 3, where
        // depth is 1, and returns 6.
        if (depth == 0 && s.compare(i, part.size(), part) == 0) return i + 1;
        const char c = s[i];
        if (openQuote == closeQuote) {
            // With equal quote characters depth only switches between 0 and 1, so the same
            // character opens and closes.
            if (c == openQuote) depth = 1 - depth;
        } else if (c == openQuote) {
            ++depth;
        } else if (c == closeQuote && depth > 0) {
            --depth;
        }
    }
    return 0;
}

std::string replacePairs(std::string s, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Pairs work on the result of the pairs before them, so their order matters: a to b followed
    // by b to c turns "a" into "c".
    for (const auto& [from, to] : pairs) {
        if (from.empty()) continue;
        std::string out;
        std::size_t done = 0;
        for (std::size_t i = findIgnoringCase(s, from, 0); i != std::string::npos;
             i = findIgnoringCase(s, from, done)) {
            // `done` indexes the old `s`, just behind the last match. Inserted text goes only to
            // `out` and is not searched again for this pair, so replacing "a" by "aa" comes to an
            // end.
            out.append(s, done, i - done).append(to);
            done = i + from.size();
        }
        // `from` is not empty, so a match leaves `done` above 0; 0 means nothing was found and `s`
        // stays as it is.
        if (done == 0) continue;
        out.append(s, done);
        s = std::move(out);
    }
    return s;
}

std::string excludeTrailing(std::string_view s, std::string_view suffix) {
    if (!suffix.empty() && s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return std::string(s);
}

std::string stripQuotes(std::string_view s, std::string_view quotes) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (s.size() >= 2 && s.front() == s.back() && inSet(s.front(), quotes))
        return std::string(s.substr(1, s.size() - 2));
    return std::string(s);
}

std::string quoteIfAny(std::string_view s, std::string_view chars, std::string_view openQuote,
                       std::string_view closeQuote) {
    if (s.find_first_of(chars) == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + openQuote.size() + closeQuote.size());
    return out.append(openQuote).append(s).append(closeQuote);
}

std::size_t countOccurrences(std::string_view part, std::string_view s) {
    if (part.empty()) return 0;
    std::size_t n = 0;
    // Stepping by the full length of `part` prevents overlaps: "aa" occurs twice in "aaaa" and
    // once in "aaa".
    for (std::size_t i = s.find(part); i != std::string_view::npos; i = s.find(part, i + part.size()))
        ++n;
    return n;
}

std::string trimSet(std::string_view s, std::string_view set) {
    const std::size_t first = s.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    // `first` exists here, so `find_last_not_of` also finds a character, at `first` or later.
    return std::string(s.substr(first, s.find_last_not_of(set) - first + 1));
}

std::string collapseSet(std::string_view s, std::string_view set, std::string_view replacement) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (!inSet(s[i], set)) {
            out += s[i++];
            continue;
        }
        // The replacement is written once, then the rest of the run is skipped: "a,;b" with set
        // ",;" and replacement "-" becomes "a-b".
        out.append(replacement);
        while (i < s.size() && inSet(s[i], set))
            ++i;
    }
    return out;
}

std::string keepSet(std::string_view s, std::string_view set) {
    std::string out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [&](char c) { return inSet(c, set); });
    return out;
}

std::string dropSet(std::string_view s, std::string_view set) {
    std::string out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [&](char c) { return !inSet(c, set); });
    return out;
}

bool digitsOnly(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string optionalConcat(std::string_view prefix, std::string_view s, std::string_view suffix) {
    if (s.empty()) return {};
    std::string out;
    out.reserve(prefix.size() + s.size() + suffix.size());
    return out.append(prefix).append(s).append(suffix);
}

std::string firstNotEmpty(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        if (!t.empty()) return std::string(t);
    return {};
}

std::string firstNotEmpty(const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        if (!t.empty()) return t;
    return {};
}

std::size_t lineEnd(std::string_view s, std::size_t from, bool includeBreak) {
    if (from == 0) from = 1;
    if (from > s.size()) return 0;
    // In "ab\r\ncd" from position 1, `br` is index 2. Without the break the result is 2, the
    // position of "b"; with it the result is 4, the position of the LF.
    const std::size_t br = s.find_first_of("\r\n", from - 1);
    if (br == std::string_view::npos) return s.size();
    if (!includeBreak) return br; // the 1-based position of the character before the break
    // CR LF counts as one break of two bytes, while a lone CR or LF takes one; the bounds test
    // covers a CR that ends the text.
    const bool crlf = s[br] == '\r' && br + 1 < s.size() && s[br + 1] == '\n';
    return br + (crlf ? 2 : 1);
}

} // namespace kiv
