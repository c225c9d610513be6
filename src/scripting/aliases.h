#pragma once
// Aliases: named macro texts called like commands. The ones in force for an expansion are the
// template's "special:alias" lines followed by the built-in ones (the resource "alias.txt");
// the first definition of a name wins, so a template can override a built-in alias.

#include "platform/asciiText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv {

class Ttpl;

class Taliases {
public:
    // One alias a line: its name, "=" and its macro text. Lines without "=" and names already
    // defined are skipped; the name is trimmed.
    void addLines(std::string_view text);
    // The text of the alias, or null. Names are compared ignoring case.
    const std::string* find(std::string_view name) const;
    std::size_t size() const { return byName.size(); }

private:
    std::unordered_map<std::string, std::string, TfoldedHash, TfoldedEqual> byName; // name -> text
    // Bit n is set when a name of n bytes is defined (the last bit stands for every longer one):
    // a page asks for each of its macros' names, and few names are as long as an alias's.
    std::uint64_t nameLengths = 0;
    static std::uint64_t lengthBit(std::size_t size) {
        return std::uint64_t(1) << std::min<std::size_t>(size, 63);
    }
};

// The built-in aliases, read once.
const std::shared_ptr<const Taliases>& builtinAliases();

// The aliases in force for a text of `tpl` (null: the built-in ones). Shared, so an expansion
// keeps its aliases even when a nested one builds others.
std::shared_ptr<const Taliases> aliasesFor(Ttpl* tpl);

} // namespace kiv
