// Variables and tables. Names choose their namespace as everywhere in the engine: "#" for the
// global variables, none for the request's. A table is a variable whose lines are key=value
// pairs; the parsed pairs stay attached to the variable until its value changes.

#include "handling/connData.h"
#include "options/log.h"
#include "options/logScreen.h"
#include "scripting/commandsChars.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"
#include "util/stringLists.h"
#include "util/textOps.h"

namespace kiv {
namespace {

std::string cmdSet(TmacroData&, TmacroCall& call) {
    std::string value;
    if (auto other = call.parEx("var"))
        value = call.getVar(*other);
    else if (call.count() > 1)
        value = dequote(call.params[1]);
    if (auto mode = call.parEx("mode")) {
        if (sameIgnoringCase(*mode, "append"))
            value.insert(0, call.getVar(call.main));
        else if (sameIgnoringCase(*mode, "prepend"))
            value += call.getVar(call.main);
    }
    call.setVar(call.main, std::move(value));
    return {};
}

// The table is read from the variable's earlier lines before the new one is added, so keys set
// with plain `set` stay visible to `from table`.
std::string cmdSetTable(TmacroData& md, TmacroCall& call) {
    Tvariables& list = varsFor(md, call.main);
    const std::string_view name = storedVarName(call.main);
    Tvariable* v = list.writable(name);
    if (!v) return {}; // kept by the program
    if (!v->table) v->table = std::make_unique<TvarTable>(TvarTable::fromText(v->value));
    const std::string line = call.par(1);
    if (!v->value.empty()) v->value += "\r\n";
    v->value += line;
    if (v->value.empty()) {
        list.set(name, {});
        return {};
    }
    const std::size_t eq = line.find('=');
    v->table->set(std::string_view(line).substr(0, eq),
                  eq == std::string::npos ? std::string() : dequote(line.substr(eq + 1)));
    return {};
}

bool isIniName(std::string_view name) {
    return sameIgnoringCase(name, "ini") || sameIgnoringCase(name, "#ini");
}

std::string cmdFromTable(TmacroData& md, TmacroCall& call) {
    const std::string& name = call.main;
    if (sameIgnoringCase(name, "ini"))
        addLog("WARNING, deprecated macro: from table|ini - Use instead: from table|#ini", md.connData,
               clRed);
    Tvariables& list = varsFor(md, name);
    const std::string_view stored = storedVarName(name);
    if (!list.find(stored) && name.starts_with('$')) {
        // A section of the template serves as a table the first time it is asked for.
        const std::string text =
            md.tpl ? md.tpl->sectionText(std::string_view(name).substr(1)) : std::string();
        if (text.empty()) return {};
        list.set(stored, text);
    }
    const TvarTable* table = list.tableOf(stored);
    if (!table) return {};
    std::string value = table->get(call.par(1));
    // Options read as false when they say "no".
    if (isIniName(name) && sameIgnoringCase(value, "no")) value.clear();
    return value;
}

std::string cmdVarDomain(TmacroData& md, TmacroCall& call) {
    const Tvariables& list = varsFor(md, call.main);
    const std::string_view prefix = storedVarName(call.main);
    const auto get = call.parEx("get");
    const bool values = get && sameIgnoringCase(*get, "values");
    const std::string separator = call.parEx("separator", false).value_or("|");
    TstringList found;
    for (const auto& v : list.lines())
        if (startsWithIgnoringCase(v->name, prefix)) found.push_back(values ? v->value : v->name);
    return joinList(found, separator);
}

std::string cmdInc(TmacroData&, TmacroCall& call) {
    std::int64_t amount = call.parInt(1, {}, 1);
    if (call.name == "dec") amount = -amount;
    const std::int64_t now = readInteger(call.getVar(call.main)).value_or(0);
    call.setVar(call.main, std::to_string(now + amount));
    return {};
}

std::string cmdLength(TmacroData&, TmacroCall& call) {
    if (auto var = call.parEx("var")) return std::to_string(charCount(call.getVar(*var)));
    return std::to_string(charCount(call.params[0]));
}

const TmacroCommand variableCommandList[] = {
    {"set", 1, cmdSet},
    {"var domain", 1, cmdVarDomain},
    {"inc", 1, cmdInc},
    {"dec", 1, cmdInc},
    {"length", 1, cmdLength},
    {"set table", 2, cmdSetTable},
    {"from table", 2, cmdFromTable},
};

} // namespace

const TmacroCommandTable variableCommands = variableCommandList;

} // namespace kiv
