#include "scripting/scriptLib.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "scripting/aliases.h"
#include "scripting/commandsFiles.h"
#include "scripting/macrosLog.h"
#include "scripting/parserLib.h"
#include "scripting/symbols.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"
#include "util/encodings.h"
#include "util/formats.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace kiv {

// ---- command tables

namespace {

// Every command file contributes one table; a new file adds its table here.
std::vector<TmacroCommandTable> builtinTables() {
    return {controlCommands, variableCommands, textCommands,    numberCommands, fileCommands,
            vfsCommands,     accountCommands,  requestCommands, programCommands};
}

struct TcommandIndex {
    std::vector<TmacroCommandTable> tables = builtinTables();
    // Name -> the commands of that name, in table order; built on first use.
    std::unordered_map<std::string_view, std::vector<const TmacroCommand*>> byName;
    bool built = false;

    void build() {
        byName.clear();
        for (const TmacroCommandTable& table : tables)
            for (const TmacroCommand& command : table)
                byName[command.name].push_back(&command);
        built = true;
    }
};

TcommandIndex& commandIndex() {
    static TcommandIndex index;
    return index;
}

} // namespace

const TmacroCommand* findMacroCommand(std::string_view name, std::size_t paramCount) {
    TcommandIndex& index = commandIndex();
    if (!index.built) index.build();
    const auto it = index.byName.find(name);
    if (it == index.byName.end()) return nullptr;
    for (const TmacroCommand* command : it->second)
        if (paramCount >= std::size_t(command->minParams)) return command;
    return nullptr;
}

void registerMacroCommands(TmacroCommandTable table) {
    TcommandIndex& index = commandIndex();
    index.tables.push_back(table);
    index.built = false;
}

// ---- values

std::string macroErrorText(std::string_view name, std::string_view message) {
    std::string s = "<div class=macroerror>macro error: ";
    s.append(name).append("<br>").append(message).append("</div>");
    return s;
}

std::optional<double> readNumber(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Only plain decimal forms: the converter would also take "inf", "nan" and hex.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != text.npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string formatNumber(double value) {
    if (value == 0) return "0"; // also for -0
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    // The exponent as the language has always written it: "1E20", "1.5E-7".
    const std::size_t e = s.find('e');
    if (e == s.npos) return s;
    std::string exponent = s.substr(e + 1);
    std::string out = s.substr(0, e) + 'E';
    if (exponent.front() == '-') out += '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return out + (exponent.empty() ? "0" : exponent);
}

bool isTrue(std::string_view value) {
    if (value.empty()) return false;
    const std::optional<double> n = readNumber(value);
    return !n || *n != 0;
}

namespace {

int compareText(std::string_view a, std::string_view b) {
    if (sameIgnoringCase(a, b)) return 0;
    return lessIgnoringCase(a, b) ? -1 : 1;
}

} // namespace

bool compareValues(std::string_view a, std::string_view op, std::string_view b) {
    const std::optional<double> x = readNumber(a), y = readNumber(b);
    const int c = (x && y) ? (*x < *y ? -1 : (*x > *y ? 1 : 0)) : compareText(a, b);
    if (op == "=") return c == 0;
    if (op == "<>" || op == "!=") return c != 0;
    if (op == ">") return c > 0;
    if (op == ">=") return c >= 0;
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    return false;
}

std::string substituteParams(std::string text, std::span<const std::string> args, int highest) {
    const int n = int(args.size());
    const int removeUpTo = n <= 40 ? highest : 0;
    const int top = std::max(n, removeUpTo);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t dollar = text.find('$', at);
        if (dollar == text.npos) break;
        out.append(text, at, dollar - at);
        std::size_t digits = dollar + 1;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        // The longest "$k" here that is a placeholder, as replacing the highest number first
        // would find it. One pass, so an argument's own text is never substituted again.
        int k = 0;
        std::size_t end = digits;
        for (; end > dollar + 1 && text[dollar + 1] != '0'; --end) {
            const auto [p, ec] = std::from_chars(text.data() + dollar + 1, text.data() + end, k);
            if (ec == std::errc() && p == text.data() + end && k >= 1 && k <= top) break;
        }
        if (end > dollar + 1 && text[dollar + 1] != '0') {
            if (k <= n) out += args[std::size_t(k - 1)];
            at = end;
        } else {
            out += '$';
            at = dollar + 1;
        }
    }
    out.append(text, at);
    return out;
}

// ---- variables

Tvariables& varsFor(const TmacroData& md, std::string_view name) {
    if (isGlobalVarName(name)) return globalVars();
    if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
    return md.connData->macroVars.vars;
}

void setVar(TmacroData& md, std::string_view name, std::string value, Tvariables* list) {
    if (list)
        list->set(name, std::move(value));
    else
        varsFor(md, name).set(storedVarName(name), std::move(value));
}

std::string getVar(const TmacroData& md, std::string_view name) {
    return varsFor(md, name).get(storedVarName(name));
}

namespace {

// The URL variable as the client sent it (decoded), before any escaping.
std::string rawUrlVar(const TmacroData& md, std::string_view name) {
    if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
    if (const std::string* value = md.connData->urlVars.find(name); value && !value->empty()) return *value;
    // A name given without "=" reads as "1"; the query tells it apart from "name=".
    const ThttpConn* conn = md.connData->conn;
    if (!conn) return {};
    const std::size_t q = conn->request.url.find('?');
    if (q == std::string::npos) return {};
    std::vector<std::string> items;
    parseUrlEncoded(std::string_view(conn->request.url).substr(q + 1), items);
    for (const std::string& item : items)
        if (sameIgnoringCase(item, name)) return "1";
    return {};
}

} // namespace

std::string urlVarValue(const TmacroData& md, std::string_view name) {
    // Outside data: escaped for HTML so a query cannot put markup into a page, and for the
    // parser so it cannot put macros or symbols into it.
    return outsideText(rawUrlVar(md, name));
}

// ---- one command call

TmacroCall::TmacroCall(TmacroData& md, std::string name, std::vector<std::string>& params,
                       const std::string& full)
    : md(md), name(std::move(name)), params(params), full(full),
      main(params.empty() ? std::string() : std::string(trimBlanks(params.front()))) {}

namespace {

std::string maybeTrimmed(std::string_view s, bool trimmed) {
    return std::string(trimmed ? trimBlanks(s) : s);
}

// "x=..." with no blank or line break before the "=".
bool looksNamed(std::string_view p) {
    const std::size_t eq = p.find('=');
    return eq != p.npos && p.substr(0, eq).find_first_of(" \r\n") == p.npos;
}

std::optional<std::string> namedParam(const std::vector<std::string>& params, std::string_view name,
                                      bool trimmed) {
    for (const std::string& p : params) {
        const std::size_t eq = p.find('=');
        if (eq != p.npos && sameIgnoringCase(std::string_view(p).substr(0, eq), name))
            return maybeTrimmed(std::string_view(p).substr(eq + 1), trimmed);
    }
    return std::nullopt;
}

} // namespace

std::string TmacroCall::par(std::size_t index, std::string_view name, bool trimmed) const {
    if (!name.empty())
        if (std::optional<std::string> value = namedParam(params, name, trimmed)) return *value;
    if (index < params.size() && (name.empty() || !looksNamed(params[index])))
        return maybeTrimmed(params[index], trimmed);
    throw EparamIndex();
}

std::string TmacroCall::par(std::size_t index, std::string_view name, bool trimmed,
                            std::string_view fallback) const {
    try {
        return par(index, name, trimmed);
    } catch (const EparamIndex&) {
        return std::string(fallback);
    }
}

std::optional<std::string> TmacroCall::parEx(std::string_view name, bool trimmed) const {
    return namedParam(params, name, trimmed);
}

std::int64_t TmacroCall::parInt(std::size_t index, std::string_view name) const {
    const std::string text = par(index, name);
    if (std::optional<std::int64_t> n = readInteger(text)) return *n;
    throw TconversionError("'" + text + "' is not a valid integer value");
}

std::int64_t TmacroCall::parInt(std::size_t index, std::string_view name, std::int64_t fallback) const {
    const std::optional<std::int64_t> n = readInteger(par(index, name, true, {}));
    return n ? *n : fallback;
}

double TmacroCall::parFloat(std::size_t index, std::string_view name) const {
    const std::string text = par(index, name);
    if (std::optional<double> n = readNumber(text)) return *n;
    throw TconversionError("'" + text + "' is not a valid floating point value");
}

double TmacroCall::parFloat(std::size_t index, std::string_view name, double fallback) const {
    const std::optional<double> n = readNumber(par(index, name, true, {}));
    return n ? *n : fallback;
}

void TmacroCall::setVar(std::string_view varName, std::string value, Tvariables* list) {
    kiv::setVar(md, varName, std::move(value), list);
}

std::string TmacroCall::getVar(std::string_view varName) const {
    return kiv::getVar(md, varName);
}

std::string TmacroCall::asWritten() const {
    return "{." + full + ".}";
}

// ---- the parser callback

namespace {

// A long macro may close with its own name: {.if|...|.../if.}
bool endsWithClosingName(std::string_view s, std::string_view name) {
    return s.size() > name.size() && s[s.size() - name.size() - 1] == '/' &&
           sameIgnoringCase(s.substr(s.size() - name.size()), name);
}

void replaceQuotedPipes(std::string& s) {
    static const std::string quotedPipe = "{:|:}";
    for (std::size_t at = s.find(quotedPipe); at != s.npos; at = s.find(quotedPipe, at + 1))
        s.replace(at, quotedPipe.size(), "|");
}

// The macro stands for `name`'s command with `params`; the preset result when it has none that
// takes that many, and without a preset the error text for an unknown command.
std::string runCommand(TmacroData& md, const std::string& shownName, std::string name,
                       std::vector<std::string>& params, const std::string& full,
                       std::optional<std::string> preset) {
    const TmacroCommand* command = findMacroCommand(name, params.size());
    if (!command) return preset ? std::move(*preset) : macroErrorText(shownName, msgIllegal);
    TmacroCall call(md, std::move(name), params, full);
    try {
        return command->run(md, call);
    } catch (const EmacroError& e) {
        return macroErrorText(shownName, e.what());
    }
}

// The forms "$section", "!translation", "^variable" and "?urlvar"; `result` stays when the
// name has none of them.
void prefixForm(TmacroData& md, const std::string& n, std::vector<std::string>& p, const std::string& full,
                std::optional<std::string>& result) {
    const char form = n.front();
    if (form != '$' && form != '!' && form != '^' && form != '?') return;
    const std::string r = n.substr(1);
    switch (form) {
    case '$': {
        std::vector<std::string> sectionParams{r};
        sectionParams.insert(sectionParams.end(), p.begin(), p.end());
        result = runCommand(md, n, "section", sectionParams, full, std::move(result));
        break;
    }
    case '!': {
        if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
        std::string text;
        if (TvarTable* strings = md.connData->macroVars.vars.tableOf("special:strings"))
            text = strings->get(r);
        if (text.empty() && md.tpl) text = md.tpl->stringFor(r);
        if (text.empty() && !p.empty()) text = p.front();
        result = text.empty() ? r : text;
        break;
    }
    case '^':
        result = substituteParams(getVar(md, r), p, 41);
        break;
    default: { // '?'
        std::string value = urlVarValue(md, r);
        TmacroCall call(md, "?", p, full);
        if (std::optional<std::string> var = call.parEx("var")) {
            call.setVar(*var, std::move(value));
            result = std::string();
        } else {
            result = std::move(value);
        }
        break;
    }
    }
}

// "a >= b" and the like, written as the macro's name; nullopt when the name holds no operator.
std::optional<std::string> infixComparison(const TmacroData& md, std::string_view n) {
    static const char* const operators[] = {">=", "<=", "<>", "!=", "=", ">", "<"};
    for (std::string_view op : operators) {
        const std::size_t at = n.find(op);
        if (at == n.npos) continue;
        const auto side = [&md](std::string_view s) {
            s = trimBlanks(s);
            return !s.empty() && s.front() == '?' ? rawUrlVar(md, s.substr(1)) : std::string(s);
        };
        return truthResult(compareValues(side(n.substr(0, at)), op, side(n.substr(at + op.size()))));
    }
    return std::nullopt;
}

// `p` is the macro's pieces, name first; they are consumed.
std::string evaluateMacro(const std::string& full, std::vector<std::string>& p, TmacroData& md) {
    if (p.empty()) return {};
    const std::string n(trimBlanks(p.front()));
    p.erase(p.begin());
    if (n.empty()) return {};

    if (!p.empty() && endsWithClosingName(p.back(), n)) p.back().resize(p.back().size() - n.size() - 1);
    for (std::string& s : p)
        replaceQuotedPipes(s);

    if (md.aliases)
        if (const std::string* alias = md.aliases->find(n); alias && !alias->empty())
            return substituteParams(alias->starts_with("{.") ? *alias : "{." + *alias + ".}", p, 41);

    // Unset until a form or comparison answers: the command's own answer, or an error.
    std::optional<std::string> result;
    try {
        prefixForm(md, n, p, full, result);
        if (n == "comment") return {};
        if (p.empty())
            if (std::optional<std::string> comparison = infixComparison(md, n)) result = std::move(comparison);
    } catch (const EmacroError& e) {
        result = macroErrorText(n, e.what());
    }
    return runCommand(md, n, lowerCase(n), p, full, std::move(result));
}


// A page repeats the same few tests in every row ("is this a link?", "is there a search?").
// Conditions, comparisons, translations, sections of the template and reads of the request's
// variables answer from their own text and from the request, the template and the
// connection's variables; only another macro can change those (a template reloaded meanwhile
// is the page builder's business), so their answers are kept until any other macro runs. An
// answer is kept as it came, so what it holds still runs each time. Aliases are left out:
// theirs is the text of the alias.
constexpr std::size_t steadyAnswersKept = 256;

} // namespace

bool isSymbolText(const std::string& full) {
    return full.size() >= 2 && full.front() == '%' && full.back() == '%';
}

bool isSteadyMacro(const std::vector<std::string>& p, const TmacroData& md) {
    if (p.empty()) return false;
    const std::string_view n = trimBlanks(p.front());
    if (n.empty() || (md.aliases && md.aliases->find(n))) return false;
    if (n.front() == '!') return true;
    if (n.front() == '?') return p.size() == 1; // with "var=" it sets a variable
    if (n.front() == '$') return p.size() == 1; // a section of the page's template, not of a file
    static const std::string_view steadyCommands[] = {"if", "if not", "=", "and", "or", "not"};
    if (std::any_of(std::begin(steadyCommands), std::end(steadyCommands),
                    [n](std::string_view c) { return sameIgnoringCase(n, c); }))
        return true;
    // What "get" reads of the request, the settings, the accounts and the listed folder; not
    // what it reads of the item (each row has its own) nor what may change meanwhile.
    static const std::string_view steadyGets[] = {"can recur", "can upload", "can delete", "url",
                                                  "stop spiders", "agent", "tpl file", "accounts"};
    return p.size() >= 2 && sameIgnoringCase(n, "get") &&
           std::find(std::begin(steadyGets), std::end(steadyGets), trimBlanks(p[1])) != std::end(steadyGets);
}

namespace {

// The parser takes kept answers itself (runMacros hands it the list); this keeps them.
std::string evaluateRemembered(const std::string& full, std::vector<std::string>& p, TmacroData& md) {
    if (macrosLogSwitches().enabled) return evaluateMacro(full, p, md); // each one is to be logged
    if (isSteadyMacro(p, md)) {
        std::string answer = evaluateMacro(full, p, md);
        if (md.steadyAnswers.size() < steadyAnswersKept) md.steadyAnswers.emplace(full, answer);
        return answer;
    }
    // Any other macro drops them before it runs and however it ends: what it runs within itself
    // and what it changes, even when it fails halfway, must not meet answers kept before.
    struct TdropKept {
        TmacroData& md;
        ~TdropKept() { md.forgetSteadyAnswers(); }
    } dropKept{md};
    md.forgetSteadyAnswers();
    return evaluateMacro(full, p, md);
}

// What the parser is answered for `full`: evaluate() as it comes, an exception turned into the
// empty text, and each answer written to the macros log when that is on.
template <class F> std::string loggedAnswer(const std::string& full, TmacroData& md, F evaluate) {
    std::string result;
    bool failed = false;
    try {
        result = evaluate();
    } catch (const std::exception&) {
        result.clear();
        failed = true;
    }
    if (macrosLogSwitches().enabled) {
        try {
            logMacro(full,
                     failed ? "Exception, please report this bug on " + macrosBugReportAddress() : result,
                     md.logTimestamp);
        } catch (const std::exception&) {
            // The debug log must never cost the page.
        }
    }
    return result;
}

TmacroCallback callbackFor(TmacroData& md) {
    return [&md](const std::string& full, std::vector<std::string>* params) { return cbMacros(full, params, md); };
}

// Runs `parse` over a text for `md`: the aliases in force and a new log time stamp first, and
// an unmatched marker shown in the status bar.
template <class F> bool runParser(TmacroData& md, F parse) {
    std::shared_ptr<const Taliases> aliases = aliasesFor(md.tpl);
    // Kept answers were found with the aliases they were kept under, and a logged run logs them all.
    if (aliases != md.aliases || macrosLogSwitches().enabled) md.forgetSteadyAnswers();
    md.aliases = std::move(aliases);
    md.logTimestamp = true;
    try {
        parse();
    } catch (const EtplError& e) {
        owner().status("Template error at " + std::to_string(e.line) + "," + std::to_string(e.column) + ": " +
                           e.what() + ": " + e.code + " ...",
                       1000);
        return false;
    }
    return true;
}

} // namespace

TmacroCallback macroCallback(TmacroData& md) { return callbackFor(md); }

bool runParserFor(TmacroData& md, const std::function<void()>& parse) { return runParser(md, parse); }

std::string loggedSymbolAnswer(const TsymbolResolver& resolve, TmacroData& md) {
    return loggedAnswer(resolve.symbol(), md, [&] { return resolve(md); });
}

std::string cbMacros(const std::string& full, std::vector<std::string>* params, TmacroData& md) {
    return loggedAnswer(full, md, [&]() -> std::string {
        if (isSymbolText(full)) return resolveSymbol(full, md);
        if (!settings().enableMacros) return full; // the markers go, the body shows as text
        return params ? evaluateRemembered(full, *params, md) : std::string();
    });
}

// ---- entry points

bool runMacros(std::string& text, TmacroData& md, bool removeQuotes) {
    return runParser(md, [&] { parseMacros(text, callbackFor(md), removeQuotes, &md.steadyAnswers); });
}

std::string runScript(std::string_view script, const TsymbolTable& table, Ttpl* tpl) {
    std::string text(trimBlanks(script));
    if (text.empty()) return {};
    TmacroData md;
    md.tpl = tpl ? tpl : mainTemplate();
    md.table = table;
    runMacros(text, md, true);
    return text;
}

} // namespace kiv
