#pragma once
// Byte-level text primitives every layer of the program is written with. Letter case folds ASCII
// only, as names are compared everywhere in the program (UTF-8 bytes above 127 are left alone);
// a "blank" is any byte up to the space, as headers, options and masks have always trimmed.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

// The one case folding the program does on names and texts: ASCII letters to upper case.
inline char foldAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// 0-15 for a hex digit, -1 otherwise.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the byte as two upper-case hex digits.
inline void appendHexByte(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Inline: pages compare many short names this way, and most pairs differ in length.
inline bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}
// Hash and equality that ignore case, for maps of names looked up as they are written, with
// no folded copy of each name asked for.
struct TfoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct TfoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return sameIgnoringCase(a, b); }
};
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix);
// Orders bytes as unsigned after folding, so "_" sorts after the letters of either case.
bool lessIgnoringCase(std::string_view a, std::string_view b);
// 0-based index of `part` in `s` at or after `from`, ignoring case; npos when absent. Like
// std::string_view::find, an empty `part` is found at `from` while `from` is inside `s`.
std::size_t findIgnoringCase(std::string_view s, std::string_view part, std::size_t from = 0);
inline bool containsIgnoringCase(std::string_view s, std::string_view part) {
    return findIgnoringCase(s, part) != std::string_view::npos;
}
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);

} // namespace kiv
