/*
 * Compares, searches, hashes and converts text by ASCII letter case. Equality, order and hash all
 * rest on foldAscii, so they agree on which names are the same.
 */
#include "platform/asciiText.h"

#include <algorithm>

namespace kiv {

namespace {

bool sameFolded(char x, char y) {
    return foldAscii(x) == foldAscii(y);
}

} // namespace

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sameIgnoringCase(s.substr(0, prefix.size()), prefix);
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(foldAscii(x)) < static_cast<unsigned char>(foldAscii(y));
    });
}

std::size_t findIgnoringCase(std::string_view s, std::string_view part, std::size_t from) {
    if (part.size() > s.size()) return std::string_view::npos;
    // The bound keeps the comparison inside `s`: with 5 bytes and a part of 2, the last start
    // tried is 3.
    for (std::size_t i = from; i + part.size() <= s.size(); ++i)
        if (std::equal(part.begin(), part.end(), s.begin() + i, sameFolded)) return i;
    return std::string_view::npos;
}

std::size_t TfoldedHash::operator()(std::string_view s) const noexcept {
    std::size_t hash = 14695981039346656037u; // FNV-1a
    // Each byte is folded before it is mixed in, so names that TfoldedEqual calls equal get equal
    // hashes, as a hash map requires.
    for (char c : s)
        hash = (hash ^ static_cast<unsigned char>(foldAscii(c))) * 1099511628211u;
    return hash;
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace kiv
