// The packed form that binary or long values take inside the options text (user images here,
// account notes in the account list): zlib compression when it saves at least 5%, then base64.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The zlib stream (level 9) when it is at most 95% of the data's length, rounded to the nearest
// whole byte; otherwise the data itself. Then base64.
std::string packData(std::string_view data);
// base64 decoding, then inflating; bytes that do not inflate are the data as they stand, which
// is also how values written without compression come back.
std::string unpackData(std::string_view packed);

} // namespace kiv
