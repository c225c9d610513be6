/*
 * Converts form bodies, URLs, HTML, line breaks and key=value texts from one string to another,
 * keeping nothing between calls. getKeyInText and setKeyInText both complete the key with "=" and
 * let findKeyValue locate the value, so they agree on which line counts: the first match.
 * htmlEncode wraps htmlEncodeAppend, which adds to a buffer the caller owns. escapeNewLines and
 * unescapeNewLines form a pair and must change together.
 */
#include "util/encodings.h"

#include "platform/asciiText.h"
#include "platform/percentDecode.h"
#include "platform/regex.h"

namespace kiv {

namespace {

bool sameTextAt(std::string_view text, std::size_t at, std::string_view key) {
    // `at` must not exceed text.size(), or the subtraction wraps. findKeyValue may pass exactly
    // the size, after a final line break.
    return text.size() - at >= key.size() && sameIgnoringCase(text.substr(at, key.size()), key);
}

// Where the value of the key's line starts, or npos. `key` already ends with "=".
std::size_t findKeyValue(std::string_view text, std::string_view key) {
    for (std::size_t at = 0;;) {
        if (sameTextAt(text, at, key)) return at + key.size();
        at = text.find_first_of("\r\n", at);
        if (at == std::string_view::npos) return at;
        // Stepping one byte handles CR, LF and CR LF alike: after a CR the next try is at the LF,
        // where an ordinary key fails, and the search moves on.
        ++at;
    }
}

std::string withEquals(std::string_view key) {
    std::string k(key);
    if (k.empty() || k.back() != '=') k.push_back('=');
    return k;
}

} // namespace

void parseUrlEncoded(std::string_view text, std::vector<std::string>& list) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        std::string line;
        // Cutting before decoding keeps an encoded "&" inside its value: "a=1%262&b=x+y" gives
        // "a=1&2" and "b=x y".
        appendPercentDecoded(text.substr(0, amp), line, true);
        list.push_back(std::move(line));
        text.remove_prefix(amp == text.npos ? text.size() : amp + 1);
    }
}

std::string hostOfURL(std::string_view url) {
    return regexGet(url, "([a-z]+://)?([^/]+@)?([^/]+)", 3, "!i");
}

namespace {

bool isHtmlSpecial(char c) {
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

} // namespace

void htmlEncodeAppend(std::string_view s, std::string& out) {
    // Most names hold none of the five: what comes before the first is copied whole.
    std::size_t plain = 0;
    while (plain < s.size() && !isHtmlSpecial(s[plain]))
        ++plain;
    out.append(s.data(), plain);
    if (plain == s.size()) return;
    out.reserve(out.size() + s.size() - plain + 16);
    for (char c : s.substr(plain)) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#039;");
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string htmlEncode(std::string_view s) {
    std::string out;
    htmlEncodeAppend(s, out);
    return out;
}

TnewLineStyle newLineStyle(std::string_view s) {
    // `pairedOnly` drops at the first CR or LF without its partner: in "a\r\nb\n" the last LF
    // follows "b", so the result is nlMixed.
    bool cr = false, lf = false, pairedOnly = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            cr = true;
            pairedOnly &= i + 1 < s.size() && s[i + 1] == '\n';
        } else if (s[i] == '\n') {
            lf = true;
            pairedOnly &= i > 0 && s[i - 1] == '\r';
        }
    }
    if (!cr && !lf) return nlNone;
    if (!lf) return nlCR;
    if (!cr) return nlLF;
    return pairedOnly ? nlCRLF : nlMixed;
}

std::string escapeNewLines(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            out.append("\\\\");
        } else if (c == '\r' || c == '\n') {
            out.append("\\n");
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// One pass does both steps: reading left to right, a backslash either pairs with the next one
// (one backslash out) or, when an even run of backslashes precedes it, starts a "\n" break.
std::string unescapeNewLines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash before another character, or at the very end, is copied as it stands.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == 'n')) {
            out.append(s[i + 1] == 'n' ? "\r\n" : "\\");
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string escapeAsHex(std::string_view s, std::string_view chars) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (chars.find(c) == chars.npos) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        // Where char is signed, bytes from 0x80 up are negative; the cast brings them back to
        // 128-255.
        appendHexByte(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string getKeyInText(std::string_view text, std::string_view key, std::string_view fallback) {
    const std::size_t at = findKeyValue(text, withEquals(key));
    if (at == std::string_view::npos) return std::string(fallback);
    // On a last line without a break the search gives npos; npos - at still covers the rest, and
    // substr cuts the count to fit.
    return std::string(text.substr(at, text.find_first_of("\r\n", at) - at));
}

std::string setKeyInText(std::string_view text, std::string_view key, std::string_view value) {
    const std::size_t eq = key.find('=');
    // Key "a=1" with an empty value becomes key "a" and value "1"; a plain "a" with an empty value
    // empties the line to "a=".
    if (value.empty() && eq != key.npos) {
        value = key.substr(eq + 1);
        key = key.substr(0, eq);
    }
    const std::string k = withEquals(key);
    std::string out;
    const std::size_t at = findKeyValue(text, k);
    if (at != std::string_view::npos) {
        // Here npos must become the text's size, because substr throws for a start past the end.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        out.reserve(text.size() + value.size());
        out.append(text.substr(0, at)).append(value).append(text.substr(end));
        return out;
    }
    out.reserve(text.size() + k.size() + value.size() + 4);
    out.append(text);
    if (!out.ends_with("\r\n")) out.append("\r\n");
    out.append(k).append(value).append("\r\n");
    return out;
}

} // namespace kiv
