/*
 * Parses alias lines into a name table and hands out the list in force: one shared built-in list,
 * or one built from a template's section and kept until a different section text comes along. The
 * section is added before the built-in lines because addLines keeps the first definition of a
 * name.
 */
#include "scripting/aliases.h"

#include "platform/asciiText.h"
#include "platform/resources.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"

namespace kiv {

void Taliases::addLines(std::string_view text) {
    for (const std::string_view line : nonEmptyLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq == line.npos) continue;
        const std::string_view name = trimBlanks(line.substr(0, eq));
        if (name.empty()) continue;
        byName.try_emplace(std::string(name), line.substr(eq + 1));
        nameLengths |= lengthBit(name.size());
    }
}

const std::string* Taliases::find(std::string_view name) const {
    // A clear bit proves that no alias has this length, which saves hashing the name. A 70-byte
    // name tests bit 63.
    if (!(nameLengths & lengthBit(name.size()))) return nullptr;
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : &it->second;
}

const std::shared_ptr<const Taliases>& builtinAliases() {
    static const std::shared_ptr<const Taliases> aliases = [] {
        auto a = std::make_shared<Taliases>();
        a->addLines(resource("alias.txt"));
        return a;
    }();
    return aliases;
}

std::shared_ptr<const Taliases> aliasesFor(Ttpl* tpl) {
    static const char* const section = "special:alias";
    if (!tpl || !tpl->hasSection(section)) return builtinAliases();
    // Pages of one template ask again and again; only a changed section builds a new list.
    static std::string lastText;
    // There is one slot, so two templates with different sections used in turn rebuild the list at
    // each switch.
    static std::shared_ptr<const Taliases> last;
    const std::string& text = tpl->sectionText(section);
    if (!last || text != lastText) {
        auto a = std::make_shared<Taliases>();
        a->addLines(text);
        a->addLines(resource("alias.txt"));
        lastText = text;
        last = std::move(a);
    }
    return last;
}

} // namespace kiv
