/*
 * Walks UTF-8 text character by character to count, to convert between byte and character
 * positions, and to change letter case. The walks step by sequenceAt, which returns at least 1, so
 * they end on malformed bytes too. Case changes decode a character, map its code point and encode
 * it again with appendCodePoint.
 */
#include "scripting/commandsChars.h"

#include "platform/utf8Text.h"

#include <locale.h>
#include <wctype.h>

namespace kiv {
namespace {

// Length of the valid UTF-8 sequence at `i` and its code point; 1 and the byte itself when the
// bytes there are not one.
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& code) {
    if (const std::size_t n = utf8SequenceAt(s, i, code)) return n;
    code = static_cast<unsigned char>(s[i]);
    return 1;
}

// Without a Unicode locale on the system, only ASCII letters change case.
locale_t unicodeLocale() {
    // Created at the first use and kept for the life of the program; null when the system lacks
    // the locale, which the mapping functions must allow for.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

template <typename Tmap> std::string mapLetters(std::string_view s, Tmap map) {
    std::string out;
    out.reserve(s.size());
    const locale_t loc = unicodeLocale();
    for (std::size_t i = 0; i < s.size();) {
        char32_t code;
        const std::size_t n = sequenceAt(s, i, code);
        // A lone byte E9 has code 0xE9 here; encoding that as a code point would turn it into the
        // two bytes C3 A9.
        if (n == 1 && code >= 0x80) {
            out += s[i]; // a stray byte stays as it is
        } else {
            appendCodePoint(out, map(static_cast<wint_t>(code), loc));
        }
        i += n;
    }
    return out;
}

} // namespace

std::vector<std::size_t> charStarts(std::string_view s) {
    std::vector<std::size_t> starts;
    starts.reserve(s.size() + 1);
    char32_t code;
    for (std::size_t i = 0; i < s.size(); i += sequenceAt(s, i, code))
        starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    char32_t code;
    for (std::size_t i = 0; i < s.size(); i += sequenceAt(s, i, code))
        ++n;
    return n;
}

std::size_t charPosition(std::string_view s, std::size_t bytePos) {
    if (bytePos == 0) return 0;
    // Counts the characters before the position: in "aéb" the "b" is byte 4, the three bytes
    // before it hold 2 characters, so the result is 3.
    return charCount(s.substr(0, std::min(bytePos - 1, s.size()))) + 1;
}

std::size_t bytePosition(std::string_view s, std::size_t charPos) {
    std::size_t i = 0;
    char32_t code;
    // Character 3 of "aéb" takes two steps, of 1 and 2 bytes, so `i` is 3 and the result is 4.
    // Positions 0 and 1 both give 1.
    for (std::size_t n = 1; n < charPos && i < s.size(); ++n)
        i += sequenceAt(s, i, code);
    return i + 1;
}

bool appendCodePoint(std::string& out, std::int64_t code) {
    // Surrogates are refused along with values out of range, as UTF-8 has no valid form for them.
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    const auto c = static_cast<std::uint32_t>(code);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: its top bits are 3 and its low six bits 0x29.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

std::string lowerText(std::string_view s) {
    return mapLetters(s, [](wint_t c, locale_t loc) {
        return loc ? towlower_l(c, loc) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
}

std::string upperText(std::string_view s) {
    return mapLetters(s, [](wint_t c, locale_t loc) {
        return loc ? towupper_l(c, loc) : (c >= 'a' && c <= 'z' ? c - 32 : c);
    });
}

} // namespace kiv
