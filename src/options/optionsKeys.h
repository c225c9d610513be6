// The table behind the options text: one rule per key, in the order the keys are written,
// followed by the older keys that are only read. Used by optionsText.cpp; other code goes
// through optionsText.h.
#pragma once

#include "options/settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// What one optionsFromText call carries from line to line and into the steps after the last.
struct TreadState {
    Tsettings& s;
    bool applyOnly;
    std::string build;
    bool desiredActive;
    std::vector<std::string> warnings;
    // Column widths of the older "section-<caption>-width" keys, in the "caption;width|" form.
    std::string olderColumnWidths;
    // Applied after the last line: columns need the older widths first, user images need the
    // icon masks whatever the order of the lines.
    std::optional<std::string> columns;
    std::optional<std::string> userImages;
};

struct TkeyRule {
    std::string_view key;
    // Nothing for a key that is not written at all (older keys, or a value kept elsewhere).
    std::function<std::optional<std::string>(const Tsettings&)> write;
    std::function<void(TreadState&, const std::string& value)> read;
};

const std::vector<TkeyRule>& keyRules();
// The rule for a key, compared exactly; nullptr for keys nobody knows.
const TkeyRule* findKeyRule(std::string_view key);

} // namespace kiv
