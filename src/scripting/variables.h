#pragma once
// Macro variables: ordered lists of name=value lines, names compared ignoring case (ASCII). A
// line may carry an attached table, the key=value pairs read from its value's lines, kept so
// that table lookups do not re-read the text every time. Changing a variable's value frees its
// table.
//
// Two namespaces exist: request variables (no prefix), owned by the connection's record and
// cleared when the next request begins on it, and global variables (written with a leading "#",
// which is not part of the stored name), one list for the whole run. The global list starts
// with `ini`, the configuration as option key=value lines; scripts can read it but not change
// it, so the program's view of its settings is never lost to an assignment.
//
// Single-threaded, like the whole macro engine.

#include "platform/asciiText.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// key=value pairs, keys compared ignoring case, in the order first set.
class TvarTable {
public:
    // One pair a line (CR LF, LF or CR); the key is the text before the first "="; a line
    // without "=" is a key with an empty value. The first line of a key wins.
    static TvarTable fromText(std::string_view text);

    const std::string* find(std::string_view key) const;
    std::string get(std::string_view key) const;
    void set(std::string_view key, std::string value);
    bool remove(std::string_view key);

    struct Tpair {
        std::string key;
        std::string value;
    };
    const std::vector<Tpair>& pairs() const { return items; }
    std::size_t size() const { return items.size(); }

private:
    std::vector<Tpair> items;
    std::unordered_map<std::string, std::size_t, TfoldedHash, TfoldedEqual> index; // key -> position in items
};

struct Tvariable {
    std::string name;
    std::string value;
    std::unique_ptr<TvarTable> table; // null until a table operation builds or sets it
    bool readOnly = false;            // kept by the program (the global "ini")
};

class Tvariables {
public:
    Tvariable* find(std::string_view name);
    const Tvariable* find(std::string_view name) const;
    // "" when absent.
    std::string get(std::string_view name) const;
    // An empty value deletes the line (nothing happens when it is absent); otherwise the line is
    // added or its value replaced. Either way the attached table goes. Read-only lines are left
    // alone and false is returned.
    bool set(std::string_view name, std::string value);
    // The line to change in place (created with an empty value when absent), or null when it is
    // read-only. The caller keeps the table consistent with the value.
    Tvariable* writable(std::string_view name);
    // The attached table, read from the value's lines on first use; null when the variable does
    // not exist.
    TvarTable* tableOf(std::string_view name);

    // Sets a line the program owns: scripts cannot change it. Replaces value and table.
    void setReadOnly(std::string_view name, std::string value, std::unique_ptr<TvarTable> table);

    void clear();
    std::size_t size() const { return items.size(); }
    // In the order the lines were added.
    const std::vector<std::unique_ptr<Tvariable>>& lines() const { return items; }

private:
    std::vector<std::unique_ptr<Tvariable>> items;
    std::unordered_map<std::string, std::size_t, TfoldedHash, TfoldedEqual> index; // name -> position in items

    void reindexFrom(std::size_t first);
};

// What the macro engine keeps for one request on a connection; the request handling clears it
// when a new request begins (evRequestBegun) and frees it with the connection's record.
struct TrequestVars {
    Tvariables vars;
    // The `count` command's calls during the request, by name.
    std::unordered_map<std::string, long long> counters;

    void clear() {
        vars.clear();
        counters.clear();
    }
};

// The global variables, for the whole run.
Tvariables& globalVars();

// Gives the global `ini` the current configuration (the options text, one key=value a line).
// The options code calls it whenever that text changes; installIniTable hooks it there.
void setIniTable(std::string_view optionsText);
void installIniTable();

// The lines of a text, split at CR LF, LF or CR; empty lines are skipped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// The name without its namespace prefix, and whether it is global ("#").
inline bool isGlobalVarName(std::string_view name) {
    return !name.empty() && name.front() == '#';
}
inline std::string_view storedVarName(std::string_view name) {
    return isGlobalVarName(name) ? name.substr(1) : name;
}

} // namespace kiv
