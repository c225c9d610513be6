// The folder texts of page items, which entries from the same disk folder share.

#include "fileListingFixture.h"
#include "handling/folderPage.h"
#include "scripting/tpl.h"

#include <set>

namespace kiv {
namespace {

// A name can occur in two folders, so "one.txt" stands in both "a" and "c": only the folder texts
// tell the two items apart.
TEST_F(ListingTest, EachItemShowsItsOwnFolder) {
    put("top.txt");
    put("a/one.txt");
    put("a/two.txt");
    put("a/b/deep.txt");
    put("c/one.txt");
    TtreeNode* shared = share("");
    shared->file().setName("s");
    Ttpl tpl("[]\n%list%\n[file]\n%item-name%@%item-folder%|%item-relative-folder%;\n");
    setQuery(cd, "recursive");
    settings().recursiveListing = true;
    const std::string page = getFolderPage(&shared->file(), &cd, tpl);
    // Each item's text ends at a ";", which is cut off. A set makes the order of the listing
    // irrelevant.
    std::set<std::string> items;
    for (std::size_t at = 0, end; (end = page.find(';', at)) != std::string::npos; at = end + 1)
        items.insert(page.substr(at, end - at));
    // An item directly in the shared folder has an empty relative folder, hence nothing after the
    // bar in "top.txt@/s/|".
    EXPECT_EQ(items, (std::set<std::string>{"top.txt@/s/|", "one.txt@/s/a/|a/", "two.txt@/s/a/|a/",
                                            "deep.txt@/s/a/b/|a/b/", "one.txt@/s/c/|c/"}))
        << page;
}

} // namespace
} // namespace kiv
