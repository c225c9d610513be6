/*
 * Keeps name=value lists for macros at two levels: tables of pairs, and variables that may carry
 * such a table. Both combine a vector, which holds the order of adding, with a hash index from
 * name to position, so whatever shifts the vector must correct the index as well. A variable's
 * table is parsed from its value on first request and dropped when set replaces that value. The
 * options hook refreshes the global ini line through setIniTable.
 */
#include "scripting/variables.h"

#include "options/optionsHooks.h"
#include "util/textOps.h"

namespace kiv {

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    // The views point into text and last only as long as its characters. CR LF needs no special
    // case: the LF after the CR gives an empty span, which is skipped.
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == text.npos) end = text.size();
        if (end > from) lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

TvarTable TvarTable::fromText(std::string_view text) {
    TvarTable table;
    for (const std::string_view line : nonEmptyLines(text)) {
        // Without "=", eq is npos and substr(0, eq) is the whole line. "a=1=2" gives key "a" and
        // value "1=2"; a later "A=3" is ignored.
        const std::size_t eq = line.find('=');
        if (!table.find(line.substr(0, eq)))
            table.set(line.substr(0, eq), eq == line.npos ? std::string() : std::string(line.substr(eq + 1)));
    }
    return table;
}

const std::string* TvarTable::find(std::string_view key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &items[it->second].value;
}

std::string TvarTable::get(std::string_view key) const {
    const std::string* value = find(key);
    return value ? *value : std::string();
}

void TvarTable::set(std::string_view key, std::string value) {
    // The size is taken before push_back, so it is the position the new pair will get. An existing
    // key keeps its place and first spelling.
    const auto [it, added] = index.try_emplace(std::string(key), items.size());
    if (added)
        items.push_back({std::string(key), std::move(value)});
    else
        items[it->second].value = std::move(value);
}

bool TvarTable::remove(std::string_view key) {
    const auto it = index.find(key);
    if (it == index.end()) return false;
    const std::size_t at = it->second;
    index.erase(it);
    items.erase(items.begin() + long(at));
    // Pairs behind the erased one moved down by one: removing position 1 of 4 turns 2 and 3 into 1
    // and 2.
    for (auto& entry : index)
        if (entry.second > at) --entry.second;
    return true;
}

Tvariable* Tvariables::find(std::string_view name) {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : items[it->second].get();
}

const Tvariable* Tvariables::find(std::string_view name) const {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : items[it->second].get();
}

std::string Tvariables::get(std::string_view name) const {
    const Tvariable* v = find(name);
    return v ? v->value : std::string();
}

bool Tvariables::set(std::string_view name, std::string value) {
    const auto it = index.find(name);
    if (it != index.end() && items[it->second]->readOnly) return false;
    if (value.empty()) {
        if (it == index.end()) return true;
        const std::size_t at = it->second;
        index.erase(it);
        items.erase(items.begin() + long(at));
        reindexFrom(at);
        return true;
    }
    // Not null here, since a read-only line has already been refused above.
    Tvariable* v = writable(name);
    v->value = std::move(value);
    v->table.reset();
    return true;
}

Tvariable* Tvariables::writable(std::string_view name) {
    const auto [it, added] = index.try_emplace(std::string(name), items.size());
    if (added) {
        items.push_back(std::make_unique<Tvariable>());
        items.back()->name = std::string(name);
    }
    Tvariable* v = items[it->second].get();
    return v->readOnly ? nullptr : v;
}

TvarTable* Tvariables::tableOf(std::string_view name) {
    Tvariable* v = find(name);
    if (!v) return nullptr;
    if (!v->table) v->table = std::make_unique<TvarTable>(TvarTable::fromText(v->value));
    return v->table.get();
}

void Tvariables::setReadOnly(std::string_view name, std::string value, std::unique_ptr<TvarTable> table) {
    // Goes to the index directly because writable returns null once the line is read-only, which
    // would block the second and later updates.
    const auto [it, added] = index.try_emplace(std::string(name), items.size());
    if (added) {
        items.push_back(std::make_unique<Tvariable>());
        items.back()->name = std::string(name);
    }
    Tvariable& v = *items[it->second];
    v.value = std::move(value);
    v.table = std::move(table);
    v.readOnly = true;
}

void Tvariables::clear() {
    items.clear();
    index.clear();
}

void Tvariables::reindexFrom(std::size_t first) {
    // The names are still in the index; only their positions are overwritten, so the deleted name
    // must be erased from it first.
    for (std::size_t i = first; i < items.size(); ++i)
        index.insert_or_assign(items[i]->name, i);
}

Tvariables& globalVars() {
    static Tvariables vars;
    return vars;
}

void setIniTable(std::string_view optionsText) {
    globalVars().setReadOnly("ini", std::string(optionsText),
                             std::make_unique<TvarTable>(TvarTable::fromText(optionsText)));
}

void installIniTable() {
    optionsHooks().iniChanged = [](const std::string& text) { setIniTable(text); };
}

} // namespace kiv
