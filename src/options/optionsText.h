// The options text: the version line, then one "key=value" line per setting, lines joined by
// CR LF, keys in a fixed order. It is what the stores hold, what "-a" and "-c" apply, what the
// temporary reset swaps and what the macro language sees as its "ini" table.
//
// Both directions work on settings() and the hooks of optionsHooks.h, on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// "KIV 2.3 beta - Build #259"
std::string optionsVersionLine();

std::string optionsToText();

// Applies a text. `applyOnly` false is the full load at start-up (the server then follows
// `active`, an old build switches easy mode off, totals are dropped unless they are kept);
// true changes a running program. Unknown keys are ignored; an error while applying one key
// leaves the others applied. Warnings of the ban and account readers are shown at the end, one
// message each. False only for an empty text, which changes nothing.
bool optionsFromText(const std::string& text, bool applyOnly);

// The single-instance check before anything is loaded: whether a stored text has the line
// "only-1-instance=" with the value "yes", letter case ignored.
bool onlyOneInstanceIn(std::string_view text);

// The keys in the order they are written.
const std::vector<std::string_view>& optionKeys();

// "yes" for exactly "yes"; numbers that do not read as numbers are 0.
bool yesFromText(std::string_view v);
std::int64_t integerFromText(std::string_view v);
double realFromText(std::string_view v);
std::string realToText(double v);

} // namespace kiv
