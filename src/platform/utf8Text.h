#pragma once
// Reading UTF-8 text one character at a time. Strings hold bytes; a byte that does not start a
// valid character is the caller's to treat (usually as a character of its own).

#include <cstddef>
#include <string_view>

namespace kiv {

inline bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length (2 to 4) of the valid, shortest-form multi-byte character that starts at `s[i]`, with
// its code point in `cp`; 0 when the bytes there are not one (ASCII bytes included, which are
// their own code point). `cp` is unspecified when 0 is returned.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i, char32_t& cp);

} // namespace kiv
