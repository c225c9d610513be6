/*
 * Checks how the ban list is read from its option text, written back and searched. Reading depends
 * on the build that wrote the text, since older builds separated entries differently. The last
 * test goes through the option hooks and works on process-wide state, which it puts back itself.
 */
#include "handling/banList.h"

#include "options/optionsHooks.h"
#include "options/settings.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TbanList parsed(std::string_view text, std::string_view build = "259") {
    std::vector<std::string> warnings;
    TbanList list = parseBanList(text, build, warnings);
    EXPECT_TRUE(warnings.empty()) << text;
    return list;
}

// Entries end at "|" and the first "#" splits mask from comment, so later ones belong to the
// comment. Entries with neither mask nor comment are dropped, but one with only a comment is kept.
// "$pipe" in any case stands for "|": "a$pipeb" reads as "a|b".
TEST(BanListText, EntriesMasksAndComments) {
    struct {
        const char* text;
        TbanList expected;
    } cases[] = {
        {"", {}},
        {"192.168.*#noisy", {{"192.168.*", "noisy"}}},
        {"10.0.0.1", {{"10.0.0.1", ""}}},
        {"||10.0.0.1#||", {{"10.0.0.1", ""}}},
        {"1.2.3.4#a$pipeb|5.6.7.8#c", {{"1.2.3.4", "a|b"}, {"5.6.7.8", "c"}}},
        {"1.2.3.4#x$PIPE#y", {{"1.2.3.4", "x|#y"}}},
        {"1.2.3.4;lan#two pieces", {{"1.2.3.4;lan", "two pieces"}}},
        {"#comment only", {{"", "comment only"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(BanListText, WrittenTextReadsBackTheSameList) {
    // A literal "$pipe" is written unchanged, so it reads back as "|".
    TbanList list{{"1.2.3.4", "a|b#c"}, {"10.*;\\lan", ""}, {"5.6.7.8", "$pipe"}};
    EXPECT_EQ(banListText(list), "1.2.3.4#a$pipeb#c|10.*;\\lan#|5.6.7.8#$pipe");
    EXPECT_EQ(parsed(banListText(list)),
              (TbanList{{"1.2.3.4", "a|b#c"}, {"10.*;\\lan", ""}, {"5.6.7.8", "|"}}));
}

TEST(BanListText, OldBuildsSeparatedEntriesBySemicolons) {
    std::vector<std::string> warnings;
    EXPECT_EQ(parseBanList("1.1.1.1#a;2.2.2.2", "017", warnings),
              (TbanList{{"1.1.1.1", "a"}, {"2.2.2.2", ""}}));
    EXPECT_EQ(warnings, std::vector<std::string>{oldBanSeparatorWarning});
    // Emptied so that the last check speaks only for the two parses below: an old text without
    // semicolons, and build 018, where a semicolon is part of the mask.
    warnings.clear();
    EXPECT_EQ(parseBanList("1.1.1.1", "017", warnings).size(), 1u);
    EXPECT_EQ(parseBanList("1.1.1.1;lan", "018", warnings).size(), 1u);
    EXPECT_TRUE(warnings.empty());
}

TEST(BanList, FirstMatchingEntryCounts) {
    TbanList list{{"10.*", "ten"}, {"192.168.*", "noisy"}, {"192.168.1.5", "exact"}};
    ASSERT_NE(findBan(list, "192.168.1.5"), nullptr);
    EXPECT_EQ(findBan(list, "192.168.1.5")->comment, "noisy");
    EXPECT_EQ(findBan(list, "172.16.0.1"), nullptr);
    EXPECT_TRUE(hasBanMask(list, "192.168.1.5"));
    EXPECT_FALSE(hasBanMask(list, "192.168.1.*"));
}

TEST(BanList, OptionsReadAndWriteThroughTheHooks) {
    ToptionsHooks savedHooks = optionsHooks();
    std::string savedText = settings().banList;
    TbanList savedList = banList();
    // Must be set before the hooks are installed, because installing moves this text into the list
    // and empties the setting.
    settings().banList = "9.9.9.9#kept before";
    installBanListHooks();
    EXPECT_EQ(banList(), (TbanList{{"9.9.9.9", "kept before"}}));
    EXPECT_EQ(settings().banList, "");
    // The two entries read replace the one kept before, so the size below is 2 and not 3.
    auto warnings = optionsHooks().readBanList("1.1.1.1;2.2.2.2", "010");
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(banList().size(), 2u);
    EXPECT_EQ(optionsHooks().writeBanList(), "1.1.1.1#|2.2.2.2#");
    optionsHooks() = savedHooks;
    settings().banList = savedText;
    banList() = savedList;
}

} // namespace
} // namespace kiv
