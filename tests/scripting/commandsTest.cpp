// The computing commands and the built-in aliases, run through the engine's entry point with a
// connection (for request variables) and a small template.

#include "handling/connData.h"
#include "options/log.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"
#include "support/fakeClock.h"
#include "util/files.h"
#include "vfs/tree.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kiv {
namespace {

// The greeting holds a macro, to show when a section is expanded. The colors section is made of
// name=value lines, one of them quoted, so that it can be read as a table.
const char* const templateText = "[]\nmain page\n"
                                 "[greeting]\nhello {.^who.}\n"
                                 "[colors]\nred=#f00\nblue={:#00f:}\n";

// Gives each test a connection record for request variables and a template, but no folder or
// server. Both are members, so the pointers in md stay valid for the whole test.
class Commands : public ::testing::Test {
protected:
    TconnData conn;
    Ttpl tpl{templateText};
    TmacroData md;

    Commands() {
        md.connData = &conn;
        md.tpl = &tpl;
    }
    // Global variables outlive a test, unlike those in conn, so this one is emptied to keep one
    // test from influencing the next.
    ~Commands() override { globalVars().set("tempCache123", {}); }

    // The text is a copy because runMacros replaces it in place. The third argument is true here,
    // and AfterTheList shows what changes with false.
    std::string run(std::string text) {
        EXPECT_TRUE(runMacros(text, md, true)) << text;
        return text;
    }
    std::string var(std::string_view name) { return conn.macroVars.vars.get(name); }
};

struct Tcase {
    const char* macro;
    const char* expected;
};

// The loops at the ends of the 64-bit range guard against overflow. The one ending at
// 9223372036854775807 must stop after that value instead of stepping past it, and the one over the
// whole range has an empty body, so it must return without walking through the values. In the same
// way the remainder of the lowest number by -1 must give 0, although that division overflows in
// C++.
TEST_F(Commands, Evaluations) {
    // Positions count characters, not bytes, and start at 1: "{.cut|2|2|añbc.}" gives "ñb". A
    // negative start counts from the end, so "{.cut|-3|2|abcdef.}" gives "de", and a negative
    // length leaves that many off, so 0 and -1 give "abcde". Replacements run one after the other:
    // in "aB" the first pair gives "bb" and the second turns that into "cc".
    const Tcase cases[] = {
        // control flow and logic
        {"{.if|0|a|b.}", "b"},
        {"{.if| |a|b.}", "a"},
        {"{.if not|x|a.}", ""},
        {"{.if|1|{:{.add|1|1.}:}.}", "2"},
        {"{.switch|b|,|a,b|one|c|two|other.}", "one"},
        {"{.switch|z|,|a,b|one|c|two|other.}", "other"},
        {"{.switch|C|,|a,b|one|c|two.}", "two"},
        {"{.switch|x|| a|A|x|X.}", "X"},
        {"{.switch|q|,|a|A.}", ""},
        {"{.for|i|1|10|3|{:{.^i.},:}.}", "1,4,7,10,"},
        {"{.for|i|5|1|x.}", "xxxxx"},
        {"{.for|i|1|3|-1|x.}", ""},
        {"{.for|i|9223372036854775806|9223372036854775807|{:{.^i.}.:}.}",
         "9223372036854775806.9223372036854775807."},
        {"{.for|i|-9223372036854775808|9223372036854775807|.}", ""},
        {"{.for|i|1|3|0|x.}",
         "<div class=macroerror>macro error: for<br>not supported or illegal parameters</div>"},
        {"{.for|i|a|3|x.}",
         "<div class=macroerror>macro error: for<br>not supported or illegal parameters</div>"},
        {"{.for each|v|a|b|c|{:[{.^v.}]:}.}", "[a][b][c]"},
        {"{.for each|v| a |{:({.^V.}):}.}", "(a)"},
        {"{.and|1|x|y.}", "y"},
        {"{.and|1|0|y.}", "0"},
        {"{.or|0||b.}", "b"},
        {"{.or|0|.}", ""},
        {"{.xor|1|0.}", "1"},
        {"{.xor|1|a.}", ""},
        {"{.not|0.0.}", "1"},
        {"{.=|2|2.0.}", "1"},
        {"{.<>|a|A.}", ""},
        {"{.>=|b|a.}", "1"},
        {"{.<|10|9.}", ""},
        {"{.in range|1|5|10.}", "1"},
        {"{.in range|5|1|10.}", ""},
        {"{.in range|1|5.}", ""},
        {"{.comment|{:{.set|x|1.}:}.}", ""},
        {"{.Comment|ignored.}", ""},
        // numbers
        {"{.add|1|2.}", "3"},
        {"{.sub|1|2.5.}", "-1.5"},
        {"{.mul|2.5|2.}", "5"},
        {"{.div|1|4.}", "0.25"},
        {"{.div|1|0.}", "0"},
        {"{.mod|7|3.}", "1"},
        {"{.mod|7|0.}", ""},
        {"{.mod|-9223372036854775808|-1.}", "0"},
        {"{.min|3|-1|2.}", "-1"},
        {"{.max|3|-1|2.}", "3"},
        {"{.abs|-4.5.}", "4.5"},
        {"{.round|2.5.}", "3"},
        {"{.round|1.2345|2.}", "1.23"},
        {"{.round|1250|-2.}", "1300"},
        {"{.calc|2*(3+4).}", "14"},
        {"{.smart size|2048.}", "2.00 KB"},
        {"{.add|x|1.}", ""},
        {"{.add|1.}", "<div class=macroerror>macro error: add<br>not supported or illegal parameters</div>"},
        {"{.random number|0.}", "0"},
        {"{.random number|4|4.}", "4"},
        {"{.random|only.}", "only"},
        // text
        {"{.trim|  a b  .}", "a b"},
        {"{.upper|àé x.}", "ÀÉ X"},
        {"{.lower|ÀB.}", "àb"},
        {"{.chr|72|x69.}", "Hi"},
        {"{.chr|0x41|zz|233.}", "Aé"},
        {"{.repeat|3|{:ab:}.}", "ababab"},
        {"{.repeat|-1|ab.}", ""},
        {"{.substring|<b>|</b>|x<b>y</b>z.}", "<b>y"},
        {"{.substring|<b>|</b>|x<b>y</b>z|include=none.}", "y"},
        {"{.substring|<b>|</b>|x<b>y</b>z|include=both.}", "<b>y</b>"},
        {"{.substring|<B>|</b>|x<b>y</b>z|include=2|case=1.}", ""},
        {"{.substring|?||/a?b=1|include=none.}", "b=1"},
        {"{.substring||/|a/b|include=1+2.}", "a/"},
        {"{.substring|[|]|x[{:|:}].}", "[|"},
        {"{.cut|2|3|abcdef.}", "bcd"},
        {"{.cut|-2||abcdef.}", "ef"},
        {"{.cut|-3|2|abcdef.}", "de"},
        {"{.cut|0|-1|abcdef.}", "abcde"},
        {"{.cut|from=3|to=4|what=abcdef.}", "cd"},
        {"{.cut|2|2|añbc.}", "ñb"},
        {"{.replace|a|1|b|2|abc.}", "12c"},
        {"{.replace|A|b|b|c|aB.}", "cc"},
        {"{.pos|b|abcb.}", "2"},
        {"{.pos|B|abcb|from=3.}", "4"},
        {"{.pos|B|abcb|case=1.}", "0"},
        {"{.pos|c|ñac.}", "3"},
        {"{.is substring|x|abc.}", "0"},
        {"{.count substring|ab|abababa.}", "3"},
        {"{.count substring|a|banana.}", "3"},
        {"{.regexp|b(.)d|abcde.}", "c"},
        {"{.regexp|B.D|abcde.}", "bcd"},
        {"{.regexp|B.D|abcde|case=1.}", ""},
        {"{.regexp|(a)(b)?|xa|sub=g.}{.^g.}", "a0=a\r\n1=a\r\n2=\r\n"},
        {"{.regexp|o|foo|replace=0.}", "f00"},
        {"{.regexp|^(\\w+)$|one\ntwo|replace=[$1].}", "[one]\n[two]"},
        {"{.regexp|q|foo|replace=0.}", "foo"},
        {"{.regexp|(|x.}", ""},
        {"{.match|*.txt;*.md|notes.MD.}", "1"},
        {"{.match|*.txt|notes.md.}", ""},
        {"{.match address|192.168.*|192.168.1.9.}", "1"},
        {"{.match address|10.*|192.168.1.9.}", ""},
        {"{.encodeuri|a b/c?d=é&#.}", "a%20b/c?d=%C3%A9&#"},
        {"{.decodeuri|a%20b%2F.}", "a b/"},
        {"{.quote|{:{.add|1|1.}|:}.}", "2|"},
        {"{.dequote|{:{.add|1|1.}:}.}", "2"},
        {"{.no pipe|a|b.}", "a|b"},
        {"{.if|1|{.no pipe|a|b.}.}", "a|b"},
        {"{.pipe|a{:|:}b.}", "a|b"},
        {"{.any macro marker|{:x:}.}", "1"},
        {"{.any macro marker|plain.}", ""},
        {"{.force ansi|x.}", "x"},
        {"{.convert|ANSI|utf-8|é.}", "é"},
        {"{.convert|latin1|utf-8|x.}",
         "<div class=macroerror>macro error: convert<br>not supported or illegal parameters</div>"},
        {"{.time|y|when=45000.25|offset=1.}", "45001.25"},
        {"{.time|yyyy-mm-dd hh:nn:ss|when=45000.5.}", "2023-03-15 12:00:00"},
        {"{.time|format=dddd d mmmm|when=45000.}", "Wednesday 15 March"},
        {"{.time|when=x.}", ""},
        // built-in aliases
        {"{.between|10|5|1.}", "1"},
        {"{.between|1|1|3.}", "1"},
        {"{.between!|1|1|3.}", ""},
        {"{.between!|3|2|1.}", "1"},
        {"{.123 if 2|<|x|>.}", "<x>"},
        {"{.123 if 2|<||>.}", ""},
        {"{.set|v|abcd.}{.var length|v.}", "4"},
        {"{.set|v|a.}{.set append|v|b.}{.^v.}", "ab"},
        {"{.cache|t|k|{:{.add|1|2.}:}.}|{.from table|t|k.}", "3|3"},
        {"{.set table|t|k=cached.}{.cache|t|k|{:{.add|1|2.}:}.}", "cached"},
    };
    for (const Tcase& c : cases) {
        // Some rows set variables or fill a cache table. Clearing them first makes the rows
        // independent, so "{.cache|t|k" finds nothing stored unless its own row put it there.
        conn.macroVars.clear();
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;
    }
}

// True the first time and after each change of the file, not while it stays as it was.
TEST_F(Commands, FileChangedOnlyWhenTheFileDid) {
    namespace fs = std::filesystem;
    // The process number keeps parallel runs from sharing the file.
    const fs::path file = fs::temp_directory_path() / ("kiv-file-changed-" + std::to_string(::getpid()));
    std::ofstream(file) << "one";
    // The brackets make an empty answer visible, and trim removes blanks around the macro's result
    // before the comparison.
    const std::string macro = "[{.trim|{.file changed|" + file.string() + "|got.}.}]";
    EXPECT_EQ(run(macro), "[1]");
    EXPECT_EQ(var("got"), "one");
    EXPECT_EQ(run(macro), "[]");
    std::ofstream(file) << "two";
    // Two writes in quick succession may carry the same timestamp, so the time is moved on by an
    // hour to make the change certain to be seen.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    EXPECT_EQ(run(macro), "[1]");
    EXPECT_EQ(var("got"), "two");
    EXPECT_EQ(run(macro), "[]");
    // A global variable named after the path is emptied here, since it would outlive the test.
    globalVars().set("file changed." + file.string(), {});
    fs::remove(file);
}

// After "for" the variable holds the end bound, and after "for each" the number of items: a, b and
// c leave 3, not c.
TEST_F(Commands, LoopsLeaveTheirVariable) {
    run("{.for|i|1|10|3|x.}");
    EXPECT_EQ(var("i"), "10");
    run("{.for|i|1|9|3|x.}");
    EXPECT_EQ(var("i"), "9"); // the bound, not the last value used
    run("{.for each|v|a|b|c|x.}");
    EXPECT_EQ(var("v"), "3");
}

TEST_F(Commands, WhileRepeatsWhileTheConditionHolds) {
    // The condition is quoted so that it is worked out again in each round. With n at 0, 1 and 2
    // the test 3 > n holds and the body prints 1, 2 and 3. At 3 it fails.
    EXPECT_EQ(run("{.set|n|0.}{.while|{:{.3 > {.^n.}.}:}|{:{.inc|n.}[{.^n.}]:}.}"), "[1][2][3]");
    // A plain word as condition names a variable. The body empties it, so the loop ends after one
    // round.
    EXPECT_EQ(run("{.set|go|1.}{.while|go|{:{.set|go.}once:}.}"), "once");
    // The variable is empty after the line above, so the body is never run and the quoted else
    // part is evaluated instead.
    EXPECT_EQ(run("{.while|go|x|else={:{.add|1|1.}:}.}"), "2");
    // With var= the output is collected in the variable and the macro returns nothing. n goes from
    // 2 to 0, which makes two rounds.
    EXPECT_EQ(run("{.set|n|2.}{.while|n|{:{.dec|n.}y:}|var=out.}"), "");
    EXPECT_EQ(var("out"), "yy");
}

// A clock that moves on by 400 ms every time it is read.
class TtickingClock : public Tclock {
public:
    // Mutable because steadyNow() is const and yet moves the time on. Starting at one hour keeps
    // the value away from zero.
    mutable TsteadyPoint steady{std::chrono::hours(1)};
    // Adds first and returns the new time, so consecutive readings are 0.4 s apart without any
    // real waiting.
    TsteadyPoint steadyNow() const override { return steady += std::chrono::milliseconds(400); }
};

TEST_F(Commands, WhileStopsAtItsTimeout) {
    TtickingClock clock;
    TclockInstall install(clock);
    run("{.set|go|1.}");
    EXPECT_EQ(run("{.while|go|x.}"), "xx"); // rounds start at 0.4 and 0.8 s of the default 1 s
    // Rounds start at 0.4, 0.8, 1.2 and 1.6 s. The next reading is 2.0 s, which reaches the limit.
    EXPECT_EQ(run("{.while|go|x|timeout=2.}"), "xxxx");
    // Zero means no limit: five rounds take 2 s on this clock, twice the default, and the loop
    // ends by its condition.
    EXPECT_EQ(run("{.set|n|0.}{.while|{:{.5 > {.^n.}.}:}|{:{.inc|n.}x:}|timeout=0.}"), "xxxxx");
}

TEST_F(Commands, SetModesAndCopies) {
    run("{.set|a|{:{.add|1|1.}:}.}");
    EXPECT_EQ(var("a"), "{.add|1|1.}"); // dequoted, not evaluated: runs later with ^
    EXPECT_EQ(run("{.^a.}"), "2");
    // The second call puts y in front of x, and the third copies the content of b into c.
    run("{.set|b|x.}{.set|b|y|mode=prepend.}{.set|c|var=b.}");
    EXPECT_EQ(var("b"), "yx");
    EXPECT_EQ(var("c"), "yx");
    // Without a value the variable is removed, not set to an empty text, so find() gives null.
    run("{.set|c.}");
    EXPECT_EQ(conn.macroVars.vars.find("c"), nullptr);
    // The "#" selects the global variables and is not part of the stored name. The request
    // variables do not get a g.
    run("{.set|#g|global.}");
    EXPECT_EQ(globalVars().get("g"), "global");
    EXPECT_EQ(var("g"), "");
    globalVars().set("g", {});
}

TEST_F(Commands, Tables) {
    // Setting a key again appends a line and leaves the old one, so the table holds a=1 and a=2
    // and a lookup has to take the last. A value with "|" is stored quoted, so that it is not
    // split when read.
    run("{.set table|t|a=1.}{.set table|t|b={:x|y:}.}{.set table|t|a=2.}");
    EXPECT_EQ(var("t"), "a=1\r\nb={:x|y:}\r\na=2");
    // Keys are matched without case, quotes are removed on reading, and a missing key gives
    // nothing.
    EXPECT_EQ(run("{.from table|t|a.}/{.from table|t|B.}/{.from table|t|none.}"), "2/x|y/");
    // Lines written with set before the first set table stay readable.
    EXPECT_EQ(run("{.set|u|{:k=old:}.}{.set table|u|n=new.}{.from table|u|k.}{.from table|u|n.}"), "oldnew");
    // A template section serves as a table under its "$" name.
    EXPECT_EQ(run("{.from table|$colors|blue.}{.from table|$colors|red.}"), "#00f#f00");
    // Reading a section as a table leaves its text in a request variable of the same name, with
    // the quotes still in place.
    EXPECT_EQ(var("$colors"), "red=#f00\nblue={:#00f:}");
    EXPECT_EQ(run("{.from table|$nothing|x.}"), "");
    // A section that does not exist must not leave an empty variable behind.
    EXPECT_EQ(conn.macroVars.vars.find("$nothing"), nullptr);
}

TEST_F(Commands, ConfigurationTable) {
    setIniTable("version=1\r\nlog-date=no\r\nport=8080");
    // The value "no" is read back as empty, so a macro can use it directly as a condition.
    EXPECT_EQ(run("{.from table|#ini|port.}[{.from table|#ini|log-date.}]"), "8080[]");
    // The old name reads the request variables, as it always did.
    EXPECT_EQ(run("{.from table|ini|port.}"), "");
    EXPECT_NE(theLog().screen.text().find(
                  "WARNING, deprecated macro: from table|ini - Use instead: from table|#ini"),
              std::string::npos);
    // Writes to the configuration table have no effect, neither as a whole nor by key, so the port
    // is still the one set above.
    run("{.set|#ini|lost.}{.set table|#ini|port=1.}");
    EXPECT_EQ(run("{.from table|#ini|port.}"), "8080");
}

TEST_F(Commands, VariableDomainCountersAndLengths) {
    run("{.set|pre-a|1.}{.set|other|2.}{.set|PRE-b|3.}");
    // The prefix is compared without case, and the names come back in their stored spelling.
    EXPECT_EQ(run("{.var domain|pre-.}"), "pre-a|PRE-b");
    EXPECT_EQ(run("{.var domain|pre-|get=values|separator=, .}"), "1, 3");
    // A variable that does not exist counts as 0, so k goes 1, 6, 4. A text that is not a number
    // does too, so "abc" becomes 1.
    run("{.inc|k.}{.inc|k|5.}{.dec|k|2.}{.set|word|abc.}{.inc|word.}");
    EXPECT_EQ(var("k"), "4");
    EXPECT_EQ(var("word"), "1");
    // Three lengths side by side: " ab " is 4 because the blanks count, the variable word holds
    // "1" and gives 1, and "añ" is 2 characters although it takes 3 bytes in UTF-8.
    EXPECT_EQ(run("{.length| ab .}{.length|var=word.}{.length|añ.}"), "412");
    // The counter's value is returned before it is raised, so a gives 0 and then 1. A and a share
    // one counter, which gives the final 2.
    EXPECT_EQ(run("{.count|a.}{.count|a.}{.count|b.}{.count|A.}"), "0102");
    // With var= the variable is both the source and the target of the cut.
    run("{.set|word|abc.}{.cut|2||var=word.}");
    EXPECT_EQ(var("word"), "bc");
    run("{.set|r|aaa.}{.replace|a|b|var=r.}");
    EXPECT_EQ(var("r"), "bbb");
    // The variable replaces the subject parameter, so the text "ignored" is not searched.
    run("{.set|r|xay.}{.regexp|a|ignored|replace=-|var=r.}");
    EXPECT_EQ(var("r"), "x-y");
}

// A name starting with "/" is a path in the shared tree, any other a file beside the program.
TEST_F(Commands, AnyMacroMarkerReadsTheFileNamed) {
    const std::string folder = ::testing::TempDir();
    const std::string file = folder + "/commandsMarker.txt";
    std::ofstream(file) << "text with {.a macro.}";
    vfs().reset();
    // The tree node and the program folder lead to the same file, so both ways of naming it must
    // find the marker.
    vfs().rootNode()->addChild(createFile(file));
    setProgramFolder(folder);
    EXPECT_EQ(run("{.any macro marker|/commandsMarker.txt.}{.any macro marker|commandsMarker.txt.}"), "11");
    std::ofstream(file) << "plain text";
    EXPECT_EQ(run("{.any macro marker|/commandsMarker.txt.}"), "");
    // The name itself contains a quoting marker, which is what gives the 1 when no file is found.
    EXPECT_EQ(run("{.any macro marker|/missing{:.txt:}.}"), "1"); // no file: the name itself
    // The program folder and the tree are shared by the whole process, so both are put back before
    // the next test.
    setProgramFolder({});
    vfs().reset();
    std::remove(file.c_str());
}

TEST_F(Commands, CallSubstitutesArguments) {
    // The body is stored without its quotes. The call replaces $1 and $2 with its arguments, and
    // $3, which has none, with nothing.
    run("{.set|f|{:[$1-$2-$3]:}.}");
    EXPECT_EQ(run("{.call|f|a|b.}"), "[a-b-]");
}

TEST_F(Commands, Sections) {
    // The section's own macro is expanded in the current context, so it sees the variable set just
    // before.
    EXPECT_EQ(run("{.set|who|you.}{.section|greeting.}"), "hello you");
    EXPECT_EQ(run("{.$greeting.}"), "hello you");
    // The child template has tpl as its parent. back=1 skips the child's section and finds the
    // parent's, and back=2 goes past the last template and gives nothing.
    Ttpl child("[greeting]\nhi\n", &tpl);
    md.tpl = &child;
    EXPECT_EQ(run("{.section|greeting.}|{.section|greeting|back=1.}|{.section|greeting|back=2.}"),
              "hi|hello you|");

    const std::string file = ::testing::TempDir() + "/commandsSection.tpl";
    std::ofstream(file) << "[part]\n{.add|1|1.}\n";
    EXPECT_EQ(run("{.section|part|" + file + ".}"), "{.add|1|1.}"); // from a path: shown, not run
    EXPECT_EQ(run("{.section|part|file=" + file + ".}"), "{.add|1|1.}");
    std::remove(file.c_str());

    // Without a template there is nothing to look in, and the macro must report that instead of
    // using the null pointer.
    md.tpl = nullptr;
    EXPECT_EQ(run("{.section|greeting.}"),
              "<div class=macroerror>macro error: section<br>cannot be used here</div>");
}

TEST_F(Commands, AfterTheList) {
    // The command is left in the text for a later pass, and its body is not evaluated. This run
    // takes the quotes off, while the run below, with false as the third argument, keeps them.
    EXPECT_EQ(run("{.after the list|{:{.add|1|1.}:}.}"), "{.after the list|{.add|1|1.}.}");
    std::string kept = "{.after the list|{:{.add|1|1.}:}.}";
    ASSERT_TRUE(runMacros(kept, md, false));
    EXPECT_EQ(kept, "{.after the list|{:{.add|1|1.}:}.}");
    // With the flag set the command is due, so the kept text is finally evaluated and 1 plus 1
    // gives 2.
    md.afterTheList = true;
    EXPECT_EQ(run(kept), "2");
}

TEST_F(Commands, RequestVariablesNeedAConnection) {
    // Request variables and counters live in the connection record, so without one these commands
    // give an error. Global variables do not need it: x is set to 1 and raised to 2.
    md.connData = nullptr;
    EXPECT_EQ(run("{.set|x|1.}"), "<div class=macroerror>macro error: set<br>cannot be used here</div>");
    EXPECT_EQ(run("{.count|x.}"), "<div class=macroerror>macro error: count<br>cannot be used here</div>");
    EXPECT_EQ(run("{.set|#x|1.}{.inc|#x.}{.^#x.}"), "2");
    globalVars().set("x", {});
}

} // namespace
} // namespace kiv
