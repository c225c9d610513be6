/*
 * Checks the key=value tables, the variable store that keeps such a table beside a variable's
 * text, and the helpers for names and lines. The configuration case alone works on the shared
 * global variables and option hooks, so it saves the hooks first and puts them back at the end.
 */
#include "scripting/variables.h"

#include "options/optionsHooks.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VarTable, ReadFromLines) {
    // A lone \r ends a line too, so c gets an empty value and d, split at its first "=", gets
    // "=x". The blank line adds nothing and the second a is dropped, which leaves four keys.
    const TvarTable t = TvarTable::fromText("a=1\r\nB=2\nc\rd==x\r\n\r\na=later");
    EXPECT_EQ(t.get("A"), "1"); // the first line of a key wins
    EXPECT_EQ(t.get("b"), "2");
    ASSERT_NE(t.find("c"), nullptr);
    EXPECT_EQ(*t.find("c"), "");
    EXPECT_EQ(t.get("d"), "=x");
    EXPECT_EQ(t.find("e"), nullptr);
    EXPECT_EQ(t.size(), 4u);
}

TEST(VarTable, SetAndRemoveKeepTheOrder) {
    TvarTable t;
    t.set("x", "1");
    t.set("y", "2");
    t.set("z", "3");
    // Keys match in any case; replacing keeps the place and the first spelling.
    t.set("X", "one");
    EXPECT_TRUE(t.remove("Y"));
    EXPECT_FALSE(t.remove("y"));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.pairs()[0].key, "x");
    EXPECT_EQ(t.pairs()[0].value, "one");
    EXPECT_EQ(t.get("z"), "3");
}

TEST(Variables, EmptyValueDeletesAndChangesDropTheTable) {
    Tvariables v;
    EXPECT_TRUE(v.set("a", "k=1"));
    v.set("b", "2");
    v.set("c", "3");
    ASSERT_NE(v.tableOf("A"), nullptr);
    EXPECT_EQ(v.tableOf("a")->get("k"), "1");
    v.set("A", "k=2");
    // Must come before tableOf, which parses the new text and fills the table again.
    EXPECT_EQ(v.find("a")->table, nullptr);
    EXPECT_EQ(v.tableOf("a")->get("k"), "2");
    EXPECT_EQ(v.tableOf("nothing"), nullptr);

    v.set("b", "");
    v.set("never", "");
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.get("b"), "");
    EXPECT_EQ(v.get("C"), "3"); // still found after the lines moved
    EXPECT_EQ(v.lines()[1]->name, "c");
}

TEST(Variables, TheConfigurationTableIsReadOnly) {
    ToptionsHooks savedHooks = optionsHooks();
    installIniTable();
    optionsHooks().iniChanged("KIV x\r\nport=8080\r\nenable-macros=yes");
    Tvariables& g = globalVars();
    EXPECT_EQ(g.tableOf("ini")->get("port"), "8080");
    EXPECT_FALSE(g.set("INI", "port=1"));
    EXPECT_FALSE(g.set("ini", ""));
    EXPECT_EQ(g.writable("ini"), nullptr);
    EXPECT_EQ(g.tableOf("ini")->get("port"), "8080");
    // Replaces the text that set refuses to change.
    setIniTable("port=81");
    EXPECT_EQ(g.tableOf("ini")->get("port"), "81");
    EXPECT_EQ(g.get("ini"), "port=81");
    optionsHooks() = savedHooks;
}

TEST(Variables, NamesAndLines) {
    EXPECT_TRUE(isGlobalVarName("#x"));
    EXPECT_FALSE(isGlobalVarName("x#"));
    EXPECT_EQ(storedVarName("#x"), "x");
    EXPECT_EQ(storedVarName("x"), "x");
    const std::vector<std::string_view> lines{"a", "b", "c"};
    EXPECT_EQ(nonEmptyLines("a\r\nb\n\nc\r"), lines);
}

} // namespace
} // namespace kiv
