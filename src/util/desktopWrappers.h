#pragma once

// The small system services the program asks for besides files and processes. What a window
// toolkit provides (dialogs, clipboard, keys held) goes through the owner interface instead.

#include "util/formats.h"

#include <string>

namespace kiv {

// The first IPv4 address of a host name, as "a.b.c.d"; "" when the name cannot be resolved.
// It blocks while the system resolver works, so callers use it once and keep the answer.
std::string hostAddressOf(const std::string& name);
// Mixes two colours channel by channel; `ratio` is the share of `b` (0 gives `a`, 1 gives `b`,
// values outside are clamped).
Tcolor mixColors(Tcolor a, Tcolor b, double ratio);

} // namespace kiv
