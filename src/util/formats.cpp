/*
 * Turns integers, byte counts and spans of days into text, and reads unsigned integers and colours
 * back from text. A text is accepted only when the conversion consumes it to its end, so trailing
 * characters are an error and not ignored. The colour helpers report failure as an empty optional,
 * and textToColor alone turns that into the fallback or a TconversionError, while strToUInt throws
 * directly. The only shared state is the thousands separator, fetched on first use and then kept.
 */
#include "util/formats.h"

#include "platform/asciiText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>

namespace kiv {

namespace {

[[noreturn]] void notInteger(std::string_view s) {
    throw TconversionError("'" + std::string(s) + "' is not a valid integer value");
}

// Hex digits only, all of them, fitting 32 bits.
std::optional<std::uint32_t> readHex(std::string_view s) {
    std::uint32_t value = 0;
    // No sign or "0x" prefix gets through: "0x1F" stops at the "x" and fails the end test. A value
    // over 32 bits, such as "100000000", sets ec.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

constexpr Tcolor rgb(unsigned r, unsigned g, unsigned b) {
    // Red lands in the lowest byte: rgb(255, 128, 0) is 0x0080FF.
    return r | (g << 8) | (b << 16);
}

struct TnamedColor {
    std::string_view name;
    Tcolor color;
};

// The toolkit's plain colour names and its few extra ones. Its system colours (window, button
// face...) name parts of a desktop theme and mean nothing to a page, so they are not known.
constexpr std::array<TnamedColor, 22> colorNames{{
    {"clBlack", rgb(0, 0, 0)},        {"clMaroon", rgb(128, 0, 0)},         {"clGreen", rgb(0, 128, 0)},
    {"clOlive", rgb(128, 128, 0)},    {"clNavy", rgb(0, 0, 128)},           {"clPurple", rgb(128, 0, 128)},
    {"clTeal", rgb(0, 128, 128)},     {"clGray", rgb(128, 128, 128)},       {"clSilver", rgb(192, 192, 192)},
    {"clRed", rgb(255, 0, 0)},        {"clLime", rgb(0, 255, 0)},           {"clYellow", rgb(255, 255, 0)},
    {"clBlue", rgb(0, 0, 255)},       {"clFuchsia", rgb(255, 0, 255)},      {"clAqua", rgb(0, 255, 255)},
    {"clWhite", rgb(255, 255, 255)},  {"clMoneyGreen", rgb(192, 220, 192)}, {"clSkyBlue", rgb(166, 202, 240)},
    {"clCream", rgb(255, 251, 240)},  {"clMedGray", rgb(160, 160, 164)},    {"clLtGray", rgb(192, 192, 192)},
    {"clDkGray", rgb(128, 128, 128)},
}};

std::optional<Tcolor> colorByName(std::string_view name) {
    for (const TnamedColor& c : colorNames)
        if (sameIgnoringCase(c.name, name)) return c.color;
    return std::nullopt;
}

// The count falls back to 0 at each character that is not a hex digit, so "red" reaches only 2
// ("ed") and stays a name for a run of 3.
bool hasHexRun(std::string_view s, std::size_t run) {
    std::size_t n = 0;
    for (char c : s)
        if ((n = hexDigitValue(c) >= 0 ? n + 1 : 0) >= run) return true;
    return false;
}

std::optional<Tcolor> hexColor(std::string_view text) {
    const std::size_t hash = text.find('#');
    // Whatever precedes the "#" is dropped; without one the whole text must be hex digits.
    const std::string_view digits = hash == text.npos ? text : text.substr(hash + 1);
    const std::optional<std::uint32_t> value = readHex(digits);
    if (!value) return std::nullopt;
    const auto byte = [&](int shift) { return (*value >> shift) & 0xFF; };
    // The number of digits typed decides, not the value, so leading zeros count: "#00f" has three.
    // Each digit is doubled by * 0x11: "#f80" gives FF, 88, 00 and so 0x0088FF.
    if (digits.size() == 3) {
        const auto nibble = [&](int shift) { return ((*value >> shift) & 0xF) * 0x11; };
        return rgb(nibble(8), nibble(4), nibble(0));
    }
    if (digits.size() == 6) return rgb(byte(16), byte(8), byte(0));
    return *value; // any other count is already in blue-green-red order
}

// The toolkit's own colour text: a "cl" name, a decimal number or "$" and hex digits.
std::optional<Tcolor> toolkitColor(std::string_view text) {
    if (std::optional<Tcolor> named = colorByName(text)) return named;
    if (!text.empty() && text[0] == '$') return readHex(text.substr(1));
    std::int64_t value = 0;
    // Read in 64 bits so that both the signed and the unsigned 32-bit range can be accepted. The
    // cast below wraps negatives: -1 becomes 0xFFFFFFFF.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
        value > UINT32_MAX)
        return std::nullopt;
    return static_cast<Tcolor>(value);
}

std::string readThousandsSeparator() {
    std::string sep;
    // Builds a separate locale object from the environment, leaving the locale of the process as
    // it is. The separator must be copied into sep before freelocale, because the text belongs to
    // that object.
    if (locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        sep = nl_langinfo_l(THOUSEP, user);
        freelocale(user);
    }
    return sep.empty() ? "," : sep;
}

} // namespace

std::uint32_t strToUInt(std::string_view s) {
    s = trimBlanks(s);
    if (s.empty()) return 0;
    std::string_view digits = s;
    const bool negative = digits[0] == '-';
    // Only one sign is removed, and from_chars takes none for an unsigned type, so "+-5" is
    // refused. The messages quote s, which still has its sign.
    if (digits[0] == '-' || digits[0] == '+') digits.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) notInteger(s);
    // Tested after the syntax, so "-abc" is reported as no integer, and before the range, so
    // "-5000000000" is reported as signed. "-0" passes as 0.
    if (negative && value != 0) throw TconversionError("strToUInt: Signed value not accepted");
    if (value > UINT32_MAX) notInteger(s);
    return static_cast<std::uint32_t>(value);
}

std::string zeroPad(std::int64_t n, int width) {
    std::string s = std::to_string(n);
    // The width > 0 test must come before the cast, which would turn a negative width into a huge
    // length.
    if (width > 0 && s.size() < static_cast<std::size_t>(width))
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

std::string groupThousands(std::int64_t n, std::string_view separator) {
    const std::string digits = std::to_string(n);
    const std::size_t sign = n < 0 ? 1 : 0;
    std::string out(digits, 0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // The i > sign test keeps a separator from opening the number: -123 would otherwise become
        // "-,123". For -1234567 the separators fall where 6 and 3 digits remain, giving
        // "-1,234,567".
        if (i > sign && (digits.size() - i) % 3 == 0) out.append(separator);
        out.push_back(digits[i]);
    }
    return out;
}

const std::string& thousandsSeparator() {
    static const std::string sep = readThousandsSeparator();
    return sep;
}

std::string groupThousands(std::int64_t n) {
    return groupThousands(n, thousandsSeparator());
}

std::string formatSize(std::int64_t bytes) {
    if (bytes < 0) return "N/A";
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<std::pair<double, const char*>, 3> units{
        {{1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "KB"}}};
    // Largest unit first, so the first one that fits is the right one: 1536 skips GB and MB and
    // gives "1.50 KB". Rounding comes after the choice, so 1048575 shows as "1024.00 KB".
    for (const auto& [size, unit] : units)
        if (static_cast<double>(bytes) >= size) {
            // to_chars: the "." must not follow a locale a toolkit may have set for the process.
            char text[64];
            char* end = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / size,
                                      std::chars_format::fixed, 2)
                            .ptr;
            return std::string(text, end) + " " + unit;
        }
    return {}; // not reached: bytes >= 1024 here
}

std::string formatDuration(double days) {
    // A hair above the span so that a whole number of seconds held as a fraction of a day
    // (3600/86400 is not exact) is not cut to the second before.
    const double seconds = std::fabs(days) * 86400.0 + 1e-6;
    // Catches NaN, infinity and spans too long for the cast to int64_t, which is undefined outside
    // that type's range.
    if (!std::isfinite(seconds) || seconds >= 9.2e18) return "N/A";
    const auto s = static_cast<std::int64_t>(seconds);
    char text[64];
    // The sign is written only if a whole second remains, so a tiny negative span gives "0:00:00".
    // With s = 3661 the parts are 1, 61 % 60 = 1 and 1: "1:01:01".
    std::snprintf(text, sizeof text, "%s%lld:%.2lld:%.2lld", days < 0 && s > 0 ? "-" : "",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return text;
}

Tcolor textToColor(std::string_view text, std::optional<Tcolor> fallback) {
    // Hex is tried first, but a failure here is not final: "$0000FF" has a long enough run, yet
    // its "$" stops hexColor and toolkitColor reads it later.
    if (hasHexRun(text, 3))
        if (std::optional<Tcolor> c = hexColor(text)) return *c;
    // Lets the short names match the table: "red" is looked up as "clred". A text that already has
    // the prefix misses here and is found by toolkitColor.
    std::string prefixed = "cl";
    prefixed.append(text);
    if (std::optional<Tcolor> c = colorByName(prefixed)) return *c;
    if (std::optional<Tcolor> c = toolkitColor(text)) return *c;
    if (fallback) return *fallback;
    throw TconversionError("'" + std::string(text) + "' is not a valid colour");
}

} // namespace kiv
