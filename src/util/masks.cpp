#include "util/masks.h"

#include "platform/asciiText.h"

#include <cstring>

namespace kiv {

namespace {

inline bool isExcluded(std::string_view excluded, char c) {
    return !excluded.empty() && std::memchr(excluded.data(), c, excluded.size()) != nullptr;
}

inline bool charMatches(char m, char t, std::string_view excluded) {
    return foldAscii(m) == foldAscii(t) || (m == '?' && !isExcluded(excluded, t));
}

// After a trailing "*": the rest of the text, but a "*" never runs over an excluded character.
std::size_t tailCovered(std::string_view text, std::size_t t, bool wholeText, std::string_view excluded) {
    if (!excluded.empty())
        for (std::size_t i = t; i < text.size(); ++i)
            if (isExcluded(excluded, text[i])) return wholeText ? 0 : i;
    return text.size();
}

} // namespace

namespace {

// The matcher takes, for every "*", the first starting point from which the rest of the mask
// matches, and only ever moves the most recent "*" forward when the rest fails. Moving an
// earlier "*" could not help: the later one can absorb whatever the earlier one would have, so
// the result equals that of trying every combination in order, at a cost linear in the text
// for each "*" rather than exponential in their number. (The one exception is a mask that
// itself holds a character of `excluded` right where an earlier "*" would have to move it past;
// the only caller with exclusions takes its mask from a one-line input, so it cannot arise.)
// Always inlined, so that the file masks get a copy without exclusions, which spares their
// every character the test.
[[gnu::always_inline]] inline std::size_t matchWildcards(std::string_view mask, std::string_view text,
                                                         bool wholeText, std::string_view excluded) {
    std::size_t m = 0, t = 0;
    std::size_t starMask = std::string_view::npos, starText = 0;
    for (;;) {
        if (m < mask.size() && mask[m] == '*') {
            while (m < mask.size() && mask[m] == '*')
                ++m;
            if (m == mask.size()) return tailCovered(text, t, wholeText, excluded);
            if (t == text.size() || isExcluded(excluded, text[t])) return 0;
            starMask = m;
            starText = t;
            continue;
        }
        if (m == mask.size()) {
            if (!wholeText || t == text.size()) return t;
        } else if (t < text.size() && charMatches(mask[m], text[t], excluded)) {
            ++m;
            ++t;
            continue;
        }
        // Mismatch: give the last "*" one more character, if it may take one.
        if (starMask == std::string_view::npos) return 0;
        ++starText;
        if (starText == text.size() || isExcluded(excluded, text[starText])) return 0;
        m = starMask;
        t = starText;
    }
}

} // namespace

std::size_t wildcardMatch(std::string_view mask, std::string_view text, bool wholeText,
                          std::string_view excluded) {
    return matchWildcards(mask, text, wholeText, excluded);
}

namespace {

// Whether `pattern` matches all of `name`. It is read from its end, against the end of the name:
// what follows its last wildcard must be the name's own ending, so most patterns are settled by
// their last character, and "*" with a plain ending ("*.jpg"), the commonest by far, by the
// ending alone. Only the rest goes to the general matcher.
bool patternMatches(std::string_view pattern, std::string_view name) {
    std::size_t i = pattern.size(), k = name.size();
    for (; i > 0; --i, --k) {
        const char c = pattern[i - 1];
        if (c == '*' || c == '?') break;
        if (k == 0 || foldAscii(c) != foldAscii(name[k - 1])) return false;
    }
    if (i == 0) return !pattern.empty() && k == 0;
    // A star that begins the pattern covers whatever is left, the empty run included; only an
    // empty name escapes it.
    if (i == 1 && pattern[0] == '*') return !name.empty();
    return matchWildcards(pattern, name, true, {}) > 0;
}

} // namespace

bool fileMaskMatch(std::string_view mask, std::string_view name) {
    std::size_t inversions = 0;
    while (inversions < mask.size() && mask[inversions] == '\\')
        ++inversions;
    mask.remove_prefix(inversions);
    const bool invert = inversions % 2 != 0;
    if (mask.empty()) return !invert;
    for (;;) {
        const std::size_t sep = mask.find(';');
        if (patternMatches(mask.substr(0, sep), name)) return !invert;
        if (sep == std::string_view::npos) return invert;
        mask.remove_prefix(sep + 1);
    }
}

TcompiledFileMask::TcompiledFileMask(std::string_view mask) : text_(mask) {
    std::string_view rest = text_;
    std::size_t inversions = 0;
    while (inversions < rest.size() && rest[inversions] == '\\')
        ++inversions;
    rest.remove_prefix(inversions);
    invert_ = inversions % 2 != 0;
    acceptsAll_ = rest.empty();
    if (acceptsAll_) return;
    for (;;) {
        const std::size_t sep = rest.find(';');
        const std::string_view pattern = rest.substr(0, sep);
        Tpattern p{pkGeneral, static_cast<std::size_t>(pattern.data() - text_.data()), pattern.size(), {}, 0};
        const std::size_t lastWild = pattern.find_last_of("*?");
        for (char c : pattern.substr(lastWild == std::string_view::npos ? 0 : lastWild + 1))
            p.foldedEnding += foldAscii(c);
        if (!p.foldedEnding.empty()) p.lastChar = p.foldedEnding.back();
        // The same cases patternMatches settles without the general matcher.
        if (pattern.empty())
            p.kind = pkNever;
        else if (lastWild == std::string_view::npos)
            p.kind = pkPlain;
        else if (lastWild == 0 && pattern[0] == '*')
            p.kind = pkStarThenPlain;
        if (p.kind == pkGeneral || (p.kind != pkNever && p.foldedEnding.empty())) {
            anyLastChar_ = true;
        } else if (p.kind != pkNever) {
            const auto c = static_cast<unsigned char>(p.lastChar);
            lastChars_[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
        patterns_.push_back(std::move(p));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
}

bool TcompiledFileMask::scan(std::string_view name) const {
    if (acceptsAll_) return !invert_;
    // Most patterns fail on the last character already.
    const char last = name.empty() ? 0 : foldAscii(name.back());
    for (const Tpattern& p : patterns_) {
        bool hit = false;
        const std::string& ending = p.foldedEnding;
        switch (p.kind) {
        case pkNever:
            break;
        case pkPlain:
        case pkStarThenPlain: {
            if (!ending.empty() && (name.empty() || p.lastChar != last)) break;
            const bool sizeFits = p.kind == pkPlain ? name.size() == ending.size()
                                                    : !name.empty() && name.size() >= ending.size();
            if (!sizeFits) break;
            const char* tail = name.data() + name.size() - ending.size();
            hit = true;
            for (std::size_t i = ending.size(); i-- > 0;)
                if (foldAscii(tail[i]) != ending[i]) {
                    hit = false;
                    break;
                }
            break;
        }
        case pkGeneral:
            hit = patternMatches(std::string_view(text_).substr(p.start, p.size), name);
            break;
        }
        if (hit) return !invert_;
    }
    return invert_;
}

bool isDangerousPath(std::string_view path) {
    std::size_t dots = 0;
    bool onlyDots = true;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '/';
        if (c == '/' || c == '\\') {
            if (onlyDots && dots >= 2) return true;
            dots = 0;
            onlyDots = true;
        } else if (c == '.') {
            ++dots;
        } else {
            onlyDots = false;
        }
    }
    return false;
}

namespace {

inline bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}

bool hasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != s.npos;
}

bool hasControl(std::string_view s) {
    for (char c : s)
        if (isControl(c)) return true;
    return false;
}

inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool validFileName(std::string_view name) {
    return !name.empty() && !isDangerousPath(name) && !hasControl(name) && !hasAny(name, "\"*/:<>?|\\");
}

bool validFilePath(std::string_view path) {
    if (path.empty()) return false;
    const bool drive = path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':';
    const std::string_view rest = drive ? path.substr(2) : path;
    return !hasAny(rest, ":\"*<>?|") && !hasControl(path) && path.size() <= (drive ? 257u : 255u);
}

bool validAccountName(std::string_view name, bool allowEmpty) {
    if (name.empty()) return allowEmpty;
    if (name.size() > 40 || hasAny(name, "/\\:?*\"<>|;&@")) return false;
    for (std::string_view marker : {"{.", "{:", ".}", ":}"})
        if (name.find(marker) != name.npos) return false;
    return true;
}

} // namespace kiv
