/*
 * Checks the wildcard matcher, the file masks built on ";" lists of patterns, and the rules for
 * acceptable paths, file names and account names. The matcher returns the length it matched, with
 * 0 for no match, while masks and name checks answer yes or no. A mask can be evaluated directly
 * from its text or split once into a compiled object, and the tests hold both ways to the same
 * answers.
 */
#include "util/masks.h"

#include <gtest/gtest.h>
#include <string>

namespace kiv {
namespace {

struct TwildcardCase {
    const char* mask;
    const char* text;
    // When set, the mask must cover the text to its end; otherwise a match at the start is enough.
    bool wholeText;
    const char* excluded;
    // Number of bytes matched, so "ab" on "abc" gives 2, and 0 when the whole text is asked for.
    std::size_t expected;
};

TEST(WildcardMatch, Table) {
    // 200 times "a" without any "b": the mask with eight stars has to fail, which naive
    // backtracking would take far too long to find out.
    const std::string longRun(200, 'a');
    // A "*" inside a mask takes the shortest run that works, but one at the end takes all it can:
    // "err*" on "err one\r\nmore" gives 7, stopping before the excluded line break. If the whole
    // text is wanted, the same break makes the match fail.
    const TwildcardCase cases[] = {
        {"ab", "abc", false, "", 2},
        {"ab", "abc", true, "", 0},
        {"a*b", "axbyb", false, "", 3}, // shortest run under "*"
        {"a*b", "axbyb", true, "", 5},
        {"*", "", true, "", 0},    // an empty text never matches
        {"", "abc", false, "", 0}, // nor does an empty mask
        {"*", "abc", true, "", 3},
        {"a?c", "ABC", true, "", 3},
        {"a?c", "ac", true, "", 0},
        {"*.TXT", "read.me.txt", true, "", 11},
        {"\xC3\xA9*", "\xC3\x89t\xC3\xA9", true, "", 0}, // only ASCII letters fold
        {"a**b", "ab", true, "", 2},
        {"a*", "a", true, "", 1},
        {"a*b", "a", true, "", 0},
        {"*a*a*a*a*a*a*a*b", longRun.c_str(), true, "", 0},
        // exclusions: a wildcard never takes a line break
        {"err*", "err one\r\nmore", false, "\r\n", 7},
        {"err*", "err one\r\nmore", true, "\r\n", 0},
        {"e*e", "err\none", false, "\r\n", 0},
        {"e?r", "e\nr", true, "\n", 0},
        {"err", "err\nx", false, "\n", 3},
    };
    for (const TwildcardCase& c : cases)
        EXPECT_EQ(wildcardMatch(c.mask, c.text, c.wholeText, c.excluded), c.expected)
            << "mask '" << c.mask << "' text '" << c.text << "' whole " << c.wholeText;
}

TEST(WildcardMatch, ManyStarsStayFast) {
    // Trying every combination of runs would take longer than a test run; the matcher is linear
    // in the text for each "*".
    const std::string text = std::string(5000, '.') + "x";
    // Only the last character decides: the text ends in "x", so the failure shows up after the
    // stars have had 5000 dots to share out.
    EXPECT_EQ(wildcardMatch("*.*.*.*.*.*.*.*.*.*y", text, true), 0u);
    EXPECT_EQ(wildcardMatch("*.*.*.*.*.*.*.*.*.*x", text, true), text.size());
}

TEST(FileMaskMatch, Table) {
    struct {
        // A leading backslash inverts the answer. An empty mask fits any name, so the backslash
        // alone fits none. Within a list an empty pattern fits nothing: ";;" rejects "a", and ";a"
        // accepts it through its second pattern.
        const char* mask;
        const char* name;
        bool expected;
    } cases[] = {
        {"*.txt; *.doc", "a.doc", false}, // the blank is part of the second pattern
        {"*.txt; *.doc", " a.doc", true},
        {"*.txt;*.doc", "A.DOC", true},
        {"*.jpg;*.gif", "a.GIF", true},
        {"", "anything", true},
        {"\\", "anything", false},
        {"*", "", false},
        {"\\*.exe", "a.exe", false},
        {"\\*.exe", "a.txt", true},
        {"\\\\*.exe", "a.exe", true}, // two inversions cancel
        {";;", "a", false},
        {";a", "a", true},
        {"a;", "a", true},
        {"a;", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileMaskMatch(c.mask, c.name), c.expected)
            << "mask '" << c.mask << "' name '" << c.name << "'";
        // The same table runs through the compiled form, so the two implementations cannot drift
        // apart on these cases.
        EXPECT_EQ(TcompiledFileMask(c.mask).matches(c.name), c.expected)
            << "compiled mask '" << c.mask << "' name '" << c.name << "'";
    }
}

// Split once, a mask answers as the text does, for each kind of pattern it sorts out.
TEST(FileMaskMatch, CompiledMaskAnswersAsTheText) {
    const char* masks[] = {"*.htm;*.html", "*", "a.TXT", "*a*", "?.jpg", "*.?", "**.jpg", "x*y",
                           "\\*.exe", "\\", ";;*.z;", "*.jpg;\\", "README"};
    const char* names[] = {"", "a", "A.txt", "a.txt", "page.HTML", "x.htm", "1.jpg", "12.jpg",
                           ".jpg", "xay", "b.z", "readme", "z", "a.exe", "x.y"};
    for (const char* mask : masks) {
        const TcompiledFileMask compiled(mask);
        EXPECT_EQ(compiled.text(), mask);
        // Each of the 13 masks meets each of the 15 names. No expected values are written down;
        // the uncompiled function is the reference.
        for (const char* name : names)
            EXPECT_EQ(compiled.matches(name), fileMaskMatch(mask, name)) << "mask '" << mask << "' name '" << name << "'";
    }
}

TEST(PathChecks, DangerousPaths) {
    // A path is dangerous when one whole part consists of two or more dots, with "/" and "\\" both
    // separating parts. Dots within a longer name, as in "a../b", are harmless, and so is a single
    // ".".
    for (const char* p : {"a\\..\\b", "../x", "...", "..", "a/..", "x/.../y", "a\\.."})
        EXPECT_TRUE(isDangerousPath(p)) << p;
    for (const char* p : {"a..b", ".", "./a", "a/./b", "", ".hidden", "..a", "a../b"})
        EXPECT_FALSE(isDangerousPath(p)) << p;
}

TEST(PathChecks, FileNames) {
    for (const char* n : {"a.txt", "\xC3\xA9t\xC3\xA9", "a b", ".x"})
        EXPECT_TRUE(validFileName(n)) << n;
    for (const char* n : {"", "..", "a/b", "a\\b", "a:b", "a*", "a?", "a\"", "a<", "a>", "a|", "a\tb"})
        EXPECT_FALSE(validFileName(n)) << n;
}

TEST(PathChecks, FilePaths) {
    EXPECT_TRUE(validFilePath("/home/me/a.txt"));
    // A colon is accepted only right after a leading drive letter: a second one, or a digit as
    // drive, is refused.
    EXPECT_TRUE(validFilePath("c:\\dir\\a"));
    EXPECT_FALSE(validFilePath(""));
    EXPECT_FALSE(validFilePath("/a:b"));
    EXPECT_FALSE(validFilePath("c:\\a:b"));
    EXPECT_FALSE(validFilePath("1:\\a"));
    EXPECT_FALSE(validFilePath("/a\x01"));
    EXPECT_FALSE(validFilePath("/a|b"));
    // The limit is 255 bytes for the path without its drive, so "c:" plus 255 characters still
    // passes.
    EXPECT_TRUE(validFilePath(std::string(255, 'a')));
    EXPECT_FALSE(validFilePath(std::string(256, 'a')));
    EXPECT_TRUE(validFilePath("c:" + std::string(255, 'a')));
    EXPECT_FALSE(validFilePath("c:" + std::string(256, 'a')));
}

TEST(PathChecks, AccountNames) {
    EXPECT_FALSE(validAccountName("a;b", false));
    EXPECT_TRUE(validAccountName(std::string(40, 'x'), false));
    EXPECT_FALSE(validAccountName(std::string(41, 'x'), false));
    EXPECT_TRUE(validAccountName("", true));
    EXPECT_FALSE(validAccountName("", false));
    // The pairs "{.", "{:", ".}" and ":}" are refused, but a dot or a brace on its own is fine, as
    // the last check shows.
    for (const char* n : {"a{.b", "a{:b", "a.}b", "a:}b", "a@b", "a&b", "a/b"})
        EXPECT_FALSE(validAccountName(n, false)) << n;
    EXPECT_TRUE(validAccountName("john.doe {x}", false));
}

} // namespace
} // namespace kiv
