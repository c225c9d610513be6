// What a listing notes of the files that describe its disk entries: the comments it puts on
// them must be what a node fresh from the disk gives, without reading the folder's comment files
// again, and a folder without checksum lists needs no second read to look for them.

#include "fileListingFixture.h"
#include "handling/folderPage.h"
#include "scripting/parserLib.h"
#include "scripting/tpl.h"
#include "vfs/comments.h"
#include "vfs/urls.h"

#include <map>

namespace kiv {
namespace {

std::string asIs(std::string_view text) {
    return std::string(text);
}

class ListingCommentsTest : public ListingTest {
protected:
    void SetUp() override {
        ListingTest::SetUp();
        put("named.txt");
        put("masked.log");
        put("described.bin");
        put("own.txt");
        put("own.txt.comment", 0, "from its own file");
        put("emptyOwn.txt");
        put("emptyOwn.txt.comment", 0, "");
        put("plain");
        put("kiv.comments.txt", 0, "named.txt=a {.line.}\n*.log=a mask\nemptyOwn.txt=from the list\n");
        put("DESCRIPT.ION", 0, "described.bin from descript.ion\n");
        settings().supportDescriptIon = true;
        settings().loadSingleCommentFiles = true;
    }
    // Each listed entry by name.
    std::map<std::string, Tfile*> listed(TfileListing& listing) {
        listing.fromFolder(&share("")->file(), &cd);
        std::map<std::string, Tfile*> byName;
        for (Tfile* f : listing.entries)
            byName[f->name] = f;
        return byName;
    }
};

TEST_F(ListingCommentsTest, ListedEntriesGiveTheCommentsOfFreshNodes) {
    TfileListing listing;
    const auto byName = listed(listing);
    ASSERT_EQ(byName.size(), 6u);
    for (const auto& [name, node] : byName) {
        const auto fresh = tempNodeIn(rootNode()->file(), dir + "/" + name);
        EXPECT_EQ(getComment(*node, false, quoteIfNeeded), getComment(*fresh, false, quoteIfNeeded)) << name;
    }
    // Protected once, so a page shows the text itself.
    EXPECT_EQ(getComment(*byName.at("named.txt"), false, quoteIfNeeded), "{:a {.line.}:}");
    EXPECT_NE(getComment(*byName.at("own.txt"), false, asIs), "");
    EXPECT_NE(getComment(*byName.at("described.bin"), false, asIs), "");
}

// A listing that stops at its limit has not seen the whole folder, so its comments come from
// the comment files as they are on disk, and none is final.
TEST_F(ListingCommentsTest, ALimitedListingKeepsTheCommentsOfWhatItShows) {
    for (int limit = 1; limit <= 6; ++limit) {
        TfileListing listing;
        listing.fromFolder(&share("")->file(), &cd, false, limit, 0, true);
        ASSERT_EQ(listing.entries.size(), std::size_t(limit));
        for (Tfile* node : listing.entries) {
            const auto fresh = tempNodeIn(rootNode()->file(), dir + "/" + node->name);
            EXPECT_EQ(getComment(*node, false, quoteIfNeeded), getComment(*fresh, false, quoteIfNeeded))
                << node->name;
        }
    }
}

TEST_F(ListingCommentsTest, OnlyEntriesWithoutACommentFileAreFinal) {
    TfileListing listing;
    const auto byName = listed(listing);
    for (const auto& [name, node] : byName)
        EXPECT_EQ(node->commentFinal, name != "own.txt" && name != "emptyOwn.txt") << name;
    // Final means the disk is not read again: a comment written behind the listing's back stays
    // unseen for this page.
    put("kiv.comments.txt", 0, "plain=written later\n");
    EXPECT_EQ(getComment(*byName.at("plain"), false, asIs), "");
}

TEST_F(ListingCommentsTest, WithoutCommentFilesEveryEntryIsFinal) {
    settings().loadSingleCommentFiles = false;
    TfileListing listing;
    for (const auto& [name, node] : listed(listing))
        EXPECT_TRUE(node->commentFinal) << name;
}

TEST_F(ListingCommentsTest, SettingACommentMakesTheDiskCountAgain) {
    TfileListing listing;
    Tfile& plain = *listed(listing).at("plain");
    setComment(plain, "set now");
    EXPECT_FALSE(plain.commentFinal);
    EXPECT_EQ(getComment(plain, false, asIs), "set now");
}

TEST_F(ListingCommentsTest, ADescriptIonInAnyCaseIsFound) {
    EXPECT_EQ(descriptIonOf(dir + "/"), dir + "/DESCRIPT.ION");
    std::filesystem::remove(dir + "/DESCRIPT.ION");
    EXPECT_EQ(descriptIonOf(dir + "/"), dir + "/descript.ion");
    EXPECT_EQ(descriptIonOf(dir + "/missing/"), dir + "/missing/descript.ion");
}

TEST_F(ListingTest, ChecksumListsAreLookedForOnlyWhereTheListingMetOne) {
    put("a.bin", 4);
    put("sub/ALL.MD5", 0, "0123456789abcdef0123456789abcdef *a.bin\n");
    settings().enableFingerprints = true;
    Tfile& top = share("")->file();
    TfileListing listing;
    listing.fromFolder(&top, &cd, true);
    EXPECT_TRUE(listing.withoutChecksumLists()) << "a list in a subfolder is not one of this folder";

    put("ALL.MD5", 0, "0123456789abcdef0123456789abcdef *a.bin\n");
    listing.fromFolder(&top, &cd);
    EXPECT_FALSE(listing.withoutChecksumLists());
    Ttpl tpl("[]\n%list%\n[file]\n%item-url%;\n");
    EXPECT_EQ(getFolderPage(&top, &cd, tpl), "a.bin#!md5!0123456789abcdef0123456789abcdef;");
}

} // namespace
} // namespace kiv
