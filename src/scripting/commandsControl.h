#pragma once
// Helpers of the control commands that other parts of the macro engine use too.

#include "scripting/scriptLib.h"

#include <string>
#include <string_view>

namespace kiv {

// `text` expanded now, in a parser call of its own (fresh depth and recursion guard), with the
// quote markers left at the end removed. An unmatched marker raises EtplError.
std::string expandNow(TmacroData& md, std::string text);

} // namespace kiv
