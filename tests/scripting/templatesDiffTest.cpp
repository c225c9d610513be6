// Diff templates composed for a folder from the kiv.diff.tpl files on disk and the nodes'
// diff-template properties, over a temporary folder tree bound to a real folder of the VFS.

#include "templatesFixture.h"
#include "vfs/file.h"

namespace kiv {
namespace {

// Adds one real folder, share, to the virtual tree of the base fixture. The folders a and b below
// it exist on disk alone and have no tree node, so their templates can be found only through the
// file system.
class TdiffTemplateTest : public TtemplatesTest {
protected:
    void SetUp() override {
        // The base SetUp has to come first: it creates the folder that path() builds on and resets
        // the tree that share is then added to.
        TtemplatesTest::SetUp();
        std::filesystem::create_directories(path("share/a/b"));
        share = rootNode()->addChild(createFile(path("share")));
    }

    // The node for share/a/b, found on disk inside the real folder as a listing would make it.
    std::unique_ptr<Tfile> deepFolder() const {
        auto node = createTemp(path("share/a/b"));
        // The node made for the disk path is no child in the tree; this link to share is what lets
        // composing go on to share and the root above it.
        node->treeNode = share;
        return node;
    }

    TtreeNode* share = nullptr;
};

TEST_F(TdiffTemplateTest, RootComesFirstAndTheDeepestFolderLast) {
    // Four sources, outermost first: the root's property, then the files of share, a and b. The
    // root's text already ends in a break and gets none; the others gain \r\n. The text of b has
    // no header, so a "[]" line goes before it, or it would run on into section t.
    rootNode()->file().diffTemplate = "[r]\r\nroot\r\n";
    put("share/kiv.diff.tpl", "[s]\nshare\n[t]\nfrom share");
    put("share/a/kiv.diff.tpl", "[+s]\n-a\n[t]\nfrom a");
    put("share/a/b/kiv.diff.tpl", "main of b");

    // The temporary pointer lives to the end of the full expression, so the node outlasts the
    // call.
    const TcomposedDiff diff = composedDiffTemplate(*deepFolder());
    EXPECT_EQ(diff.text, "[r]\r\nroot\r\n"
                         "[s]\nshare\n[t]\nfrom share\r\n"
                         "[+s]\n-a\n[t]\nfrom a\r\n"
                         "[]\r\nmain of b\r\n");
    EXPECT_TRUE(diff.fromFile);
    EXPECT_TRUE(diff.fromAncestor);

    Ttpl composed{diff.text};
    EXPECT_EQ(composed.sectionText(""), "main of b") << "text without a header stays in the main section";
    // The "[+s]" header appends to what was gathered so far, "share" plus "-a", while a plain
    // "[t]" replaces.
    EXPECT_EQ(composed.sectionText("s"), "share-a");
    EXPECT_EQ(composed.sectionText("t"), "from a") << "deeper parts override";
    EXPECT_EQ(composed.sectionText("r"), "root");
}

TEST_F(TdiffTemplateTest, TellsWhereThePartsCameFrom) {
    put("share/kiv.diff.tpl", "[s]\nshare");
    // A file in the very folder asked about sets fromFile but not fromAncestor, which tells of
    // parts found higher up.
    TcomposedDiff own = composedDiffTemplate(share->file());
    EXPECT_TRUE(own.fromFile);
    EXPECT_FALSE(own.fromAncestor);

    TtreeNode* virtualFolder = rootNode()->addChild(createVirtualFolder("v"));
    // More than one line, so the property is taken as template text and not as the name of a file.
    virtualFolder->file().diffTemplate = "[p]\r\nfrom the property\r\n[q]\r\nsecond line";
    TcomposedDiff property = composedDiffTemplate(virtualFolder->file());
    EXPECT_EQ(property.text, virtualFolder->file().diffTemplate + "\r\n");
    EXPECT_FALSE(property.fromFile);
    EXPECT_FALSE(property.fromAncestor);

    // The virtual folder's own property is unchanged; the root's text alone turns fromAncestor on.
    rootNode()->file().diffTemplate = "[r]\nroot\n";
    EXPECT_TRUE(composedDiffTemplate(virtualFolder->file()).fromAncestor);
    TcomposedDiff deep = composedDiffTemplate(*deepFolder());
    EXPECT_TRUE(deep.fromAncestor);
    EXPECT_TRUE(deep.fromFile) << "share's file, reached as an ancestor";
    EXPECT_EQ(deep.text, "[r]\nroot\n[s]\nshare\r\n");
}

TEST_F(TdiffTemplateTest, APropertyOfOneLineNamesAFile) {
    // Each file fills the same section x with its own words, so the text found tells which place
    // the name was looked up in.
    put("elsewhere/abs.tpl", "[x]\nabsolute");
    put("prog.tpl", "[x]\nprogram folder");
    put("share/local.tpl", "[x]\ndisk folder");
    const struct {
        std::string property;
        std::string expected; // section x, "" when nothing was used
    } cases[] = {
        {path("elsewhere/abs.tpl"), "absolute"},
        {"prog.tpl", "program folder"},
        {"local.tpl\r\n", "disk folder"},
        {"missing.tpl", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // No kiv.diff.tpl is written in this test and the root has no property, so this one is the
        // only source and each case simply overwrites the last.
        share->file().diffTemplate = c.property;
        Ttpl composed{composedDiffTemplate(share->file()).text};
        EXPECT_EQ(composed.sectionText("x"), c.expected) << c.property;
        EXPECT_FALSE(composed.hasSection("")) << "a missing file must not become the page: " << c.property;
    }
}

TEST_F(TdiffTemplateTest, FolderTemplateOverlaysTheMainTemplate) {
    put("share/kiv.diff.tpl", " \r\n\t\r\n");
    share->file().diffTemplate = "   ";
    auto blank = templateForFolder(share->file());
    // The folder's template is an overlay: a section it lacks is read from its parent, the main
    // template.
    EXPECT_EQ(blank->parent(), mainTemplate());
    EXPECT_EQ(blank->sectionText(""), mainTemplate()->sectionText(""))
        << "blank parts must not blank the page";

    put("share/kiv.diff.tpl", "[+file]\nEXTRA\n[style.user]\nbody { color: red; }");
    auto tpl = templateForFolder(share->file());
    EXPECT_EQ(tpl->sectionText("file"), mainTemplate()->sectionText("file") + "EXTRA");
    EXPECT_EQ(tpl->sectionText("style.user"), "body { color: red; }");
    EXPECT_EQ(tpl->sectionText("not found"), mainTemplate()->sectionText("not found"));
}

TEST(TdiffTemplateText, JoiningKeepsEachPartInItsSection) {
    // In the first case front lacks a final break, so \r\n is added, and "y" has no header, so
    // "[]" goes before it to keep y out of section a.
    const struct {
        const char* front;
        const char* collected;
        const char* joined;
    } cases[] = {
        {"[a]\r\nx", "y", "[a]\r\nx\r\n[]\r\ny"},
        {"[a]\r\nx\r\n", "[b]\r\ny", "[a]\r\nx\r\n[b]\r\ny"},
        {"[a]\nx\n", "[b] \t\r\ny", "[a]\nx\n[b] \t\r\ny"},
        {"[a]\nx", "[b]y\nz", "[a]\nx\r\n[]\r\n[b]y\nz"}, // "[b]y" is no header
        {"x", "", "x\r\n"},
        {"[a]\nx", " \r\n", "[a]\nx\r\n \r\n"},
        {"", "[b]\ny", "[b]\ny"},
        // Blank lines before the lower part's first header would become a blank main section.
        {"[]\r\nmain text", "\r\n[x]\r\nx", "[]\r\nmain text\r\n[x]\r\nx"},
        // A byte-order mark of the lower part's file goes.
        {"[a]\r\nfront", "\xEF\xBB\xBF[b]\r\nlower", "[a]\r\nfront\r\n[b]\r\nlower"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinDiffTexts(c.front, c.collected), c.joined) << c.front << " + " << c.collected;

    // One closing break is allowed; a break inside the text, even a lone \r, makes it more than
    // one line.
    EXPECT_TRUE(isSingleLine("name.tpl"));
    EXPECT_TRUE(isSingleLine("name.tpl\r\n"));
    EXPECT_FALSE(isSingleLine("[a]\r\nx"));
    EXPECT_FALSE(isSingleLine("a\rb"));
}

} // namespace
} // namespace kiv
