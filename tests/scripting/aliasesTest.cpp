/*
 * Checks how alias definitions are parsed from lines and looked up by name.
 */
#include "scripting/aliases.h"

#include <gtest/gtest.h>
#include <string>

namespace kiv {
namespace {

TEST(Aliases, FoundByNameIgnoringCaseFirstDefinitionWinning) {
    const std::string longName(70, 'n');
    const std::string longerName(71, 'n');
    Taliases aliases;
    // Two aliases remain: the line without "=" and the one without a name are dropped, and the
    // second "greet" loses to "Greet". The name is trimmed, but the text keeps its leading space.
    aliases.addLines("  Greet = hello $1\nno line\ngreet=second\n=nameless\n" + longName + "=long\n");
    EXPECT_EQ(aliases.size(), 2u);
    struct Tcase {
        std::string name;
        const char* text; // nullptr: not an alias
    } cases[] = {
        {"greet", " hello $1"}, {"GREET", " hello $1"},
        {"gree", nullptr},      {"greets", nullptr},
        {"", nullptr},          {longName, "long"},
        {longerName, nullptr},  {std::string(63, 'n'), nullptr},
    };
    // The names of 63 and 71 letters must miss, so the whole length counts.
    for (const Tcase& c : cases) {
        const std::string* text = aliases.find(c.name);
        EXPECT_EQ(text ? text->c_str() : "(none)", std::string(c.text ? c.text : "(none)")) << c.name;
    }
}

} // namespace
} // namespace kiv
