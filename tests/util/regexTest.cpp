/*
 * Pins down the regular expression helpers: searching, reading groups, replacing, and the tables
 * that keep compiled expressions. Searches answer with a 1-based byte position, 0 meaning no
 * match, and may fill a list of groups whose first entry is the whole match. Compiled expressions
 * are shared process-wide through a permanent and a recent table, so the fixture empties them
 * around each test. The later tests count the entries after a known series of calls, so the order
 * of those calls matters.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using TstringList = std::vector<std::string>;

class Regex : public ::testing::Test {
protected:
    // Exact table counts are compared below, so entries left by an earlier test in the same
    // process would break them.
    void SetUp() override { regexClearCaches(); }
    void TearDown() override { regexClearCaches(); }
};

TEST_F(Regex, MatchPositionsAndGroups) {
    TstringList groups;
    // "say " takes positions 1 to 4, so the match starts at 5. Group 0 is the whole match.
    EXPECT_EQ(regexMatch("say hello world", "(h\\w+) (w\\w+)", "", &groups), 5u);
    EXPECT_EQ(groups, (TstringList{"hello world", "hello", "world"}));
    // The search starts at the third character and so passes over the b at 2. The answer still
    // counts from the start of the text, not from the offset.
    EXPECT_EQ(regexMatch("abcabc", "b", "", nullptr, 3), 5u); // 1-based offset
    EXPECT_EQ(regexMatch("abc", "x"), 0u);
    EXPECT_EQ(regexMatch("abc", "c", "", nullptr, 10), 0u);
    EXPECT_EQ(regexMatch("ab", "(x)?b", "", &groups), 2u);
    EXPECT_EQ(groups, (TstringList{"b", ""})); // an unset group is empty
    EXPECT_EQ(regexGet("key=value", "(\\w+)=(\\w+)", 2), "value");
    // Asking for a group the expression doesn't have gives an empty text, just like a failed
    // match, so callers can't tell the two apart.
    EXPECT_EQ(regexGet("key=value", "(\\w+)=(\\w+)", 7), "");
    EXPECT_EQ(regexGet("nothing", "(\\d+)", 1), "");
    EXPECT_EQ(regexMatch(std::string_view(), "^$"), 1u); // empty views carry no pointer
    EXPECT_EQ(regexMatch("x", std::string_view()), 1u);
}

TEST_F(Regex, Modifiers) {
    EXPECT_EQ(regexMatch("ABC", "b"), 0u);
    EXPECT_EQ(regexMatch("ABC", "b", "i"), 2u);
    EXPECT_EQ(regexMatch("a\nb", "^b"), 0u);
    EXPECT_EQ(regexMatch("a\nb", "^b", "m"), 3u);
    EXPECT_EQ(regexMatch("a\nb", "a.b"), 0u);
    EXPECT_EQ(regexMatch("a\nb", "a.b", "s"), 1u);
    EXPECT_EQ(regexMatch("ab", "a b # comment", "x"), 1u);
    EXPECT_EQ(regexMatch("aaa", "a+", "gr"), 1u); // accepted
    EXPECT_EQ(regexGet("aaa", "a+", 0, "g"), "aaa");
    EXPECT_THROW(regexMatch("a", "a", "q"), TregexError);
}

TEST_F(Regex, BadExpressionRaisesOnlyOnMatch) {
    // The two entry points report a bad expression differently: a match throws, a replacement
    // returns false and leaves the caller's result as it was.
    EXPECT_THROW(regexMatch("a", "(unclosed"), TregexError);
    std::string result = "kept";
    EXPECT_FALSE(regexReplace("a", "(unclosed", "x", "", result));
    EXPECT_EQ(result, "kept");
}

TEST_F(Regex, InvalidUtf8AndCharacters) {
    // Each invalid byte counts as one position: FF is 1, FE is 2, a is 3, b is 4. The literal is
    // split because a, b and c are hex digits and would otherwise be read as part of the \xFE
    // escape.
    EXPECT_EQ(regexMatch("\xFF\xFE"
                         "abc",
                         "b"),
              4u);
    EXPECT_EQ(regexGet("\xC3\xA9t\xC3\xA9", "^.", 0), "\xC3\xA9"); // one character, two bytes
}

TEST_F(Regex, RunawayPatternFailsInsteadOfHanging) {
    const std::string text = std::string(40, 'a') + "!";
    // Forty letters can be shared out among the repeated group in 2^39 ways, and the final "!"
    // makes all of them fail. The search has to give up and answer 0 without throwing.
    EXPECT_EQ(regexMatch(text, "^(a+)+$"), 0u);
    EXPECT_EQ(regexMatch(text, "(a|aa)+b"), 0u);
}

TEST_F(Regex, RepeatedGroupOverALongText) {
    // The counterpart of the runaway test: whatever limit stops that one must still let a group
    // repeat 200000 times.
    const std::string text = std::string(200000, 'a') + "c";
    EXPECT_EQ(regexMatch(text, "^(a|b)*c"), 1u);
}

TEST_F(Regex, Replace) {
    std::string result;
    ASSERT_TRUE(regexReplace("John Smith, Ann Lee", "(\\w+) (\\w+)", "$2 $1", "", result));
    EXPECT_EQ(result, "Smith John, Lee Ann");
    ASSERT_TRUE(regexReplace("a1b22", "\\d", "<${0}>", "", result));
    EXPECT_EQ(result, "a<1>b<2><2>");
    ASSERT_TRUE(regexReplace("ab", "(a)", "$9|$|${x}|$$", "", result)); // missing group empty, rest literal
    EXPECT_EQ(result, "|$|${x}|$$b");
    // x* matches nothing at four places, before a, b and c and at the end, hence four dashes.
    ASSERT_TRUE(regexReplace("abc", "x*", "-", "", result)); // empty matches between characters
    EXPECT_EQ(result, "-a-b-c-");
    // The text has three bytes but two characters, so the empty matches fall at byte offsets 0, 1
    // and 3, not at 2 inside the é.
    ASSERT_TRUE(regexReplace("A\xC3\xA9", "", "|", "", result)); // never splits a character
    EXPECT_EQ(result, "|A|\xC3\xA9|");
    ASSERT_TRUE(regexReplace("AbA", "a", "x", "i", result));
    EXPECT_EQ(result, "xbx");
}

TEST_F(Regex, ReplaceEachIsCaseInsensitiveAndReentrant) {
    // The expression comes first and the text second here, the reverse of regexMatch. Case is
    // ignored without a modifier, and the group keeps the text's own spelling, "A".
    const std::string out = regexReplaceEach("%([a-z])", "%A-%b-%c", [](const TregexMatch& m) {
        // A nested search, even with the same expression, leaves the walk alone.
        EXPECT_EQ(regexMatch("x%y", "%([a-z])"), 2u);
        return "[" + std::string(m.group(1)) + "]";
    });
    EXPECT_EQ(out, "[A]-[b]-[c]");
    EXPECT_EQ(regexReplaceEach("z", "none", [](const TregexMatch&) { return "!"; }), "none");
}

TEST_F(Regex, PermanentAndRecentTables) {
    // "!" sends the expression to the permanent table and is then removed from the key. The three
    // calls leave two keys, one with no modifier and one with "m".
    regexMatch("a", "a", "!");
    regexMatch("a", "a", "!m");
    regexMatch("a", "a", "m!"); // the same key: "!" is not part of it
    EXPECT_EQ(regexPermanentCount(), 2u);
    EXPECT_EQ(regexRecentCount(), 0u);
    // Without "!" the same expression is entered in the recent table, although the permanent one
    // already holds that key.
    regexMatch("a", "a", "m");
    EXPECT_EQ(regexRecentCount(), 1u);
}

TEST_F(Regex, RecentTableDropsItsTenLeastRecent) {
    for (int i = 0; i < 100; ++i)
        regexMatch("x", "e" + std::to_string(i));
    // A hundred entries fit; nothing is dropped until one more arrives.
    EXPECT_EQ(regexRecentCount(), 100u);
    regexMatch("x", "e0"); // a hit makes e0 the most recent
    regexMatch("x", "e100");
    // The new entry pushes out ten: 100 - 10 + 1 = 91.
    EXPECT_EQ(regexRecentCount(), 91u);
    // e1..e10 were the least recent; e0 and e11 stayed.
    const std::shared_ptr<const Tregex> e0 = cachedRegex("e0", "");
    EXPECT_EQ(regexRecentCount(), 91u);
    // A hit leaves the count alone, which shows that e11 was still in the table.
    cachedRegex("e11", "");
    EXPECT_EQ(regexRecentCount(), 91u);
    // e5 was among the ten dropped, so asking for it compiles it anew and adds an entry.
    cachedRegex("e5", "");
    EXPECT_EQ(regexRecentCount(), 92u);
    for (int i = 0; i < 500; ++i)
        regexMatch("x", "f" + std::to_string(i));
    EXPECT_LE(regexRecentCount(), 100u);
    TregexMatch m;
    EXPECT_TRUE(e0->search("e0", 0, m)); // a dropped entry stays usable by whoever holds it
}

} // namespace
} // namespace kiv
