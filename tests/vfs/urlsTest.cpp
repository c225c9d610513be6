#include "vfs/folderRead.h"
#include "vfsFixture.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv {
namespace {

// The root holds a virtual folder "a" with a real folder "b" bound to <dir>/disk, plus the
// siblings "doc" and "DOC" (in that order) and a child "Été".
class UrlsTest : public TvfsTest {
protected:
    void SetUp() override {
        TvfsTest::SetUp();
        a = addVirtual(rootNode(), "a");
        b = add(a, createFile(folder("disk")));
        b->file().setName("b");
        put("disk/c");
        put("disk/sub/f.txt");
        put("disk/.secret");
        put("disk/.git/config");
        put("outside.txt");
        doc1 = addVirtual(rootNode(), "doc");
        doc2 = addVirtual(rootNode(), "DOC");
        accented = addVirtual(rootNode(), "\xC3\x89t\xC3\xA9"); // Été in UTF-8
    }

    // What a path resolves to, as "tree:<name>", "temp:<path below dir>" or "none".
    std::string resolve(std::string_view p, Tfile* base = nullptr) {
        TnodeHandle h = nodeFromURL(p, base);
        if (!h) return "none";
        if (!h.ownsNode()) return "tree:" + h->name + (h.get() == &doc2->file() ? "2" : "");
        EXPECT_TRUE(h->isTemp());
        return "temp:" + h->resource.substr(dir.size() + 1);
    }

    TtreeNode *a, *b, *doc1, *doc2, *accented;
};

TEST_F(UrlsTest, Resolution) {
    const std::pair<std::string, std::string> table[] = {
        {"/", "tree:/"},
        {"", "none"},
        {"//a//b/", "tree:b"},
        {"a/b", "tree:b"},
        {"/A/B/", "tree:b"},
        {"a///b", "none"}, // one pass of "//" leaves an empty segment
        {"/a/b/c", "temp:disk/c"},
        {"/a/b/sub/f.txt", "temp:disk/sub/f.txt"},
        {"/a/b/sub/", "temp:disk/sub"},
        {"/a/b/missing", "none"},
        {"/a/b/../../etc", "none"},
        {"/a/b/sub/../c", "none"},
        {"/a/b/..", "none"},
        {"/a/b/...", "none"},
        {"/a/b/sub\\..\\..\\outside.txt", "none"},
        {"/a/b/.secret", "none"},
        {"/a/b/.git/config", "none"},
        {"/a/missing", "none"},
        {"/a/..", "none"},
        {"/doc", "tree:doc"}, // the first of two siblings that differ in case
        {"/Doc", "tree:doc"},
        {"/\xC3\x89t\xC3\xA9", "tree:\xC3\x89t\xC3\xA9"},
        {std::string("/a\0/b", 5), "none"},
    };
    for (auto& [p, expected] : table)
        EXPECT_EQ(resolve(p), expected) << p;

    settings().listHiddenFiles = true;
    EXPECT_EQ(resolve("/a/b/.secret"), "temp:disk/.secret");
    EXPECT_EQ(resolve("/a/b/.git/config"), "temp:disk/.git/config");
}

TEST_F(UrlsTest, ResolutionFromABase) {
    EXPECT_EQ(resolve("b/c", &a->file()), "temp:disk/c");
    EXPECT_EQ(resolve("/", &a->file()), "tree:a");
    TnodeHandle sub = nodeFromURL("/a/b/sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(resolve("f.txt", sub.get()), "temp:disk/sub/f.txt");
    EXPECT_EQ(resolve("../c", sub.get()), "none");
    TnodeHandle inner = nodeFromURL("f.txt", sub.get());
    EXPECT_EQ(inner->treeNode, b); // the real folder's position, not the temporary base's
}

TEST_F(UrlsTest, RealFolderBoundsWhatIsFound) {
    // A folder with no disk path must not turn the rest into an absolute path.
    TtreeNode* empty = add(rootNode(), createFile(""));
    empty->file().setName("empty");
    empty->file().flags = nfFolder | nfBrowsable;
    EXPECT_EQ(findInRealFolder("etc/passwd", empty->file()), nullptr);
    EXPECT_EQ(resolve("/empty/etc/passwd"), "none");

    Tfile& real = b->file();
    real.flags |= nfDontLog;
    real.setFlags(nfBrowsable, false);
    auto temp = findInRealFolder("sub", real);
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->has(nfDontLog));
    EXPECT_FALSE(temp->has(nfBrowsable));
    EXPECT_TRUE(temp->isFolder());
    EXPECT_EQ(temp->treeNode, b);
}

TEST_F(UrlsTest, UrlsAndPaths) {
    settings().encodeSpaces = true;
    settings().encodeNonAscii = true;
    put("disk/sub dir/f #1.txt");
    TnodeHandle temp = nodeFromURL("/a/b/sub dir/f #1.txt");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->url(), "/a/b/sub%20dir/f%20%231.txt");
    EXPECT_EQ(temp->folderPath(), "/a/b/sub dir/");
    EXPECT_EQ(temp->pathTill(nullptr, '\\'), "a\\b\\sub dir\\f #1.txt");
    EXPECT_EQ(temp->pathTill(&a->file()), "b/sub dir/f #1.txt");
    EXPECT_EQ(temp->parentURL(), "/a/b/sub%20dir/");
    EXPECT_EQ(temp->relativeURL(), "f%20%231.txt");

    settings().encodeSpaces = false;
    EXPECT_EQ(temp->url(false), "/a/b/sub dir/f %231.txt");
    EXPECT_EQ(temp->url(true), "/a/b/sub%20dir/f%20%231.txt");

    Tfile& folderNode = b->file();
    EXPECT_EQ(folderNode.url(), "/a/b/");
    EXPECT_EQ(folderNode.relativeURL(), "b/");
    EXPECT_EQ(folderNode.folderPath(), "/a/");
    EXPECT_EQ(folderNode.parentURL(), "/a/");
    EXPECT_EQ(root().url(), "/");
    EXPECT_EQ(root().relativeURL(), "");
    EXPECT_EQ(root().parentURL(), "/");
    EXPECT_EQ(root().folderPath(), "/");
    EXPECT_EQ(root().pathTill(), "");
    EXPECT_EQ(doc1->file().parentURL(), "/");
    EXPECT_EQ(accented->file().url(), "/%C3%89t%C3%A9/");
    // An ampersand would start a character reference where pages quote the URL.
    put("disk/x&copy.txt");
    EXPECT_EQ(nodeFromURL("/a/b/x&copy.txt")->relativeURL(), "x%26copy.txt");
    // A backslash would be taken for "/" by browsers; the link must lead back to this file.
    put("disk/back\\sl&sh.txt");
    const TnodeHandle backslashed = nodeFromURL("/a/b/back\\sl&sh.txt");
    ASSERT_TRUE(backslashed);
    EXPECT_EQ(backslashed->relativeURL(), "back%5Csl%26sh.txt");

    auto loose = createVirtualFolder("loose");
    EXPECT_THROW(loose->url(), std::logic_error);
}

TEST_F(UrlsTest, FullUrlsAndLinks) {
    std::string port = "8080", address = "192.168.1.5";
    urlEnvironment() = {[&] { return port; }, [&] { return address; }};
    Tfile& folderNode = b->file();
    EXPECT_EQ(folderNode.fullURL(), "http://192.168.1.5:8080/a/b/");
    EXPECT_EQ(folderNode.fullURL("u:p", "example.net"), "http://u:p@example.net:8080/a/b/");
    EXPECT_EQ(folderNode.fullURL({}, "example.net:99"), "http://example.net:99/a/b/");
    port = "80";
    settings().httpsUrl = true;
    EXPECT_EQ(folderNode.fullURL(), "https://192.168.1.5/a/b/");
    port = "8080";
    settings().dontIncludePortInUrl = true;
    EXPECT_EQ(folderNode.fullURL(), "https://192.168.1.5/a/b/");

    Tfile& link = add(rootNode(), createLink("l"))->file();
    link.resource = "http://%IP%:81/x?%ip%";
    EXPECT_EQ(link.url(), "http://192.168.1.5:81/x?192.168.1.5");
    EXPECT_EQ(link.fullURL(), link.url());
    urlEnvironment() = {[] { return settings().port; }, [] { return settings().ip; }};
}

TEST_F(UrlsTest, DefaultFile) {
    // A real-folder root: the order of the mask's parts decides, not the directory's.
    std::string site = folder("site");
    put("site/index.htm");
    put("site/index.html");
    root().setResource(site);
    root().setFlags(nfVirtual, false);
    root().defaultFileMask = "index.html;index.htm";
    TnodeHandle found = defaultFile(root());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found.ownsNode());
    EXPECT_EQ(found->resource, path("site/index.html"));
    EXPECT_EQ(found->treeNode, rootNode());

    // A child file of the tree that exists on disk comes before any disk search; one that is
    // missing from the disk does not count.
    Tfile& gone = add(rootNode(), createFile(path("elsewhere/index.html")))->file();
    EXPECT_EQ(gone.name, "index.html");
    EXPECT_TRUE(defaultFile(root()).ownsNode());
    Tfile& child = add(rootNode(), createFile(put("other/index.htm")))->file();
    found = defaultFile(root());
    EXPECT_EQ(found.get(), &child);

    // Letter case is ignored on disk too; a folder named like the mask is no default file.
    std::string docs = folder("docs");
    folder("docs/default.html");
    put("docs/DEFAULT.HTM");
    Tfile& docsNode = add(rootNode(), createFile(docs))->file();
    docsNode.defaultFileMask = "default.html;default.htm";
    found = defaultFile(docsNode);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "DEFAULT.HTM");

    // Of the files one part covers, the first in name order.
    std::string many = folder("many");
    for (const char* name : {"many/b.htm", "many/c.htm", "many/a.htm"})
        put(name);
    Tfile& manyNode = add(rootNode(), createFile(many))->file();
    manyNode.defaultFileMask = "index.html;*.htm";
    EXPECT_EQ(defaultFile(manyNode)->name, "a.htm");

    // The search can leave its read of a real folder, for the folder's listing.
    TfolderRead read;
    EXPECT_EQ(defaultFile(manyNode, &read)->name, "a.htm");
    EXPECT_EQ(read.path(), many);
    std::vector<std::string> readNames;
    for (std::size_t i = 0; i < read.size(); ++i)
        readNames.emplace_back(read[i].name);
    std::sort(readNames.begin(), readNames.end());
    EXPECT_EQ(readNames, (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
    struct stat st;
    EXPECT_TRUE(read.stat(read[0].name.data(), st));
    EXPECT_FALSE(read.stat("missing", st));
    for (const std::string& notAFolder : {path("missing"), path("site/index.html"), std::string()}) {
        EXPECT_FALSE(read.read(notAFolder)) << notAFolder;
        EXPECT_FALSE(read.isOpen());
        EXPECT_EQ(read.size(), 0u);
    }

    Tfile& virt = addVirtual(rootNode(), "v")->file();
    EXPECT_FALSE(defaultFile(virt));
    virt.defaultFileMask = "none";
    docsNode.defaultFileMask = "*.txt";
    EXPECT_FALSE(defaultFile(docsNode));
}

} // namespace
} // namespace kiv
