#pragma once

// Text functions that the request parser and the rest of the program share. Strings hold bytes;
// the system code page is UTF-8, so the 8-bit text the program handles is UTF-8 text.

#include "platform/asciiText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// Replaces every '%' followed by two hexadecimal digits with the byte they give. A '%' that is
// not followed by two hexadecimal digits is kept as it is; '+' is not changed. `utf8` asks for
// the result to be read as UTF-8 and converted to the system code page; that code page is UTF-8
// here, so the conversion is the identity and the flag only documents the caller's intent.
std::string urlDecode(std::string_view s, bool utf8 = false);

// Percent-encodes control bytes 0-31 and the characters " # % : < > ? (and the space with
// `encodeSpace`). Bytes 128-255 are percent-encoded too when `highAsEntities` is set without
// `htmlMode`; with both set, each non-ASCII character becomes the HTML entity "&#N;" with N its
// Unicode code point. The text is UTF-8, so a whole UTF-8 sequence makes one entity; a byte that
// does not start a valid sequence makes an entity of its own byte value.
std::string urlEncode(std::string_view s, bool highAsEntities = false, bool encodeSpace = false,
                      bool htmlMode = false);

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view s);
// Lenient: characters outside the alphabet count as zero bits, nothing is rejected. A final
// group shorter than four characters is read as if padded with "=".
std::string base64Decode(std::string_view s);

// Returns the part of `s` before the first `separator` and leaves in `s` the part after it.
// Without an occurrence (an empty separator never occurs) returns all of `s` and empties it.
std::string chop(std::string_view separator, std::string& s);
// Returns the characters before the 1-based `position` and removes them from `s` together with
// the `length` characters at `position`. Position 0 (or one past the end and beyond) returns all
// of `s` and empties it, so chopAt(s.find(x) + 1, ...) treats a missing `x` like chop does.
std::string chopAt(std::size_t position, std::size_t length, std::string& s);
// chop at "\n", then one trailing "\r" is removed from the returned line.
std::string chopLine(std::string& s);
// Appends `suffix` unless `s` already ends with it; returns `s`.
std::string& ensureSuffix(std::string& s, std::string_view suffix);
// "" for an empty value, else "name: value\r\n".
std::string headerLine(std::string_view name, std::string_view value);
// The same line appended to `out`.
void appendHeaderLine(std::string& out, std::string_view name, std::string_view value);

// A whole decimal number with an optional sign; false (and `out` untouched) for anything else,
// overflow included.
bool parseInt64(std::string_view s, std::int64_t& out);

} // namespace kiv
