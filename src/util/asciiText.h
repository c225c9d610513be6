#pragma once
// The character helpers of the matchers and parsers live in platform/asciiText.h. The two older
// names below stay for the request handling code that still calls them.

#include "platform/asciiText.h"

namespace kiv {

inline char upperAscii(char c) { return foldAscii(c); }
inline bool sameTextAscii(std::string_view a, std::string_view b) { return sameIgnoringCase(a, b); }

} // namespace kiv
