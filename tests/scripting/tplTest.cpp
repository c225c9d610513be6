#include "scripting/tpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/files.h"

namespace kiv {
namespace {

TEST(Ttpl, ParsesSectionsTable) {
    struct Tcase {
        const char* text;
        const char* section;
        const char* expected;
    } cases[] = {
        {"main\n[a]\nx", "", "main"},
        {"main\n\n[a]\nx", "", "main\n"},      // a blank line before a header leaves one break
        {"main\r\n\r\n[a]\r\nx", "", "main\r\n"},
        {"[a]\nx\n", "a", "x"},                // one final break dropped at the end of the text
        {"[a]\nx\n\n", "a", "x\n"},
        {"[a]y\nx", "", "[a]y\nx"},            // not a header: text follows the "]"
        {"[a]  \t\r\nx", "a", "x"},            // blanks after the "]" are allowed
        {"[a\n]\nx", "", "[a\n]\nx"},          // the "]" must be on the same line
        {"[a]\nx\n[b]", "a", "x"},             // a last header without a line feed is ignored
        {"[a]\nx\n[b]", "b", ""},
        {"[]\nm\n[a]\nx", "", "m"},
        {"[ a ]\nx", "a", "x"},                // names are trimmed
        {"[a]\n1\n[b]\n2\n[a]\n3", "a", "3"},  // a later header replaces in place
        {"[a]\nx\n[+a]\ny", "a", "xy"},
        {"[+new]\ny", "new", "y"}, // found after the append looked for it in vain
    };
    for (const auto& c : cases) {
        Ttpl tpl(c.text);
        EXPECT_EQ(tpl.sectionText(c.section), c.expected) << c.text;
    }
}

TEST(Ttpl, SharedHeadersFlagsAndOrder) {
    Ttpl tpl("[a=b|no log]\nx\n[c|private]\ny\n[b]\nz");
    ASSERT_NE(tpl.findSection("a"), nullptr);
    EXPECT_EQ(tpl.findSection("a")->text, "x");
    EXPECT_TRUE(tpl.findSection("a")->noLog);
    EXPECT_EQ(tpl.sectionText("b"), "z");
    EXPECT_FALSE(tpl.findSection("b")->noLog); // the later header set its own flags
    EXPECT_TRUE(tpl.findSection("C")->isPrivate);
    EXPECT_EQ(tpl.sectionNames(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Ttpl, WhitespaceBeforeFirstHeaderMakesNoMainSection) {
    Ttpl main("the page\n[x]\n1");
    Ttpl diff(" \n\t\n[y]\n2", &main);
    EXPECT_FALSE(Ttpl(" \n[x]\n1").hasSection(""));
    EXPECT_EQ(diff.sectionText(""), "the page");
}

TEST(Ttpl, ParentChain) {
    Ttpl main("[file]\nA\n[deny]\nno\n[empty]\nE\n[file.jpg]\nJ\n[special:strings]\nmenu=Menu\nk=K");
    Ttpl diff("[+file]\nB\n[empty]\n  \n[special:strings]\nk=\nother=O", &main);
    EXPECT_EQ(diff.sectionText("file"), "AB");
    EXPECT_EQ(diff.sectionText("empty"), "  ");
    EXPECT_EQ(diff.findSection("empty")->text, "E"); // a blank override falls through
    EXPECT_EQ(diff.sectionText("deny"), "no");
    EXPECT_TRUE(diff.hasSection("DENY"));
    EXPECT_FALSE(diff.hasSection("nothing"));
    EXPECT_EQ(diff.textForExtension(".JPG"), "J");
    EXPECT_EQ(diff.textForExtension(".png"), "");
    EXPECT_EQ(diff.stringFor("k"), "K");     // empty here: the parent's
    EXPECT_EQ(diff.stringFor("other"), "O");
    EXPECT_EQ(diff.stringFor("MENU"), "Menu");
}

TEST(Ttpl, NewTextResetsLookups) {
    Ttpl tpl("[file.gif]\nG\n[a]\n1\n[special:strings]\nk=old");
    EXPECT_EQ(tpl.textForExtension(".gif"), "G");
    EXPECT_EQ(tpl.sectionText("a"), "1");
    EXPECT_EQ(tpl.stringFor("k"), "old");
    tpl.setText("\xEF\xBB\xBF[a]\n2\n[special:strings]\nk=new");
    EXPECT_EQ(tpl.textForExtension(".gif"), "");
    EXPECT_EQ(tpl.sectionText("a"), "2");
    EXPECT_EQ(tpl.stringFor("k"), "new");
    EXPECT_EQ(tpl.source(), "[a]\n2\n[special:strings]\nk=new");
}

TEST(Ttpl, Utf8FromMainSection) {
    Ttpl main("<meta charset=utf-8>\n[a]\nx");
    EXPECT_TRUE(main.isUtf8());
    Ttpl diff("[a]\ny");
    EXPECT_FALSE(diff.isUtf8());
    diff.setParent(&main);
    EXPECT_TRUE(diff.isUtf8());
    EXPECT_FALSE(Ttpl("plain\n[a]\n=UTF-8").isUtf8());
}

TEST(TcachedTpls, ReloadsOnlyWhenTimeSizeAndChecksumChange) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kiv-tpl-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string file = (dir / "t.tpl").string();
    auto write = [&](const char* text, int secondsAgo) {
        std::ofstream(file, std::ios::binary) << text;
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    };
    TcachedTpls cache;
    EXPECT_EQ(cache.templateForFile(file), nullptr); // missing
    write("", 100);
    EXPECT_EQ(cache.templateForFile(file), nullptr); // empty: nothing to load yet
    write("[a]\nfirst", 90);
    Ttpl* tpl = cache.templateForFile("  " + file + " ");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->sectionText("a"), "first");
    write("[a]\nFIRST", 80); // same size, newer: not reloaded
    EXPECT_EQ(cache.templateForFile(file)->sectionText("a"), "first");
    write("[a]\nsecond", 70);
    EXPECT_EQ(cache.templateForFile(file), tpl);
    EXPECT_EQ(tpl->sectionText("a"), "second");
    fs::remove_all(dir);
}

} // namespace
} // namespace kiv
