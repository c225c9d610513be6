/*
 * Checks the small text helpers: cutting by position or marker, searching, replacing, quoting,
 * filtering by character set and finding line ends. Positions are 1-based, and the searches answer
 * 0 for not found. The cases are mostly about the edges: empty arguments, positions out of range
 * and markers that don't occur.
 */
#include "util/textOps.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(TextOps, SubstrCountsFromBothEnds) {
    struct {
        // Both ends are inclusive. A negative start counts from the end, so -3 in six letters is
        // position 4; a negative end leaves that many letters off, so 2,-1 is 2 to 5. An end of 0
        // means the end of the text, a start below 1 becomes 1, and a start beyond the end gives
        // an empty text.
        long start, end;
        const char* want;
    } cases[] = {
        {1, 3, "abc"}, {0, 2, "ab"},   {-3, 0, "def"}, {2, -1, "bcde"}, {4, 100, "def"},
        {5, 2, ""},    {-100, 1, "a"}, {7, 9, ""},     {-1, 0, "f"},    {3, 3, "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substr("abcdef", c.start, c.end), c.want) << c.start << "," << c.end;
    EXPECT_EQ(substr("", 1, 0), "");
}

TEST(TextOps, TextAroundAMarker) {
    EXPECT_EQ(textUpTo("=", "key=value=x"), "key");
    EXPECT_EQ(textUpTo("=", "key=value", true), "key=");
    // Without the marker, textUpTo gives the whole text while textAfter gives nothing.
    EXPECT_EQ(textUpTo("=", "novalue"), "novalue");
    EXPECT_EQ(textAfter("=", "key=value=x"), "value=x");
    EXPECT_EQ(textAfter("=", "novalue"), "");
    EXPECT_EQ(textAfter("", "text"), "");
}

TEST(TextOps, PositionsIgnoringCaseAndQuotes) {
    EXPECT_EQ(posIgnoringCase("WORLD", "hello world, World"), 7u);
    // The search starts at 8, past the first w at 7, and the answer still counts from the start of
    // the text.
    EXPECT_EQ(posIgnoringCase("world", "hello world, World", 8), 14u);
    EXPECT_EQ(posIgnoringCase("x", "abc"), 0u);
    EXPECT_EQ(posIgnoringCase("", "abc"), 0u);
    EXPECT_EQ(posIgnoringCase("abcd", "abc"), 0u);

    // The bar at 3 lies between the quotes, so the one at 6 is the first that counts.
    EXPECT_EQ(posOutsideQuotes("|", "a\"|\"b|c"), 6u);
    EXPECT_EQ(posOutsideQuotes("|", "\"a|b\""), 0u);
    // With different opening and closing marks, the colons at 4, 6, 8 and 10 are inside the braces
    // and 14 is the first outside.
    EXPECT_EQ(posOutsideQuotes(":", "{.a:{:x:y:}.}:z", '{', '}'), 14u);
    EXPECT_EQ(posOutsideQuotes(";", "a;b;c", '"', '"', 3), 4u);
}

TEST(TextOps, ReplacePairsInOrderIgnoringCase) {
    EXPECT_EQ(replacePairs("Hello HELLO hello", {{"hello", "bye"}}), "bye bye bye");
    // Later pairs see the result of earlier ones.
    EXPECT_EQ(replacePairs("a-b", {{"a", "b"}, {"b", "c"}}), "c-c");
    // Replaced text isn't scanned again within the same pair: the first two letters become "a",
    // the third stays, giving "aa" and not "a".
    EXPECT_EQ(replacePairs("aaa", {{"aa", "a"}}), "aa");
    // A pair with an empty search text is skipped; it could otherwise match everywhere.
    EXPECT_EQ(replacePairs("abc", {{"", "x"}, {"z", "y"}}), "abc");
}

TEST(TextOps, TrailingTextsQuotesAndCounts) {
    EXPECT_EQ(excludeTrailing("folder/", "/"), "folder");
    EXPECT_EQ(excludeTrailing("folder", "/"), "folder");
    EXPECT_EQ(stripQuotes("\"quoted\""), "quoted");
    EXPECT_EQ(stripQuotes("'single'"), "single");
    EXPECT_EQ(stripQuotes("\"mixed'"), "\"mixed'");
    // A lone quote can't be both the opening and the closing one, so it stays.
    EXPECT_EQ(stripQuotes("\""), "\"");
    EXPECT_EQ(stripQuotes("\"\""), "");
    EXPECT_EQ(quoteIfAny("my file", " "), "\"my file\"");
    EXPECT_EQ(quoteIfAny("file", " "), "file");
    // The second argument is a set of characters, and one of them in the text is enough to bring
    // the quotes on.
    EXPECT_EQ(quoteIfAny("a,b", ",;", "[", "]"), "[a,b]");
    // Matches don't overlap: five letters hold two pairs.
    EXPECT_EQ(countOccurrences("aa", "aaaaa"), 2u);
    EXPECT_EQ(countOccurrences("x", "abc"), 0u);
    EXPECT_EQ(countOccurrences("", "abc"), 0u);
}

TEST(TextOps, CharacterSets) {
    EXPECT_EQ(trimSet("--a-b--", "-"), "a-b");
    EXPECT_EQ(trimSet("----", "-"), "");
    EXPECT_EQ(collapseSet("a  \t b", " \t", " "), "a b");
    // Runs at the ends shrink to one replacement as well; they aren't trimmed away.
    EXPECT_EQ(collapseSet("  a  ", " ", "_"), "_a_");
    EXPECT_EQ(keepSet("a1b2c3", "0123456789"), "123");
    EXPECT_EQ(dropSet("a1b2c3", "0123456789"), "abc");
    EXPECT_TRUE(digitsOnly("0123"));
    // An empty text passes, so a caller that needs a number has to check for emptiness itself.
    EXPECT_TRUE(digitsOnly(""));
    EXPECT_FALSE(digitsOnly("12a"));
    EXPECT_FALSE(digitsOnly("-1"));
}

TEST(TextOps, ConcatenationAndFirstNotEmpty) {
    EXPECT_EQ(optionalConcat("(", "x", ")"), "(x)");
    // The outer texts appear only when the middle one isn't empty.
    EXPECT_EQ(optionalConcat("(", "", ")"), "");
    EXPECT_EQ(firstNotEmpty({"", "", "b", "c"}), "b");
    EXPECT_EQ(firstNotEmpty({"", ""}), "");
    EXPECT_EQ(firstNotEmpty(std::vector<std::string>{"", "z"}), "z");
}

TEST(TextOps, LineEndStopsBeforeOrAfterTheBreak) {
    const std::string s = "ab\r\ncd\nef";
    // In this text the CR and LF are at 3 and 4, the lone LF at 7 and the last letter at 9. From 1
    // the line ends at 2, or at 4 with its break. The last line has no break, so both forms give
    // 9, and a start beyond the text gives 0.
    struct {
        std::size_t from;
        bool includeBreak;
        std::size_t want;
    } cases[] = {
        {1, false, 2}, {1, true, 4}, {5, false, 6}, {5, true, 7}, {8, false, 9}, {8, true, 9}, {10, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineEnd(s, c.from, c.includeBreak), c.want) << c.from;
    EXPECT_EQ(lineEnd("a\rb", 1, true), 2u); // a lone CR is a break of its own
}

} // namespace
} // namespace kiv
