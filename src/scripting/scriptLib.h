#pragma once
// Evaluation of the macro language: the entry points that page builders and event scripts call,
// the parser callback that gives every symbol and macro its value, and the interface commands
// are written against.
//
// Adding a command: write `std::string cmdXxx(TmacroData& md, TmacroCall& call)` and put it, with
// its name (lower case) and the number of parameters it needs at least, in a command table:
//
//     const TmacroCommand textCommandList[] = {{"trim", 1, cmdTrim}, {"lower", 1, cmdLower}};
//     const TmacroCommandTable textCommands = textCommandList;
//
// Each command file defines one table; the tables are listed once in scriptLib.cpp. A command
// returns its result; the parser expands it again. It may throw EmacroError to end with an
// error text, or any other exception to end with an empty result.
//
// Everything runs on the main thread. Expansions may nest (a command may run runMacros again,
// and dialogs let other requests run while they wait); nothing here is shared between them but
// the variables and the program state.

#include "platform/asciiText.h"
#include "scripting/macroData.h"
#include "scripting/parserLib.h"
#include "scripting/symbols.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tvariables;

// Expands the macros and symbols of `text` in place with the context `md`: sets its aliases
// (the template's "special:alias", then the built-in ones) and its log time stamp, then parses.
// An unmatched marker in `text` is shown in the status bar for 1000 seconds as
// "Template error at LINE,COLUMN: MESSAGE: CODE ..." and gives false; the text keeps what was
// expanded. Other exceptions reach the caller.
bool runMacros(std::string& text, TmacroData& md, bool removeQuotes = false);

// Runs a script without connection, folder or item: trims it (empty gives empty) and expands it
// with quote markers removed, in `tpl` (the main template when null) with the given symbols.
std::string runScript(std::string_view script, const TsymbolTable& table = {}, Ttpl* tpl = nullptr);

// ---- for texts expanded many times over (preparedText.h)

// Whether the text a callback is asked about has the form of a symbol, "%...%" (the callback
// answers such a macro body as the symbol).
bool isSymbolText(const std::string& full);

// Whether a macro (its pieces, the name first) answers from nothing but its own text and what
// stays put while no other macro runs (conditions, comparisons, translations, the template's
// sections, the request's variables); the parser's kept answers hold only those.
bool isSteadyMacro(const std::vector<std::string>& pieces, const TmacroData& md);
// runMacros's work around `parse`: the aliases in force, the log's time stamp, an unmatched
// marker shown in the status bar (false).
bool runParserFor(TmacroData& md, const std::function<void()>& parse);
// The parser callback bound to `md` (cbMacros).
TmacroCallback macroCallback(TmacroData& md);
// `resolve`'s answer, written to the macros log when that is on.
std::string loggedSymbolAnswer(const TsymbolResolver& resolve, TmacroData& md);

// The parser callback: the value of one symbol (`params` null) or macro, whose pieces it
// consumes. Never throws.
std::string cbMacros(const std::string& full, std::vector<std::string>* params, TmacroData& md);

// A command's failure that shows as the error text "<div class=macroerror>macro error: NAME<br>
// MESSAGE</div>", such as "cannot be used here".
class EmacroError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr const char* msgIllegal = "not supported or illegal parameters";
inline constexpr const char* msgCannotBeUsedHere = "cannot be used here";
std::string macroErrorText(std::string_view name, std::string_view message);

// A parameter that is not there ("invalid parameter index"). Commands that have a default catch
// it; otherwise the command ends with an empty result.
class EparamIndex : public std::runtime_error {
public:
    EparamIndex() : std::runtime_error("invalid parameter index") {}
};

// One command call: its name and parameters (those after the name) and the ways to read them.
// Indexes count from 0; `trimmed` removes the blanks around a value. A name, where a reader takes
// one, asks for the form name=value first.
class TmacroCall {
public:
    TmacroCall(TmacroData& md, std::string name, std::vector<std::string>& params, const std::string& full);

    TmacroData& md;
    const std::string name;           // lower case, trimmed
    std::vector<std::string>& params; // after the name; a command may change them
    const std::string& full;          // the macro's text between "{." and ".}" as written
    std::string main;                 // the first parameter trimmed, "" without parameters

    std::size_t count() const { return params.size(); }

    // The value of the parameter named `name` (ignoring case) when there is one; otherwise the
    // parameter at `index`, except that with a name given a parameter that looks named
    // ("x=..." with no blank before the "=") does not count. Throws EparamIndex.
    std::string par(std::size_t index, std::string_view name = {}, bool trimmed = true) const;
    // The same with `fallback` in place of the error.
    std::string par(std::size_t index, std::string_view name, bool trimmed, std::string_view fallback) const;
    // Only the named form.
    std::optional<std::string> parEx(std::string_view name, bool trimmed = true) const;

    // Numeric readers: text that is missing or does not read as the number throws (EparamIndex
    // or TconversionError), unless a fallback is given.
    std::int64_t parInt(std::size_t index, std::string_view name = {}) const;
    std::int64_t parInt(std::size_t index, std::string_view name, std::int64_t fallback) const;
    double parFloat(std::size_t index, std::string_view name = {}) const;
    double parFloat(std::size_t index, std::string_view name, double fallback) const;

    // Variables, namespace chosen by the name ("#" global) unless a list is given. A request
    // variable without connection throws EmacroError("cannot be used here").
    void setVar(std::string_view name, std::string value, Tvariables* list = nullptr);
    std::string getVar(std::string_view name) const;

    // The whole macro again ("{." + full + ".}").
    std::string asWritten() const;
};

using TmacroFunction = std::string (*)(TmacroData& md, TmacroCall& call);

struct TmacroCommand {
    std::string_view name; // lower case
    int minParams;         // 0 to 4: with fewer parameters the command is not recognised
    TmacroFunction run;
};
using TmacroCommandTable = std::span<const TmacroCommand>;

// The tables of the command files, listed in scriptLib.cpp.
extern const TmacroCommandTable controlCommands;  // flow, logic, comparisons, sections
extern const TmacroCommandTable variableCommands; // variables and tables
extern const TmacroCommandTable textCommands;
extern const TmacroCommandTable numberCommands; // numbers and dates

// The command of that name (lower case, as lowerCase gives it) that accepts `paramCount` parameters, or null.
const TmacroCommand* findMacroCommand(std::string_view name, std::size_t paramCount);
// Adds a table after the built-in ones (for commands that live outside the command files).
void registerMacroCommands(TmacroCommandTable table);

// The namespace of a variable name: the connection's request variables or the global list.
// Throws EmacroError("cannot be used here") for a request variable without connection.
Tvariables& varsFor(const TmacroData& md, std::string_view name);
void setVar(TmacroData& md, std::string_view name, std::string value, Tvariables* list = nullptr);
std::string getVar(const TmacroData& md, std::string_view name);

// The URL variable of the request, as the "?" form and `urlvar` give it: its value, "1" for a
// name present without "=", "" when absent; in UTF-8 when the template is; markers escaped.
// Throws EmacroError("cannot be used here") without connection.
std::string urlVarValue(const TmacroData& md, std::string_view name);

// `text` with "$1".."$n" replaced by `args` (all occurrences, highest number first so "$1" does
// not break "$10"). When there are at most 40 arguments, the placeholders above the last one up
// to `$highest` are removed first (41 for aliases and "^", 40 for `call`).
std::string substituteParams(std::string text, std::span<const std::string> args, int highest);

// Truth: false is the empty text and any text that reads as a number equal to 0.
bool isTrue(std::string_view value);
// "1" or "" for a truth result; " " or "" for a success result.
inline std::string truthResult(bool b) {
    return b ? "1" : "";
}
inline std::string successResult(bool b) {
    return b ? " " : "";
}

// Numbers as the language reads and writes them: "." as decimal point, blanks around ignored.
std::optional<double> readNumber(std::string_view text);
std::optional<std::int64_t> readInteger(std::string_view text);
// General format with up to 15 significant digits ("3", "2.5", "1E20").
std::string formatNumber(double value);
inline std::string formatNumber(std::int64_t value) {
    return std::to_string(value);
}

// Compares as numbers when both sides read as numbers, else as texts ignoring case. `op` is
// one of "=", "<>", "!=", ">", ">=", "<", "<="; anything else is false.
bool compareValues(std::string_view a, std::string_view op, std::string_view b);

// Text from the program or the disk made fit for the template in use, which would convert it
// to UTF-8 for a UTF-8 template. This system's code page is UTF-8 already, so the text stays.
inline std::string forTemplate(const TmacroData& md, std::string_view text) {
    (void)md;
    return std::string(text);
}

} // namespace kiv
