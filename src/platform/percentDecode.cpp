/*
 * Decodes in one pass: the loop looks for bytes to change, and a lambda copies the untouched run
 * before each one as a block, then adds the substitute byte.
 */
#include "platform/percentDecode.h"

#include "platform/asciiText.h"

namespace kiv {

// Runs without an escape are copied whole: most URLs hold none.
void appendPercentDecoded(std::string_view s, std::string& out, bool plusAsSpace) {
    std::size_t copied = 0;
    auto replace = [&](std::size_t at, std::size_t length, char by) {
        out.append(s.data() + copied, at - copied);
        out += by;
        copied = at + length;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Both digits must lie inside the text, so "%4" at the end stays literal.
        if (c == '%' && i + 2 < s.size()) {
            const int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                replace(i, 3, char(hi * 16 + lo));
                // Output is not scanned again: "%2541" gives "%41", not "A".
                i += 2;
            }
        } else if (plusAsSpace && c == '+') {
            replace(i, 1, ' ');
        }
    }
    out.append(s.data() + copied, s.size() - copied);
}

std::string percentDecoded(std::string_view s, bool plusAsSpace) {
    std::string out;
    out.reserve(s.size());
    appendPercentDecoded(s, out, plusAsSpace);
    return out;
}

} // namespace kiv
