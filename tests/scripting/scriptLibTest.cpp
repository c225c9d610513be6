#include "scripting/scriptLib.h"

#include "handling/connData.h"
#include "options/settings.h"
#include "scripting/macrosLog.h"
#include "scripting/preparedText.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"
#include "support/fakeOwner.h"
#include "util/formats.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kiv {
namespace {

std::string err(const std::string& name, const std::string& message) {
    return macroErrorText(name, message);
}

std::string cmdThrow(TmacroData&, TmacroCall&) {
    throw std::runtime_error("broken");
}
std::string cmdMissingPar(TmacroData&, TmacroCall& call) {
    return call.par(5);
}
std::string cmdRefuse(TmacroData&, TmacroCall&) {
    throw EmacroError("refused");
}
std::string cmdEcho(TmacroData&, TmacroCall& call) {
    return "[" + call.name + ":" + call.main + "]";
}

const TmacroCommand testCommandList[] = {
    {"test throw", 0, cmdThrow},
    {"test missing", 0, cmdMissingPar},
    {"test refuse", 0, cmdRefuse},
    {"test two", 2, cmdEcho},
};

void registerTestCommands() {
    static const bool done = (registerMacroCommands(testCommandList), true);
    (void)done;
}

const char* const templateText = "main\n"
                                 "[part]\n"
                                 "P\n"
                                 "[special:strings]\n"
                                 "greeting=Hello\n"
                                 "[special:alias]\n"
                                 "twice=if not|0|$1$1\n"
                                 "if=if not|$1|$2|$3\n"
                                 "between=if not|0|mine\n";

class MacroTest : public testing::Test {
protected:
    void SetUp() override {
        registerTestCommands();
        saved = settings();
        settings().enableMacros = true;
        macrosLogSwitches() = {};
        md.tpl = &tpl;
        md.connData = &cd;
    }
    void TearDown() override {
        settings() = saved;
        globalVars().set("g", "");
    }

    std::string run(std::string text) {
        runMacros(text, md, true);
        return text;
    }

    Tsettings saved;
    Ttpl tpl{templateText};
    TconnData cd;
    TmacroData md;
};

struct Tcase {
    const char* text;
    std::string expected;
};

TEST_F(MacroTest, EvaluatesTheLanguageExamples) {
    cd.macroVars.vars.set("v", "$2-$1-$3");
    const Tcase cases[] = {
        {"{.if not|1|yes|no/if not.}", "no"}, // the closing name is cut off
        {"{.test two|a|b/TEST TWO.}", "[test two:a]"},
        {"{.foo|x.}", err("foo", msgIllegal)},
        {"{.test two|x.}", err("test two", msgIllegal)}, // too few parameters
        {"{..}", ""},
        {"{. .}", ""},
        {"{.!Home.}", "Home"},
        {"{.!Home|Start.}", "Start"},
        {"{.!greeting|Start.}", "Hello"},
        {"{.^v|a|b.}", "b-a-"},
        {"{.2 = 2.0.}", "1"},
        {"{.abc = ABC.}", "1"},
        {"{.abc = abd.}", ""},
        {"{.10 > 9.}", "1"}, // as numbers
        {"{.10 > 9a.}", ""}, // as texts
        {"{.b >= A.}", "1"},
        {"{. x <> X .}", ""},
        {"{.1 != 2.}", "1"},
        {"{.if not|0|a{:|:}b.}", "a|b"},
        {"{.comment|{:{.foo.}:}.}", ""},
        {"{.Comment|x.}", ""},
        {"{.$part.}", "P"},
        {"{.twice|ab.}", "abab"},
        {"{.if|1|a|b.}", "b"},         // the template's alias overrides the command
        {"{.between|1|2|3.}", "mine"}, // and the built-in alias of the same name
        {"{.test refuse.}", err("test refuse", "refused")},
        {"{.test throw.}", ""},
        {"{.test missing.}", ""},
    };
    for (const Tcase& c : cases)
        EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST_F(MacroTest, TranslationsFromTheRequestComeFirst) {
    cd.macroVars.vars.set("special:strings", "greeting=Hi\r\nother=x");
    EXPECT_EQ(run("{.!greeting.}"), "Hi");
    EXPECT_EQ(run("{.!other.}"), "x");
}

// Conditions and translations repeat in every row of a page, and their answers are kept; any
// other macro may change what they read, so it makes them answer afresh.
TEST_F(MacroTest, KeptAnswersLastUntilAnotherMacroRuns) {
    EXPECT_EQ(run("{.!greeting.}|{.if not|{.^g.}|off|on.}"), "Hello|off");
    EXPECT_EQ(run("{.set table|special:strings|greeting=Hi.}{.!greeting.}"), "Hi");
    EXPECT_EQ(run("{.!greeting.}"), "Hi");
    EXPECT_EQ(run("{.set|g|1.}{.if not|{.^g.}|off|on.}"), "on");
    cd.urlVars.add("n", "5");
    EXPECT_EQ(run("{.?n|var=seen.}{.^seen.}{.?n.}"), "55"); // the "var=" form sets, so is not kept
}

// A prepared text expands as runMacros does the same text, whatever its symbols answer: markers
// and pipes in answers, symbols beside markers, the table's last entry, unknown symbols, errors.
TEST_F(MacroTest, PreparedTextsExpandAsTheirText) {
    md.table = {{"%a%", "first"}, {"%b%", "{.!greeting.}"}, {"%c%", "x|y"}, {"%d%", ""},
                {"%e%", ".!greeting"}, {"%f%", "z."}, {"%A%", "last"}};
    const char* const texts[] = {
        "<%a%>%b%|%c%|%d%|%zz%|%version%",
        "{.if|%d%|yes|no.} {.if|%a%|{:%b%:}.} {.if|%c%|1|2|3.} {:%a%:}",
        "{%d%.}x{.%d%}y", "%%a%%%", "{.if|{.=|%a%|last.}|same.}", "{.unclosed|%a%", "%a",
        // values that make markers with what is beside them, and markers inside quotes
        "{%e%.} {.if|1|%f%} {:%f%}:}", "{:{:%a%:}{.!greeting.}:}{.if|{:.}:}|q.}|.}",
    };
    for (const char* t : texts) {
        std::string general = t;
        const bool ok = runMacros(general, md);
        std::string prepared;
        TpreparedText text(t, md);
        EXPECT_EQ(text.expand(prepared, md), ok) << t;
        EXPECT_EQ(prepared, general) << t;
    }
}

// Row after row, a prepared text answers as runMacros does, while what it noted of its macros
// in the first rows meets values that change: symbols that reach a macro through a section,
// values holding markers, symbols or the bytes it marks holes with, macros that change what
// others read, and a template whose aliases take over a steady command's name.
TEST_F(MacroTest, PreparedTextsExpandRowsAsTheirText) {
    const char* const rowTemplate = "main\n"
                                    "[box]\n"
                                    "<input value=\"%a%\" title=\"%b%\">\n"
                                    "[test]\n"
                                    "{.if|%a%|A|B.}\n"
                                    "[pair]\n"
                                    "%a%-%b%\n"
                                    "[special:strings]\n"
                                    "greeting=Hello\n";
    Ttpl rows{rowTemplate};
    const char* const texts[] = {
        "<%a%>{.if|{.=|%t%|link.}||{:{.$box.}:}.}{.if|{.?search.}|found.} %b%",
        "{.$test.}|{.if|1|{:{.$test.}:}.}", // a symbol reaching a macro from a section
        "{.if|%t%|{:{.$box.}:}.}{.set|seen|%a%.}[{.^seen.}]{.if|{.^seen.}|{:{.$box.}:}|none.}",
        "{.!greeting.} {.if|1|%a%.} {.if|%b%|{:%b%:}.}",
        "[{.$pair.}]", // symbols the row's text does not have itself
        // what is noted of a row goes stale when a row that needs the parser changes it
        "{.if|%a%|{:{.set table|special:strings|greeting=%b%.}:}.}{.!greeting.}",
    };
    const std::vector<TsymbolTable> tables = {
        {{"%a%", "one"}, {"%b%", "x"}, {"%t%", "file"}},
        {{"%a%", "two"}, {"%b%", "y"}, {"%t%", "file"}},
        {{"%a%", ""}, {"%b%", "z"}, {"%t%", "link"}},
        {{"%a%", "{.!greeting.}"}, {"%b%", "%t%"}, {"%t%", "file"}},
        {{"%a%", "\x01\x80"}, {"%b%", "a|b"}, {"%t%", "file"}},
        {{"%a%", "three"}, {"%b%", "w"}, {"%t%", "file"}},
        {{"%a%", ""}, {"%b%", "v"}, {"%t%", ""}},
    };
    cd.urlVars.add("search", "q");
    for (Ttpl* template_ : {&rows, &tpl}) { // the fixture's template makes "if" an alias
        md.tpl = template_;
        for (const char* t : texts) {
            md.table = tables.front();
            TpreparedText prepared(t, md);
            for (const TsymbolTable& table : tables) {
                md.table = table;
                std::string general = t;
                runMacros(general, md);
                std::string expanded;
                prepared.expand(expanded, md);
                EXPECT_EQ(expanded, general) << t << " with %a% = " << table.front().second;
            }
        }
    }
}

TEST_F(MacroTest, PreparedTextsRunOtherMacrosEachTime) {
    TpreparedText counted("<{.count|rows.}>", md);
    for (const char* expected : {"<0>", "<1>", "<2>"}) {
        std::string row;
        counted.expand(row, md);
        EXPECT_EQ(row, expected);
    }
}

TEST_F(MacroTest, UrlVariables) {
    cd.urlVars.add("n", "5");
    cd.urlVars.add("q", "<b>{.x.}|");
    cd.urlVars.add("s", "%version% 50%");
    EXPECT_EQ(run("{.?n.}"), "5");
    EXPECT_EQ(run("{.?n = 5.}"), "1");
    EXPECT_EQ(run("{.?n > 10.}"), "");
    EXPECT_EQ(run("{.?missing.}"), "");
    // Outside data reaches the page as text: no markup, no macro.
    EXPECT_EQ(run("{.?q.}"), "&lt;b&gt;&#123;.x&#46;}&#124;");
    EXPECT_EQ(run("{.?q|var=saved.}[{.^saved.}]"), "[&lt;b&gt;&#123;.x&#46;}&#124;]");
    EXPECT_EQ(run("{.?s.}"), "&#37;version% 50%") << "nor a symbol";
}

TEST_F(MacroTest, WithMacrosDisabledOnlySymbolsWork) {
    settings().enableMacros = false;
    EXPECT_EQ(run("{.if|1|a.} %version%"), "if|1|a 2.3 beta");
}

TEST_F(MacroTest, GlobalVariablesNeedNoConnection) {
    globalVars().set("g", "$1!");
    EXPECT_EQ(runScript("{.^#g|hi.}"), "hi!");
    EXPECT_EQ(run("{.^#g|yo.}"), "yo!");
}

TEST(MacroScript, WithoutConnectionRequestFormsCannotBeUsed) {
    registerTestCommands();
    EXPECT_EQ(runScript("{.^v.}"), err("^v", msgCannotBeUsedHere));
    EXPECT_EQ(runScript("{.!x.}"), err("!x", msgCannotBeUsedHere));
    EXPECT_EQ(runScript("{.?x.}"), err("?x", msgCannotBeUsedHere));
    EXPECT_EQ(runScript("{.set|v|1.}"), err("set", msgCannotBeUsedHere));
    EXPECT_EQ(runScript("%folder%"), "%folder%");
    EXPECT_EQ(runScript("  \r\n "), "");
    EXPECT_EQ(runScript("  {:{.x.}:} "), "{.x.}");
}

TEST(MacroScript, ScriptsGetTheSymbolsTheyAreGiven) {
    EXPECT_EQ(runScript("%a% %A%", {{"%a%", "1"}, {"%A%", "2"}}), "2 2"); // the last pair wins
}

TEST(MacroEntry, AnUnmatchedMarkerIsReportedInTheStatusBar) {
    TfakeOwner fake;
    setOwner(&fake);
    TmacroData md;
    std::string text = "%version% a.}";
    EXPECT_FALSE(runMacros(text, md));
    setOwner(nullptr);
    EXPECT_EQ(text, "2.3 beta a.}");
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkStatus),
              std::vector<std::string>{"Template error at 1,11: unmatched marker: .} ..."});
}

TEST(MacroCallParams, NamedAndPositional) {
    TmacroData md;
    std::vector<std::string> params{"a", " b ", "x=1", "k = v", "Name= val "};
    const std::string full;
    TmacroCall call(md, "cmd", params, full);
    EXPECT_EQ(call.main, "a");
    EXPECT_EQ(call.par(1), "b");
    EXPECT_EQ(call.par(1, {}, false), " b ");
    EXPECT_EQ(call.par(0, "name"), "val");
    EXPECT_EQ(call.par(0, "name", false), " val ");
    EXPECT_EQ(call.par(2), "x=1");
    EXPECT_THROW(call.par(2, "y"), EparamIndex); // looks named, so it is not the positional one
    EXPECT_EQ(call.par(3, "y"), "k = v");        // a blank before "=": not a named form
    EXPECT_THROW(call.par(9), EparamIndex);
    EXPECT_EQ(call.par(9, {}, true, "d"), "d");
    EXPECT_EQ(call.parEx("X"), "1");
    EXPECT_EQ(call.parEx("zz"), std::nullopt);
}

TEST(MacroCallParams, Numbers) {
    TmacroData md;
    std::vector<std::string> params{" 12 ", "x", "3.5", "-7"};
    const std::string full;
    TmacroCall call(md, "cmd", params, full);
    EXPECT_EQ(call.parInt(0), 12);
    EXPECT_EQ(call.parInt(3), -7);
    EXPECT_THROW(call.parInt(1), TconversionError);
    EXPECT_THROW(call.parInt(2), TconversionError);
    EXPECT_EQ(call.parInt(1, {}, 4), 4);
    EXPECT_EQ(call.parInt(8, {}, 5), 5);
    EXPECT_DOUBLE_EQ(call.parFloat(2), 3.5);
    EXPECT_DOUBLE_EQ(call.parFloat(1, {}, 1.5), 1.5);
    EXPECT_THROW(call.parFloat(8), EparamIndex);
}

TEST(MacroValues, Substitution) {
    const std::vector<std::string> ten{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    EXPECT_EQ(substituteParams("$10|$1|$2", ten, 41), "j|a|b");
    EXPECT_EQ(substituteParams("x$2y$3z$41", std::vector<std::string>{"A"}, 41), "xyz");
    EXPECT_EQ(substituteParams("$1$1", std::vector<std::string>{"A"}, 41), "AA");
    const std::vector<std::string> many(41, "v");
    EXPECT_EQ(substituteParams("$44", many, 41), "v4"); // more than 40 arguments: nothing is removed
    EXPECT_EQ(substituteParams("$100|$05|$", ten, 41), "j0|$05|$");
    EXPECT_EQ(substituteParams("$42", std::vector<std::string>{"A"}, 41), "2");
    // An argument that itself reads "$1" is data, not another placeholder.
    EXPECT_EQ(substituteParams("$2-$1", std::vector<std::string>{"A", "$1"}, 41), "$1-A");
}

TEST(MacroValues, Truth) {
    for (const char* falseValue : {"", "0", "0.0", " 0 ", "-0"})
        EXPECT_FALSE(isTrue(falseValue)) << '"' << falseValue << '"';
    for (const char* trueValue : {" ", "abc", "-1", "0.01", "0x0", "inf"})
        EXPECT_TRUE(isTrue(trueValue)) << '"' << trueValue << '"';
}

TEST(MacroValues, NumbersReadAndWritten) {
    EXPECT_EQ(readNumber(" 2 "), 2.0);
    EXPECT_EQ(readNumber("+3"), 3.0);
    EXPECT_EQ(readNumber(".5"), 0.5);
    EXPECT_EQ(readNumber("1e5"), 1e5);
    for (const char* bad : {"", "abc", "1,5", "inf", "nan", "0x10", "1 2", "--1"})
        EXPECT_EQ(readNumber(bad), std::nullopt) << bad;
    EXPECT_EQ(readInteger("-42"), -42);
    EXPECT_EQ(readInteger("4.0"), std::nullopt);
    EXPECT_EQ(readInteger("99999999999999999999"), std::nullopt);

    const std::pair<double, const char*> written[] = {
        {3, "3"},
        {2.5, "2.5"},
        {-1.25, "-1.25"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-0.0, "0"},
        {123456789012345678.0, "1.23456789012346E17"},
    };
    for (const auto& [value, text] : written)
        EXPECT_EQ(formatNumber(value), text);
}

TEST(MacroValues, Comparison) {
    EXPECT_TRUE(compareValues("10", ">", "9"));
    EXPECT_FALSE(compareValues("10", ">", "9a"));
    EXPECT_TRUE(compareValues("abc", "=", "ABC"));
    EXPECT_TRUE(compareValues("a", "<", "B"));
    EXPECT_FALSE(compareValues("2", "!=", "2.0"));
    EXPECT_TRUE(compareValues("2", "<>", "3"));
    EXPECT_TRUE(compareValues("b", "<=", "b"));
    EXPECT_FALSE(compareValues("a", "~", "a"));
}

} // namespace
} // namespace kiv
