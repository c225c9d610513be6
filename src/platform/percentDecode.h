#pragma once
// Percent-decoding on bytes, shared by the request parser and the form readers.

#include <string>
#include <string_view>

namespace kiv {

// Appends `s` to `out` with every "%" followed by two hex digits replaced by the byte they give;
// any other "%" stays as it is. With `plusAsSpace` (form bodies and queries) a literal "+"
// becomes a blank; an encoded "%2B" always stays a "+".
void appendPercentDecoded(std::string_view s, std::string& out, bool plusAsSpace = false);
std::string percentDecoded(std::string_view s, bool plusAsSpace = false);

} // namespace kiv
