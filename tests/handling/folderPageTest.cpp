#include "handling/folderPage.h"

#include "fileListingFixture.h"
#include "options/settings.h"
#include "platform/eventLoop.h"
#include "scripting/templates.h"
#include "scripting/tpl.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Every item shows what the page builder sets for it; the main section shows the page symbols.
const char* const smallTemplate =
    "[]\n"
    "%files%|n=%number% f=%number-files% d=%number-folders% l=%number-links%"
    "|b=%total-bytes% kb=%total-kbytes%|%upload-link%|%archive%|t=%build-time%\n"
    "[files]\n<%list%>\n"
    "[nofiles]\nEMPTY\n"
    "[file]\nF(%sequential%):%item-name%:%item-url%:%item-full-url%:%protected%;\n"
    "[file.log]\nLOG:%item-name%;\n"
    "[folder]\nD:%item-name%:%item-url%:%item-relative-folder%;\n"
    "[link]\nL:%item-name%:%item-url%;\n"
    "[protected]\nP\n"
    "[archive]\nARCH\n"
    "[upload-link]\nUP\n"
    "[sort by]\nn\n";

class FolderPageTest : public ListingTest {
protected:
    void SetUp() override {
        ListingTest::SetUp();
        settings().enableMacros = true;
        settings().enableFingerprints = false;
        settings().recursiveListing = true;
    }
    // The page of `folder` for a request with `query`, the item part alone.
    std::string page(Tfile& folder, const std::string& query = {}) {
        setQuery(cd, query);
        return getFolderPage(&folder, &cd, tpl);
    }
    static std::string items(const std::string& page) {
        const auto open = page.find('<'), close = page.rfind('>');
        return open == std::string::npos ? std::string() : page.substr(open + 1, close - open - 1);
    }
    Ttpl tpl{smallTemplate};
};

TEST_F(FolderPageTest, ItemsAndPageSymbols) {
    put("docs/a.txt", 1000);
    put("docs/b.txt", 1100);
    put("docs/z.log", 10);
    mkdir("docs/sub");
    TtreeNode* docs = share("docs");
    docs->addChild(createLink("web"))->file().resource = "http://example.invalid/x";
    Tfile& locked = docs->addChild(createFile(put("elsewhere/secret.txt", 5)))->file();
    locked.user = "bob";
    locked.pwd = "pw";
    const std::string result = page(docs->file());
    EXPECT_EQ(items(result), "L:web:http://example.invalid/x;D:sub:sub/:;"
                             "F(1):a.txt:a.txt:http:///docs/a.txt:;F(2):b.txt:b.txt:http:///docs/b.txt:;"
                             "F(3):secret.txt:secret.txt:http:///docs/secret.txt:P;LOG:z.log;");
    EXPECT_NE(result.find("|n=6 f=4 d=1 l=1|b=2115 kb=2||ARCH|t="), std::string::npos) << result;
}

TEST_F(FolderPageTest, EmptyFoldersAndArchives) {
    TtreeNode* empty = rootNode()->addChild(createVirtualFolder("empty"));
    const std::string result = page(empty->file());
    EXPECT_EQ(result.substr(0, 5), "EMPTY");
    EXPECT_EQ(result.find("ARCH"), std::string::npos) << "nothing to archive";
    Tfile& onlyProtected = rootNode()->addChild(createVirtualFolder("p"))->file();
    Tfile& inside = onlyProtected.treeNode->addChild(createVirtualFolder("in"))->file();
    inside.user = "bob";
    EXPECT_EQ(page(onlyProtected).find("ARCH"), std::string::npos) << "nothing accessible to archive";
    EXPECT_EQ(getFolderPage(nullptr, &cd, tpl), "");
    EXPECT_FALSE(onlyProtected.locked) << "the lock goes with the page";
}

TEST_F(FolderPageTest, RecursiveListingsShowRelativeFolders) {
    put("a/b/c/name.txt");
    TtreeNode* a = share("a");
    EXPECT_EQ(items(page(a->file(), "recursive")),
              "D:b:b/:;D:c:b/c/:b/;F(1):name.txt:b/c/name.txt:http:///a/b/c/name.txt:;");
}

TEST_F(FolderPageTest, SortSearchAndIcons) {
    put("s/big.txt", 300);
    put("s/small.txt", 3);
    TtreeNode* s = share("s");
    EXPECT_EQ(items(page(s->file(), "sort=!s")), "F(1):big.txt:big.txt:http:///s/big.txt:;"
                                                 "F(2):small.txt:small.txt:http:///s/small.txt:;");
    EXPECT_EQ(items(page(s->file(), "search=sma")), "F(1):small.txt:small.txt:http:///s/small.txt:;")
        << "a search is recursive: URLs are relative to the folder";

    Ttpl icons{"[]\n%list%\n[file]\n<img src=\"~img_file\">\n[folder]\n<img src=\"~img_folder\">\n"};
    settings().useSystemIcons = false;
    s->addChild(createVirtualFolder("v"))->file().icon = 7;
    setQuery(cd, "");
    const std::string withIcons = getFolderPage(&s->file(), &cd, icons);
    EXPECT_NE(withIcons.find("~img7"), std::string::npos);
    EXPECT_NE(withIcons.find("~img_file"), std::string::npos) << "files keep the generic icon";
}

// Rows answer their macros once for many rows, but what runs while pending messages are let
// through between rows may change the answers: the rows after it show the change.
TEST_F(FolderPageTest, RowsAfterPendingMessagesSeeWhatTheyChanged) {
    for (int i = 0; i < 130; ++i)
        put("many/f" + std::to_string(1000 + i) + ".txt");
    TtreeNode* many = share("many");
    Ttpl marked{"[]\n%list%\n[file]\n{.if|{.=|%item-type%|file.}|{.!mark.}.};\n[special:strings]\nmark=before\n"};
    setQuery(cd, "");
    // The listing lets messages through too; the last two times of a page are between rows
    // (before rows 64 and 128), so the request's translations change at the last but one.
    int pumps = 0;
    setPumpHook([&pumps] { ++pumps; });
    getFolderPage(&many->file(), &cd, marked);
    const int changeAt = pumps - 1;
    pumps = 0;
    setPumpHook([&] {
        if (++pumps == changeAt) cd.macroVars.vars.set("special:strings", "mark=after");
    });
    const std::string rows = getFolderPage(&many->file(), &cd, marked);
    setPumpHook(nullptr);
    const auto count = [&rows](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = rows.find(what); at != std::string::npos; at = rows.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("before;"), 63u);
    EXPECT_EQ(count("after;"), 67u);
}

TEST_F(FolderPageTest, FingerprintsAndHostileNames) {
    put("f/data.bin", 4);
    put("f/data.bin.md5", 0, "0123456789abcdef0123456789abcdef *data.bin\n");
    put("f/{.hostile.}.txt", 1);
    put("f/%version%.txt", 1);
    settings().enableFingerprints = true;
    TtreeNode* f = share("f");
    const std::string result = items(page(f->file()));
    EXPECT_NE(result.find("data.bin#!md5!0123456789abcdef0123456789abcdef:"), std::string::npos) << result;
    EXPECT_EQ(result.find("macroerror"), std::string::npos) << "a name is never run: " << result;
    EXPECT_NE(result.find("{.hostile.}.txt:{.hostile.}.txt"), std::string::npos) << "it shows as written";
    EXPECT_NE(result.find(":&#37;version%.txt:%25version%25.txt:"), std::string::npos)
        << "a name is never read as a symbol: " << result;

    put("g/top.bin");
    put("g/sub/deep.bin");
    put("g/sub/deep.bin.md5", 0, "fedcba9876543210fedcba9876543210");
    const std::string deep = items(page(share("g")->file(), "recursive"));
    EXPECT_NE(deep.find("sub/deep.bin#!md5!fedcba9876543210fedcba9876543210:"), std::string::npos) << deep;
    EXPECT_NE(deep.find(":top.bin:"), std::string::npos) << deep;
}

TEST_F(FolderPageTest, CredentialsInUrlsAndTheCacheHeader) {
    settings().includePwdInPages = true;
    settings().encodePwdUrl = true;
    put("c/x.txt");
    TtreeNode* c = share("c");
    std::string result, headers;
    duringRequest("GET /c/ HTTP/1.1\r\nHost: here\r\nAuthorization: Basic Ym9iOnAgdw==\r\n\r\n",
                  [&](TconnData& data) {
                      result = getFolderPage(&c->file(), &data, tpl);
                      headers = data.conn->reply.additionalHeaders;
                  });
    EXPECT_NE(result.find("http://bob:%70%20%77@here"), std::string::npos) << result;
    EXPECT_NE(headers.find("Cache-Control: no-cache, no-store, must-revalidate, max-age=-1"),
              std::string::npos);
}

TEST_F(FolderPageTest, TemplateLoadedByAMacroOverridesTheBase) {
    put("m/one.txt");
    TtreeNode* m = share("m");
    m->file().diffTemplate = "[files]\n(%list%)\n";
    Ttpl loaded{"[file]\nLOADED:%item-name%;\n"};
    cd.loadedTpl = &loaded;
    const std::string result = page(m->file());
    EXPECT_NE(result.find("(LOADED:one.txt;)"), std::string::npos)
        << "diff over loaded over base: " << result;
    EXPECT_NE(result.find("|n=1 f=1"), std::string::npos) << "the base's main section still holds";
    EXPECT_EQ(loaded.parent(), &tpl);
}

TEST_F(FolderPageTest, FileListsIgnoreDiffTemplates) {
    put("l/one.txt");
    TtreeNode* l = share("l");
    l->file().diffTemplate = "[file]\nDIFF\n";
    initTemplates();
    EXPECT_NE(page(l->file()).find("DIFF"), std::string::npos);
    setQuery(cd, "");
    const std::string urls = getFolderPage(&l->file(), &cd, fileListTemplate());
    EXPECT_NE(urls.find("/l/one.txt"), std::string::npos) << urls;
    EXPECT_EQ(urls.find("DIFF"), std::string::npos);
}

} // namespace
} // namespace kiv
