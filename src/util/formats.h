#pragma once
// Number, size, duration and colour texts. Numbers are always written and read with "." as
// the decimal separator, whatever the user's locale; only the thousands separator is the
// user's.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kiv {

// Text that does not read as the number asked for. The message names the text, as
// "'abc' is not a valid integer value".
class TconversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blanks around are ignored and the empty text is 0. A negative number raises
// "strToUInt: Signed value not accepted"; anything else that is not a decimal integer of
// 32 bits raises TconversionError.
std::uint32_t strToUInt(std::string_view s);

// Decimal text of n with "0" added on the left up to `width` characters; never cut.
std::string zeroPad(std::int64_t n, int width);

// Decimal text with `separator` before every group of three digits counted from the right.
std::string groupThousands(std::int64_t n, std::string_view separator);
// The same with the user's thousands separator (from the locale of the environment, "," when it
// has none), read once.
std::string groupThousands(std::int64_t n);
const std::string& thousandsSeparator();

// "N/A" for negatives, "%d B" below 1 KB, else two decimals and KB, MB or GB (binary units).
std::string formatSize(std::int64_t bytes);

// A span in days as "h:mm:ss", hours not bounded ("30:00:00"); the fraction of a second is cut.
std::string formatDuration(double days);

// Colour in the toolkit's form: red in the low byte, then green, then blue.
using Tcolor = std::uint32_t;

// "#f00", "#ff0000", "abc" (three hex digits: aabbcc), a colour name ("red", "clRed"), a decimal
// number or "$" and hex digits already in blue-green-red order. Text that reads as none of
// these gives `fallback`; without one (std::nullopt) TconversionError reaches the caller.
Tcolor textToColor(std::string_view text, std::optional<Tcolor> fallback);

} // namespace kiv
