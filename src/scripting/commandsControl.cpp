// Control flow, logic, comparisons, calls and sections. Branches and loop bodies come quoted so
// that they are not evaluated where they stand; the commands return them dequoted and the
// parser evaluates what they return.

#include "scripting/commandsControl.h"

#include "handling/connData.h"
#include "httpserver/textFunctions.h"
#include "platform/clock.h"
#include "scripting/parserLib.h"
#include "scripting/tpl.h"
#include "util/files.h"
#include "util/stringLists.h"
#include "util/textOps.h"

#include <chrono>

namespace kiv {
namespace {

std::string trimmedText(std::string_view s) {
    return std::string(trimBlanks(s));
}

// Serves `if` and `if not`; the command's name decides which truth value picks the second
// parameter. Without a third parameter the other case gives nothing.
std::string cmdIf(TmacroData&, TmacroCall& call) {
    const bool condition = isTrue(call.par(0, {}, false));
    const bool wanted = call.name == "if";
    if (condition == wanted) return dequote(call.par(1, {}, false));
    return call.count() > 2 ? dequote(call.params[2]) : std::string();
}

// After the value and the separator come pairs of accepted values and result; a parameter left
// without a partner is the default. With value "b", separator "," and then "a,b", "X", "Y", the
// first pair matches and gives X, while value "c" reaches Y.
std::string cmdSwitch(TmacroData&, TmacroCall& call) {
    std::string separator = call.par(1, {}, false);
    if (separator.empty()) separator = " ";
    const auto& p = call.params;
    for (std::size_t i = 2; i < p.size(); i += 2) {
        // Tested before the comparison, which would otherwise read p[i + 1] past the end.
        if (i + 1 == p.size()) return dequote(p[i]);
        for (const std::string& piece : splitList(trimBlanks(p[i]), separator))
            if (sameIgnoringCase(piece, call.main)) return dequote(p[i + 1]);
    }
    return {};
}

// A loop body cut at every "{.^name.}" (letter case ignored), so each round only glues the
// pieces around its value instead of searching the body again.
class TunrolledBody {
public:
    // Positions are 1-based and 0 means not found, which ends the loop. For the variable "i" and
    // the body "a{.^i.}b" the placeholder is found at 2, "a" is stored, `from` moves to 8 and the
    // tail is "b".
    TunrolledBody(std::string_view body, std::string_view varName) {
        const std::string placeholder = "{.^" + std::string(varName) + ".}";
        std::size_t from = 1;
        for (std::size_t at; (at = posIgnoringCase(placeholder, body, from));) {
            pieces.emplace_back(body.substr(from - 1, at - from));
            from = at + placeholder.size();
        }
        // The tail is added even when empty, so `pieces` has at least one entry and appendRound
        // may use front().
        pieces.emplace_back(body.substr(from - 1));
    }

    void appendRound(std::string& out, std::string_view value) const {
        out += pieces.front();
        // The value goes between neighbouring pieces, so a body without the placeholder is
        // repeated unchanged.
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            out += value;
            out += pieces[i];
        }
    }

private:
    std::vector<std::string> pieces;
};

// A bound that is not an integer raises an error instead of falling back to a default, so the loop
// does not run on a guessed range.
std::int64_t loopBound(const TmacroCall& call, std::size_t index) {
    if (auto n = readInteger(call.par(index))) return *n;
    throw EmacroError(msgIllegal);
}

std::string cmdFor(TmacroData&, TmacroCall& call) {
    const std::int64_t from = loopBound(call, 1);
    const std::int64_t to = loopBound(call, 2);
    std::int64_t step = 1;
    std::size_t bodyIndex = 3;
    // The step is optional: when the fourth parameter reads as an integer it is the step and the
    // body follows it, otherwise it is the body.
    if (auto n = readInteger(call.par(3))) {
        step = *n;
        bodyIndex = 4;
    }
    if (step == 0) throw EmacroError(msgIllegal);
    // Bounds that run downwards turn a positive step round: 5 to 1 by 2 gives 5, 3, 1. A negative
    // step is left alone, so 1 to 5 by -2 computes -1 rounds and yields nothing.
    if (to < from && step > 0) step = -step;
    const std::string text = dequote(call.par(bodyIndex, {}, false));
    const TunrolledBody body(text, call.main);
    std::string out;
    // Wide arithmetic: bounds near the ends of the 64-bit range must not overflow.
    const __int128 rounds = (static_cast<__int128>(to) - from) / step + 1;
    // 1 to 9 by 3 makes 8 / 3 + 1 = 3 rounds, with the values 1, 4 and 7. An empty body stops at
    // once, as no round could add text.
    for (__int128 i = 0; i < rounds && !text.empty(); ++i)
        body.appendRound(out, std::to_string(static_cast<std::int64_t>(from + i * step)));
    // The variable ends up holding the bound, not the last value used: 9 for 1 to 9 by 3.
    call.setVar(call.main, std::to_string(to));
    return out;
}

std::string cmdForEach(TmacroData&, TmacroCall& call) {
    const auto& p = call.params;
    // The first parameter names the variable, the last is the body and those between are the
    // items. The pieces are copies, so the dequoted text need not outlive this line.
    const TunrolledBody body(dequote(p.back()), call.main);
    std::string out;
    for (std::size_t i = 1; i + 1 < p.size(); ++i)
        body.appendRound(out, trimBlanks(p[i]));
    // Leaves the number of items in the variable: 3 for five parameters. The subtraction is
    // unsigned and needs at least two.
    call.setVar(call.main, std::to_string(p.size() - 2));
    return out;
}

// `while` holds the whole program while it runs (there is one thread), so the time limit is what
// keeps a condition that never turns false from hanging the server for good.
std::string cmdWhile(TmacroData& md, TmacroCall& call) {
    const std::string body = dequote(call.par(1, {}, false));
    // A condition holding a macro is expanded again in each round; without one it is a variable's
    // name, whose value is read afresh each time.
    const bool conditionIsMacro = hasMacroMarker(call.main);
    const std::string condition = conditionIsMacro ? dequote(call.main) : call.main;
    double timeout = 1;
    // A timeout that is not a number counts as one second; zero or less switches the limit off.
    if (auto t = call.parEx("timeout")) timeout = readNumber(*t).value_or(1);
    const auto limit = std::chrono::duration<double>(timeout);
    const auto start = programClock().steadyNow();

    std::string out;
    bool ran = false;
    // The clock is looked at between rounds, so a round that has begun runs to its end even past
    // the limit.
    while (timeout <= 0 || programClock().steadyNow() - start < limit) {
        const std::string value = conditionIsMacro ? expandNow(md, condition) : call.getVar(condition);
        if (!isTrue(trimBlanks(value))) break;
        out += expandNow(md, body);
        ran = true;
    }
    // The body's output is already expanded at this point, whereas the `else` text is merely
    // dequoted.
    if (!ran)
        if (auto otherwise = call.parEx("else", false)) out += dequote(*otherwise);
    // With `var` the output is stored in that variable and the macro itself yields nothing.
    if (auto var = call.parEx("var")) {
        call.setVar(*var, std::move(out));
        return {};
    }
    return out;
}

// Gives the text of the parameter that settled the matter, not a truth value: the first false one
// for `and`, the first true one for `or`, and the last one when none settles it earlier.
std::string cmdAnd(TmacroData&, TmacroCall& call) {
    const bool wantTrue = call.name == "and";
    for (const std::string& p : call.params)
        if (isTrue(trimBlanks(p)) != wantTrue) return trimmedText(p);
    return trimmedText(call.params.back());
}

std::string cmdXor(TmacroData&, TmacroCall& call) {
    return truthResult(isTrue(call.main) != isTrue(call.par(1)));
}

std::string cmdNot(TmacroData&, TmacroCall& call) {
    return truthResult(!isTrue(call.main));
}

// The command's name is itself the operator handed to compareValues.
std::string cmdCompare(TmacroData&, TmacroCall& call) {
    return truthResult(compareValues(call.main, call.name, call.par(1)));
}

// Tests the middle parameter against inclusive bounds: 2, 5, 9 holds. A missing or non-numeric
// parameter makes the result false.
std::string cmdInRange(TmacroData&, TmacroCall& call) {
    const auto a = readNumber(call.main);
    const auto b = readNumber(call.par(1));
    const auto c = call.count() > 2 ? readNumber(call.par(2)) : std::nullopt;
    return truthResult(a && b && c && *a <= *b && *b <= *c);
}

std::string cmdComment(TmacroData&, TmacroCall&) {
    return {};
}

// The first parameter names the variable holding the text, and the remaining ones are the
// arguments put into it.
std::string cmdCall(TmacroData&, TmacroCall& call) {
    const std::span<const std::string> args(call.params.begin() + 1, call.params.end());
    return substituteParams(call.getVar(call.main), args, 40);
}

// Returns a copy because the template it comes from is destroyed on return.
std::string sectionFromFile(const std::string& fileName, std::string_view name) {
    Ttpl temporary(loadFile(fileName));
    return temporary.sectionText(name);
}

// The "$name" form comes here too, with the name put first.
std::string cmdSection(TmacroData& md, TmacroCall& call) {
    if (!md.tpl) throw EmacroError(msgCannotBeUsedHere);
    const std::string* fileParam = call.count() > 1 ? &call.params[1] : nullptr;
    const auto namedFile = call.parEx("file");
    // A second parameter containing "=" is an option such as `back=1`, not a file name. When both
    // forms are present, `file=` wins.
    if (namedFile || (fileParam && fileParam->find('=') == std::string::npos)) {
        std::string text = sectionFromFile(namedFile ? *namedFile : trimmedText(*fileParam), call.main);
        // Sections taken from a path are shown, not run.
        if (fileParam && fileParam->find_first_of("/\\") != std::string::npos) return quoteIfNeeded(text);
        return text;
    }
    Ttpl* tpl = md.tpl;
    std::int64_t back = 0;
    if (auto b = call.parEx("back")) back = readInteger(*b).value_or(0);
    // Climbs one parent per step; running out of parents leaves null, which gives an empty result.
    for (; back > 0 && tpl; --back)
        tpl = tpl->parent();
    return tpl ? tpl->sectionText(call.main) : std::string();
}

// In list rows the macro stays as written; the recursion guard then leaves it alone until the
// page's main section is expanded once the list is built.
std::string cmdAfterTheList(TmacroData& md, TmacroCall& call) {
    return md.afterTheList ? dequote(call.main) : call.asWritten();
}

std::string cmdCount(TmacroData& md, TmacroCall& call) {
    if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
    // The key is folded so that "Hits" and "hits" share a counter. The value returned is the one
    // before the increment.
    std::string key = call.main;
    for (char& c : key)
        c = foldAscii(c);
    return std::to_string(md.connData->macroVars.counters[key]++);
}

// Handlers listed under several names (cmdIf, cmdAnd, cmdCompare) read call.name to tell them
// apart, so a renamed row needs the same change in its handler.
const TmacroCommand controlCommandList[] = {
    {"comment", 0, cmdComment},
    {"count", 0, cmdCount},
    {"not", 1, cmdNot},
    {"call", 1, cmdCall},
    {"section", 1, cmdSection},
    {"after the list", 1, cmdAfterTheList},
    {"if", 2, cmdIf},
    {"if not", 2, cmdIf},
    {"switch", 2, cmdSwitch},
    {"while", 2, cmdWhile},
    {"and", 2, cmdAnd},
    {"or", 2, cmdAnd},
    {"xor", 2, cmdXor},
    {"=", 2, cmdCompare},
    {"<>", 2, cmdCompare},
    {"!=", 2, cmdCompare},
    {">", 2, cmdCompare},
    {">=", 2, cmdCompare},
    {"<", 2, cmdCompare},
    {"<=", 2, cmdCompare},
    {"in range", 2, cmdInRange},
    {"for each", 3, cmdForEach},
    {"for", 4, cmdFor},
};

} // namespace

const TmacroCommandTable controlCommands = controlCommandList;

// The text is taken by value because parseMacros rewrites it in place. Macros found in it run
// through cbMacros with the caller's `md`, so they work in the same context as the macro that
// asked.
std::string expandNow(TmacroData& md, std::string text) {
    parseMacros(
        text,
        [&md](const std::string& full, std::vector<std::string>* params) {
            return cbMacros(full, params, md);
        },
        true);
    return text;
}

} // namespace kiv
