#include "platform/percentDecode.h"

#include "platform/asciiText.h"

namespace kiv {

void appendPercentDecoded(std::string_view s, std::string& out, bool plusAsSpace) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%' && i + 2 < s.size()) {
            const int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plusAsSpace && c == '+' ? ' ' : c;
    }
}

std::string percentDecoded(std::string_view s, bool plusAsSpace) {
    std::string out;
    out.reserve(s.size());
    appendPercentDecoded(s, out, plusAsSpace);
    return out;
}

} // namespace kiv
