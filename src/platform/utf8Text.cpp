/*
 * Decodes one multi-byte UTF-8 character: the lead byte fixes the length, the continuation bytes
 * supply six bits apiece, and the finished value is then checked.
 */
#include "platform/utf8Text.h"

namespace kiv {

std::size_t utf8SequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t len;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // `i` must be below s.size(), since the lead byte was already read.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (!isUtf8Continuation(s[i + k])) return 0;
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below the three-byte minimum 0x800, so it is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace kiv
