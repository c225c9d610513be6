/*
 * Converts text to and from percent-encoded and base64 form, cuts strings at separators and reads
 * whole numbers. The functions share no state, so calls need no order. The cutting functions
 * consume their argument: the front part is returned and the rest stays in the caller's string.
 * chopLine goes through chop, and chop through chopAt, which also settles the case of a missing
 * separator.
 */
#include "httpserver/textFunctions.h"

#include "platform/percentDecode.h"
#include "platform/utf8Text.h"

#include <algorithm>
#include <charconv>

namespace kiv {

namespace {

bool inPercentSet(unsigned char c, bool encodeSpace) {
    switch (c) {
    case '"':
    case '#':
    case '%':
    case ':':
    case '<':
    case '>':
    case '?':
        return true;
    case ' ':
        return encodeSpace;
    default:
        // Bytes from 128 up are not in the set; urlEncode decides about them from its flags.
        return c < 32;
    }
}

void appendPercent(std::string& out, unsigned char c) {
    out += '%';
    appendHexByte(out, c);
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

} // namespace

std::string urlDecode(std::string_view s, bool /*utf8*/) {
    return percentDecoded(s);
}

std::string urlEncode(std::string_view s, bool highAsEntities, bool encodeSpace, bool htmlMode) {
    const bool highAsPercent = highAsEntities && !htmlMode;
    const bool highAsEntity = highAsEntities && htmlMode;
    // Most names need nothing encoded: what comes before the first character that does is
    // copied whole.
    const auto plain = std::find_if(s.begin(), s.end(), [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return inPercentSet(c, encodeSpace) || (c >= 128 && highAsEntities);
    });
    std::string out(s.begin(), plain);
    if (plain == s.end()) return out;
    out.reserve(s.size() + 16);
    // The plain prefix is as long in `out` as in `s`, so its size is the index where encoding
    // starts.
    for (std::size_t i = out.size(); i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (inPercentSet(c, encodeSpace) || (c >= 128 && highAsPercent)) {
            appendPercent(out, c);
        } else if (c >= 128 && highAsEntity) {
            char32_t cp;
            // The bytes C3 A9 give code point 233 and so "&#233;". `i` advances by len - 1 because
            // the loop itself adds the last step.
            const std::size_t len = utf8SequenceAt(s, i, cp);
            if (len == 0)
                cp = c;
            else
                i += len - 1;
            out += "&#" + std::to_string(std::uint32_t(cp)) + ';';
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string base64Encode(std::string_view s) {
    std::string out;
    out.reserve((s.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    for (; i + 3 <= s.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indexes: "Man" is 4D616E, indexes 19, 22, 5
        // and 46, hence "TWFu".
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += base64Alphabet[v >> 18];
        out += base64Alphabet[(v >> 12) & 63];
        out += base64Alphabet[(v >> 6) & 63];
        out += base64Alphabet[v & 63];
    }
    const std::size_t rest = s.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: a lone "M" gives indexes 19 and 16, hence "TQ==".
        const unsigned v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out += base64Alphabet[v >> 18];
        out += base64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? base64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view s) {
    std::string out;
    out.reserve(s.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        const auto at = [&](std::size_t k) { return i + k < s.size() ? s[i + k] : '='; };
        const unsigned v = base64Value(at(0)) << 18 | base64Value(at(1)) << 12 | base64Value(at(2)) << 6 |
                           base64Value(at(3));
        // The first byte is written for every group, even one with a single character left. An '='
        // in third or fourth place suppresses the byte it would complete, so "TWE=" gives "Ma".
        out += char(v >> 16);
        if (at(2) != '=') out += char((v >> 8) & 255);
        if (at(3) != '=') out += char(v & 255);
    }
    return out;
}

std::string chop(std::string_view separator, std::string& s) {
    const std::size_t p = separator.empty() ? std::string::npos : s.find(separator);
    // When nothing is found, npos + 1 wraps to 0, which chopAt takes as "return everything".
    return chopAt(p + 1, separator.size(), s);
}

std::string chopAt(std::size_t position, std::size_t length, std::string& s) {
    if (position == 0 || position > s.size()) {
        // A moved-from string has unspecified content, so the clear is what guarantees an empty
        // `s`.
        std::string all = std::move(s);
        s.clear();
        return all;
    }
    std::string before = s.substr(0, position - 1);
    s.erase(0, std::min(s.size(), position - 1 + length));
    return before;
}

std::string chopLine(std::string& s) {
    // A last line without "\n" is returned whole and leaves `s` empty.
    std::string line = chop("\n", s);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string& ensureSuffix(std::string& s, std::string_view suffix) {
    if (!std::string_view(s).ends_with(suffix)) s += suffix;
    return s;
}

std::string headerLine(std::string_view name, std::string_view value) {
    std::string line;
    if (!value.empty()) line.reserve(name.size() + value.size() + 4);
    appendHeaderLine(line, name, value);
    return line;
}

void appendHeaderLine(std::string& out, std::string_view name, std::string_view value) {
    if (!value.empty()) out.append(name).append(": ").append(value).append("\r\n");
}

bool parseInt64(std::string_view s, std::int64_t& out) {
    // from_chars takes a '-' but not a '+'.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        // Without this check "+-5" would pass, since from_chars accepts the minus.
        if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    }
    std::int64_t value;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // `ec` catches empty text and overflow; the end test catches trailing characters, as in "12a".
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = value;
    return true;
}

} // namespace kiv
