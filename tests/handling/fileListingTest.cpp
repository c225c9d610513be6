#include "handling/fileListing.h"

#include "fileListingFixture.h"
#include "platform/eventLoop.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <gtest/gtest.h>
#include <map>

namespace kiv {
namespace {

using Tnames = std::vector<std::string>;

// ---------------------------------------------------------------- sort (pure)

std::unique_ptr<Tfile> fileNamed(const std::string& name, std::int64_t size = 0, double time = 0,
                                 const std::string& comment = {}, int downloads = 0) {
    auto f = createVirtualFolder(name);
    f->flags = 0; // a plain file node
    f->size = size;
    f->modifiedTime = time;
    f->comment = comment;
    f->downloads = downloads;
    return f;
}

TEST(SortOrder, ComparisonsForEveryKey) {
    const auto a = fileNamed("b.TXT", 10, 2, "zeta", 1);
    const auto b = fileNamed("a.doc", 20, 1, "Alpha", 5);
    const auto folder = createVirtualFolder("z-folder");
    const auto link = createLink("zz-link");
    struct Tcase {
        char key;
        bool reverse;
        const Tfile* first;
        const Tfile* second;
        int sign; // of compareEntries(first, second)
        const char* what;
    };
    const Tcase cases[] = {
        {'n', false, a.get(), b.get(), 1, "names ignoring case"},
        {'n', true, a.get(), b.get(), -1, "reverse flips the key"},
        {'e', false, b.get(), a.get(), -1, "doc before TXT"},
        {'s', false, a.get(), b.get(), -1, "smaller first"},
        {'s', true, a.get(), b.get(), 1, "bigger first when reversed"},
        {'t', false, a.get(), b.get(), -1, "newer first"},
        {'d', false, b.get(), a.get(), -1, "more downloads first"},
        {'c', false, b.get(), a.get(), -1, "comments ignoring case"},
        {'s', true, folder.get(), a.get(), -1, "folders first whatever the direction"},
        {'n', true, link.get(), folder.get(), -1, "links before folders"},
        {'e', false, folder.get(), folder.get(), 0, "equal"},
    };
    for (const Tcase& c : cases) {
        TsortOrder order;
        order.key = c.key;
        order.reverse = c.reverse;
        const int r = compareEntries(*c.first, *c.second, order);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
    }
    TsortOrder plain;
    plain.foldersFirst = plain.linksFirst = false;
    EXPECT_GT(compareEntries(*folder, *a, plain), 0) << "without folders-first, names decide";
    const auto sameExt = fileNamed("A.txt");
    plain.key = 'e';
    EXPECT_LT(compareEntries(*sameExt, *a, plain), 0) << "equal extensions fall back to names";
}

// Names are told apart by their first bytes, folded, and by the rest only when those are the same.
TEST(SortOrder, NamesAroundTheFirstSixteenBytes) {
    const struct {
        const char* first;
        const char* second;
        int sign;
    } cases[] = {
        {"abc", "abcd", -1},
        {"ABC", "abc", 0},
        {"document-00002.txt", "document-00010.txt", -1},
        {"document-00001.TXT", "DOCUMENT-00001.txt", 0},
        {"0123456789abcdef", "0123456789ABCDEF", 0},
        {"0123456789abcdef", "0123456789abcdef0", -1},
        {"0123456789abcdefZ", "0123456789ABCDEFa", 1},
        {"_x", "ax", 1}, // letters fold to capitals, which come before "_"
        {"", "a", -1},
    };
    TsortOrder order;
    for (const auto& c : cases) {
        const auto a = fileNamed(c.first), b = fileNamed(c.second);
        const int r = compareEntries(*a, *b, order);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.first << " / " << c.second;
        const int back = compareEntries(*b, *a, order);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.second << " / " << c.first;
    }
}

TEST_F(ListingTest, SortOrderFromOptionsAndRequest) {
    settings().defaultSorting = "s";
    settings().foldersBefore = true;
    struct Tcase {
        const char* query;
        const char* defaultKey;
        char key;
        bool reverse;
        bool foldersFirst;
    };
    const Tcase cases[] = {
        {"", "", 's', false, true},
        {"", "t", 't', false, true},
        {"sort=!s", "t", 's', true, true},
        {"sort=!s&rev=1", "", 's', false, true},
        {"rev=1&foldersbefore=0", "", 's', true, false},
        {"", "?", '?', false, true},
    };
    for (const Tcase& c : cases) {
        setQuery(cd, c.query);
        const TsortOrder o = sortOrderFor(&cd, c.defaultKey);
        EXPECT_EQ(o.key, c.key) << c.query;
        EXPECT_EQ(o.reverse, c.reverse) << c.query;
        EXPECT_EQ(o.foldersFirst, c.foldersFirst) << c.query;
    }
    settings().defaultSorting.clear();
    EXPECT_EQ(sortOrderFor(nullptr, "").key, 'n');
}

// ---------------------------------------------------------------- collection

TEST_F(ListingTest, PagingSkipsAndLimits) {
    for (int i = 1; i <= 30; ++i)
        put("f" + std::to_string(100 + i));
    Tfile& real = share("")->file();
    const Tnames all = list(real);
    ASSERT_EQ(all.size(), 30u);
    const auto slice = [&](std::size_t from, std::size_t n) {
        return Tnames(all.begin() + from, all.begin() + from + n);
    };
    EXPECT_EQ(list(real, "page=3&limit=10"), slice(20, 10));
    EXPECT_EQ(list(real, "page=3&limit=10&offset=5"), slice(5, 10)) << "an offset wins over the page";
    EXPECT_EQ(list(real, "page=0&limit=10"), slice(0, 10));
    EXPECT_EQ(list(real, "limit=ten"), all);
    TfileListing listing;
    setQuery(cd, "limit=4&offset=28");
    EXPECT_EQ(listing.fromFolder(&real, &cd), 0);
    EXPECT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.fromFolder(&real, &cd, false, -1, 40), 10) << "what is left to skip comes back";
    EXPECT_EQ(list(real, "page=2000000000&limit=2000000000"), Tnames{}) << "a page past any end";
    EXPECT_EQ(list(real, "page=-2000000000&limit=3"), slice(0, 3));
}

TEST_F(ListingTest, SearchBecomesAMask) {
    put("my big doc.txt");
    put("mydoc");
    put("doc my");
    mkdir("my docs");
    put("sub/my doc inside");
    Tfile& real = share("")->file();
    EXPECT_EQ(sorted(list(real, "search=my+doc")), (Tnames{"my big doc.txt", "my docs", "mydoc"}));
    EXPECT_EQ(sorted(list(real, "search=my+doc&filter=doc*")), (Tnames{"doc my"})) << "a filter wins";
    settings().recursiveListing = true;
    EXPECT_TRUE(isRecursiveListing(&cd));
    EXPECT_EQ(sorted(list(real, "search=my+doc", true)),
              (Tnames{"my big doc.txt", "my doc inside", "my docs", "mydoc"}))
        << "subfolders are searched, but only matching names are listed";
    settings().recursiveListing = false;
    EXPECT_FALSE(isRecursiveListing(&cd));
}

TEST_F(ListingTest, TreeChildrenShadowDiskEntriesAndComeLast) {
    put("shared/Readme.txt");
    put("shared/data.bin");
    TtreeNode* real = share("shared");
    TtreeNode* vfsChild = real->addChild(createFile(put("elsewhere/README.TXT")));
    const Tnames got = list(real->file());
    EXPECT_EQ(got, (Tnames{"data.bin", "README.TXT"}));
    TfileListing listing;
    listing.fromFolder(&real->file(), &cd);
    EXPECT_EQ(listing.entries.back(), &vfsChild->file()) << "the tree node itself, not a copy";
    EXPECT_TRUE(listing.entries.front()->isTemp());
}

TEST_F(ListingTest, ListsFromTheRequestsReadOfTheFolderWhenItIsOfThatFolder) {
    put("shared/old.txt");
    put("other/elsewhere.txt");
    Tfile& shared = share("shared")->file();
    ASSERT_TRUE(cd.folderRead.read(shared.resource));
    put("shared/new.txt");
    // What the default-file search read a moment ago is what the page lists, and it is taken.
    EXPECT_EQ(list(shared), (Tnames{"old.txt"}));
    EXPECT_FALSE(cd.folderRead.isOpen());
    EXPECT_EQ(sorted(list(shared)), (Tnames{"new.txt", "old.txt"}));
    // A read of another folder is left alone.
    ASSERT_TRUE(cd.folderRead.read(dir + "/other"));
    EXPECT_EQ(sorted(list(shared)), (Tnames{"new.txt", "old.txt"}));
    EXPECT_TRUE(cd.folderRead.isOpen());
}

TEST_F(ListingTest, DescribingFilesAndHiddenEntriesAreNotListed) {
    for (const char* name : {"kiv.comments.txt", "KIV.DIFF.TPL", "x.md5", "descript.ion", "a.comment",
                             ".hidden", "KIV.COMMENTS.TXT", "plain"})
        put(name);
    settings().enableFingerprints = true;
    settings().supportDescriptIon = true;
    settings().loadSingleCommentFiles = true;
    Tfile& real = share("")->file();
    EXPECT_EQ(sorted(list(real)), (Tnames{"KIV.COMMENTS.TXT", "plain"}));
    settings().enableFingerprints = false;
    settings().listHiddenFiles = true;
    EXPECT_EQ(sorted(list(real)), (Tnames{".hidden", "KIV.COMMENTS.TXT", "plain", "x.md5"}));
}

TEST_F(ListingTest, HiddenNodesHiddenTreesAndUnbrowsableFolders) {
    TtreeNode* top = rootNode()->addChild(createVirtualFolder("top"));
    top->addChild(createVirtualFolder("hidden"))->file().flags |= nfHidden;
    TtreeNode* hiddenTree = top->addChild(createVirtualFolder("hiddenTree"));
    hiddenTree->file().flags |= nfHiddenTree;
    hiddenTree->addChild(createVirtualFolder("deep"));
    top->addChild(createLink("link"))->file().resource = "http://example.invalid/";
    top->addChild(createFile(dir + "/missing.txt"));
    EXPECT_EQ(list(top->file(), {}, true), (Tnames{"link"})) << "hidden trees are not even searched";
    EXPECT_EQ(list(hiddenTree->file()), Tnames{});
    top->file().setFlags(nfBrowsable, false);
    EXPECT_EQ(list(top->file()), Tnames{});
}

TEST_F(ListingTest, ProtectedItems) {
    TtreeNode* top = rootNode()->addChild(createVirtualFolder("top"));
    Tfile& locked = top->addChild(createVirtualFolder("locked"))->file();
    locked.user = "bob";
    locked.pwd = "secret";
    top->addChild(createVirtualFolder("open"));
    settings().listProtectedItems = false;
    EXPECT_EQ(list(top->file()), (Tnames{"locked", "open"}));
    settings().listProtectedItems = true;
    EXPECT_EQ(list(top->file()), (Tnames{"open"}));
    EXPECT_EQ(list(locked), Tnames{}) << "a folder the user may not access lists nothing";
    TfileListing alone;
    alone.fromFolder(&top->file(), nullptr);
    EXPECT_TRUE(alone.entries.empty()) << "without a connection nothing is listed";
}

TEST_F(ListingTest, EmptyFoldersUnderHideEmptyFolders) {
    mkdir("empty");
    put("full/file");
    TtreeNode* real = share("");
    real->file().flags |= nfHideEmptyFolders;
    EXPECT_EQ(sorted(list(real->file())), (Tnames{"full"}));
    EXPECT_EQ(sorted(list(real->file(), "files-filter=*")), (Tnames{"empty", "full"}));
    EXPECT_TRUE(isEmptyFolder(*tempNodeIn(real->file(), dir + "/empty"), &cd));
    setQuery(cd, "page=2&limit=1");
    EXPECT_FALSE(isEmptyFolder(*tempNodeIn(real->file(), dir + "/full"), &cd))
        << "the page's paging is not used";
    setNodeAccounts(real->file(), actUpload, {"@anyone"});
    EXPECT_EQ(sorted(list(real->file())), (Tnames{"empty", "full"})) << "a folder one may upload into stays";
}

TEST_F(ListingTest, FolderMasksAndArchives) {
    put("a.txt");
    put("b.jpg");
    put("sub/c.txt");
    TtreeNode* real = share("");
    real->file().filesFilter = "*.txt";
    EXPECT_EQ(sorted(list(real->file())), (Tnames{"a.txt", "sub"}));
    EXPECT_EQ(sorted(list(real->file(), {}, true)), (Tnames{"a.txt", "c.txt", "sub"}));

    TtreeNode* top = rootNode()->addChild(createVirtualFolder("top"));
    TtreeNode* forbidden = share("sub", top);
    forbidden->file().flags |= nfNoDownload;
    cd.requestKind = rkArchive;
    EXPECT_EQ(list(top->file()), Tnames{}) << "archives leave out what may not be downloaded";
    TfileListing archive;
    archive.ignoreUrlFilters = true;
    setQuery(cd, "filter=nothing");
    archive.fromFolder(&real->file(), &cd);
    EXPECT_EQ(sorted(names(archive)), (Tnames{"a.txt", "sub"}));
    cd.requestKind = rkPage;
    EXPECT_EQ(list(top->file()), (Tnames{"sub"}));
}

TEST_F(ListingTest, LinksBackToAFolderDoNotMakeRecursionEndless) {
    put("loop/sub/file");
    std::filesystem::create_directory_symlink(dir + "/loop", dir + "/loop/sub/back");
    std::filesystem::create_directory_symlink(dir + "/loop", dir + "/loop/again");
    EXPECT_EQ(sorted(list(share("loop")->file(), {}, true)), (Tnames{"again", "back", "file", "sub"}));
}

TEST_F(ListingTest, CommentsFromTheFolder) {
    put("Readme.TXT");
    put("a.log");
    put("other");
    put("kiv.comments.txt", 0, "readme.txt=first\\nsecond\n*.log=a log\nREADME.txt=later\n");
    settings().loadSingleCommentFiles = false;
    TfileListing listing;
    listing.fromFolder(&share("")->file(), &cd);
    std::map<std::string, std::string> comments;
    for (const Tfile* f : listing.entries)
        comments[f->name] = f->comment;
    EXPECT_EQ(comments["Readme.TXT"], "first\r\nsecond");
    EXPECT_EQ(comments["a.log"], "a log");
    EXPECT_EQ(comments["other"], "");
}

TEST_F(ListingTest, SortWithTheRequest) {
    put("small", 10);
    put("big", 1000);
    put("medium", 100);
    mkdir("folder");
    TfileListing listing;
    setQuery(cd, "sort=!s");
    settings().foldersBefore = true;
    listing.fromFolder(&share("")->file(), &cd);
    listing.sort(&cd);
    EXPECT_EQ(names(listing), (Tnames{"folder", "big", "medium", "small"}));
}

TEST_F(ListingTest, LoggedInUsersDoNotSeeAnonymousOnlyNodes) {
    TtreeNode* top = rootNode()->addChild(createVirtualFolder("top"));
    top->addChild(createVirtualFolder("anon"))->file().flags |= nfAnonOnly;
    top->addChild(createVirtualFolder("all"));
    EXPECT_EQ(list(top->file()), (Tnames{"anon", "all"}));
    Tnames seen;
    duringRequest("GET /top/ HTTP/1.1\r\nAuthorization: Basic Ym9iOng=\r\n\r\n", [&](TconnData& data) {
        TfileListing listing;
        listing.fromFolder(&top->file(), &data);
        seen = names(listing);
    });
    EXPECT_EQ(seen, (Tnames{"all"}));
}

TEST_F(ListingTest, AClosedConnectionStopsTheWork) {
    for (int i = 0; i < 300; ++i)
        put("f" + std::to_string(i));
    Tfile& real = share("")->file();
    std::size_t collected = 0;
    bool stopped = false;
    duringRequest("GET / HTTP/1.1\r\n\r\n", [&](TconnData& data) {
        const TconnState was = data.conn->state;
        setPumpHook([&] { data.conn->state = csClosed; });
        TfileListing listing;
        listing.fromFolder(&real, &data);
        setPumpHook({});
        collected = listing.entries.size();
        stopped = listing.stopped();
        data.conn->state = was;
    });
    EXPECT_TRUE(stopped);
    EXPECT_LT(collected, 300u);
}

} // namespace
} // namespace kiv
