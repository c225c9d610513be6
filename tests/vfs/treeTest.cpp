/*
 * Checks the tree of file nodes: how nodes are made from disk paths, ordered, moved, walked,
 * renamed and deleted, and which properties pass to the nodes below. The tests hang nodes under
 * the root and set them against temporary nodes, which nodeFromURL makes for disk entries without
 * a place in the tree. Download counts by path, upload folders and the modified mark are state of
 * the whole tree, reached through vfs(), so several tests read them after acting on a node.
 */
#include "support/fakeClock.h"
#include "vfsFixture.h"

#include <chrono>

namespace kiv {
namespace {

using TreeTest = TvfsTest;

TEST_F(TreeTest, FlagsKeepTheirBitPositions) {
    // Stored raw in .vfs files: moving one would change what saved trees mean.
    const std::pair<TfileFlags, int> table[] = {
        {nfFolder, 0},
        {nfVirtual, 1},
        {nfRoot, 2},
        {nfBrowsable, 3},
        {nfHidden, 4},
        {nfTemp, 7},
        {nfHiddenTree, 8},
        {nfLink, 9},
        {nfDrive, 10},
        {nfAnonOnly, 11},
        {nfNoDownload, 12},
        {nfHideEmptyFolders, 13},
        {nfDontCountAsDownload, 14},
        {nfShortcut, 15},
        {nfHideExtension, 16},
        {nfDontLog, 17},
        {nfArchivable, 18},
    };
    for (auto [flag, bit] : table)
        EXPECT_EQ(flag, 1u << bit) << bit;
}

TEST_F(TreeTest, CreationFollowsTheDisk) {
    Tfile& r = root();
    EXPECT_EQ(r.name, "/");
    EXPECT_EQ(r.flags, nfFolder | nfVirtual | nfBrowsable | nfRoot | nfArchivable);
    EXPECT_EQ(r.noCountMask, "*.htm;*.html;*.css");
    EXPECT_EQ(r.defaultFileMask, "index.html;index.htm;default.html;default.htm");

    // The trailing slash must go from the stored path, and the name is still the last part, data.
    auto folderNode = createFile(folder("data") + "/");
    EXPECT_EQ(folderNode->resource, path("data"));
    EXPECT_EQ(folderNode->name, "data");
    EXPECT_EQ(folderNode->flags, nfFolder | nfBrowsable);
    EXPECT_TRUE(folderNode->isRealFolder());

    auto fileNode = createTemp(put("data/f.txt"));
    EXPECT_EQ(fileNode->name, "f.txt");
    EXPECT_EQ(fileNode->flags, nfTemp);
    EXPECT_TRUE(fileNode->isFile());
    // -1 stands for a value not set, since 0 would be a valid size.
    EXPECT_EQ(fileNode->size, -1);
    EXPECT_EQ(fileNode->icon, -1);
    EXPECT_EQ(fileNode->modifiedTime, fileNode->addedTime);

    auto link = createLink("site");
    EXPECT_TRUE(link->isLink());
    EXPECT_FALSE(link->isFile());
    EXPECT_TRUE(link->has(nfVirtual));
}

TEST_F(TreeTest, ChildrenKeepTheirOrderAndKnowTheirPosition) {
    TtreeNode* top = rootNode();
    TtreeNode* a = addVirtual(top, "a");
    TtreeNode* c = addVirtual(top, "c");
    TtreeNode* b = top->addChild(createVirtualFolder("b"), 1);
    // Writes each child's caption followed by its own index, so a0b1c2 checks the order and the
    // reported positions together.
    auto names = [&] {
        std::string s;
        for (TtreeNode* n = top->firstChild(); n; n = n->nextSibling())
            s += n->caption() + std::to_string(n->index());
        return s;
    };
    EXPECT_EQ(names(), "a0b1c2");
    EXPECT_EQ(b->file().parent(), &root());

    EXPECT_FALSE(a->moveTo(a)); // not below itself
    TtreeNode* inner = addVirtual(a, "inner");
    EXPECT_FALSE(a->moveTo(inner));
    EXPECT_TRUE(c->moveTo(top, 0));
    EXPECT_EQ(names(), "c0a1b2");
    // From c0a1b2, index 2 means the place of b while c is still counted; taken as an index after
    // the removal, it would put c last.
    EXPECT_TRUE(c->moveTo(top, 2)); // before b, counted before c left
    EXPECT_EQ(names(), "a0c1b2");
    EXPECT_TRUE(b->moveTo(a));
    EXPECT_EQ(b->file().parent(), &a->file());
    EXPECT_EQ(names(), "a0c1");

    top->sortChildren([](const Tfile& x, const Tfile& y) { return x.name > y.name; });
    EXPECT_EQ(names(), "c0a1");
}

TEST_F(TreeTest, TemporaryNodesLiveInTheirRealFolder) {
    TtreeNode* real = add(rootNode(), createFile(folder("data")));
    put("data/sub/f.txt");
    TnodeHandle temp = nodeFromURL("/data/sub/f.txt");
    ASSERT_TRUE(temp);
    // The handle owns the temporary node, which therefore ends with it and does not join the
    // children of the real folder.
    EXPECT_TRUE(temp.ownsNode());
    // A temporary node has no position of its own and borrows that of the real folder, skipping
    // sub.
    EXPECT_EQ(temp->treeNode, real);
    EXPECT_EQ(temp->parent(), &real->file());
    EXPECT_EQ(real->childCount(), 0u);
}

TEST_F(TreeTest, InheritedPropertiesComeFromTheNearestNode) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    TtreeNode* b = addVirtual(a, "b");
    TtreeNode* f = add(b, createFile(put("f.htm")));
    Tfile& file = f->file();

    a->file().flags |= nfHideExtension;
    bool inherited = false;
    EXPECT_TRUE(file.hasRecursive(nfHideExtension, false, &inherited));
    EXPECT_TRUE(inherited);
    // The flag is set on a itself, so the call must write inherited back to false.
    EXPECT_TRUE(a->file().hasRecursive(nfHideExtension, false, &inherited));
    EXPECT_FALSE(inherited);
    // nfDontLog is not set on the way up. Without the second argument both flags are needed; with
    // true one is enough.
    EXPECT_FALSE(file.hasRecursive(nfHideExtension | nfDontLog));
    EXPECT_TRUE(file.hasRecursive(nfHideExtension | nfDontLog, true));

    a->file().filesFilter = "*.a";
    b->file().foldersFilter = "d*";
    EXPECT_EQ(file.recursiveFilters(), (std::pair<std::string, std::string>{"*.a", "d*"}));
    b->file().filesFilter = "*.b";
    EXPECT_EQ(file.recursiveFilters().first, "*.b");

    EXPECT_EQ(file.recursiveDefaultFileMask(), root().defaultFileMask);

    file.comment = "my comment";
    // The comment serves as realm while the setting is on; with it off, a realm set on a node
    // above is found.
    settings().useCommentAsRealm = true;
    EXPECT_EQ(file.recursiveRealm(), "my comment");
    settings().useCommentAsRealm = false;
    EXPECT_EQ(file.recursiveRealm(), "");
    a->file().realm = "zone";
    EXPECT_EQ(file.recursiveRealm(), "zone");
}

TEST_F(TreeTest, CountingDownloads) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    Tfile& page = add(a, createFile(put("page.HTM")))->file();
    Tfile& zip = add(a, createFile(put("f.zip")))->file();
    EXPECT_FALSE(page.countsAsDownload()); // the root's mask, ignoring case
    EXPECT_TRUE(zip.countsAsDownload());
    a->file().noCountMask = "*.zip"; // the nearest mask alone decides
    EXPECT_TRUE(page.countsAsDownload());
    EXPECT_FALSE(zip.countsAsDownload());
    // With a's mask gone the root's applies again, which does not cover .zip, so the flag alone
    // makes the last check false.
    a->file().noCountMask.clear();
    zip.flags |= nfDontCountAsDownload;
    EXPECT_FALSE(zip.countsAsDownload());
}

TEST_F(TreeTest, DownloadForbiddenPassesOnlyToTemporaryNodes) {
    TtreeNode* real = add(rootNode(), createFile(folder("data")));
    real->file().flags |= nfNoDownload;
    put("data/f.txt");
    TnodeHandle temp = nodeFromURL("data/f.txt");
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->isDownloadForbidden());

    TtreeNode* v = addVirtual(rootNode(), "v");
    v->file().flags |= nfNoDownload;
    TtreeNode* sub = addVirtual(v, "sub");
    // The flag sits on v, two levels up, and does not reach a node that is itself in the tree.
    Tfile& deep = add(sub, createFile(put("g.txt")))->file();
    EXPECT_FALSE(deep.isDownloadForbidden());
}

TEST_F(TreeTest, IsNewCountsWholeMinutes) {
    // The clock is installed before the file is made, so addedTime and isNew go by the same time.
    // Declared first, it also outlives its installation.
    TfakeClock clock;
    TclockInstall installed(clock);
    auto f = createFile(put("f.txt"));
    auto at = f->addedTime;
    struct {
        std::int64_t setting;
        std::chrono::seconds age;
        bool isNew;
    } table[] = {
        {0, std::chrono::seconds(0), false},
        {10, std::chrono::seconds(0), true},
        {10, std::chrono::seconds(10 * 60 + 59), true},
        {10, std::chrono::seconds(11 * 60), false},
        {10, std::chrono::seconds(-(10 * 60 + 59)), true}, // a time ahead of the clock
    };
    for (auto& row : table) {
        settings().filesStayFlaggedForMinutes = row.setting;
        // Times are in days, hence 86400. An age of 659 seconds is 10 whole minutes and still new
        // at a setting of 10, while 660 seconds make 11; a setting of 0 flags nothing.
        f->addedTime = at - double(row.age.count()) / 86400;
        EXPECT_EQ(f->isNew(), row.isNew) << row.setting << " " << row.age.count();
    }
    // Temporary nodes are judged by their modification time.
    f->flags |= nfTemp;
    // addedTime is now and would pass; the modification time a day earlier has to decide.
    f->addedTime = at;
    f->modifiedTime = at - 1;
    EXPECT_FALSE(f->isNew());
}

TEST_F(TreeTest, DownloadCounters) {
    std::string data = folder("data");
    folder("data2");
    TtreeNode* real = add(rootNode(), createFile(data));
    Tfile& file = add(real, createFile(put("data/a.zip")))->file();
    TtreeNode* v = addVirtual(real, "v");
    add(v, createFile(put("b.zip")))->file().setDownloads(4);
    file.setDownloads(2);

    put("data/sub/c.zip");
    TnodeHandle temp = nodeFromURL("data/sub/c.zip");
    ASSERT_TRUE(temp);
    // A temporary node goes with its handle, so the count is kept by disk path and the node's own
    // field stays 0. A new node for the same URL finds the count again.
    temp->setDownloads(3);
    EXPECT_EQ(vfs().downloadsByPath[path("data/sub/c.zip")], 3);
    EXPECT_EQ(temp->downloads, 0);
    EXPECT_EQ(nodeFromURL("data/sub/c.zip")->getDownloads(), 3);
    // data2 begins with data, so a comparison without the separating slash would add these 100 to
    // the folder's 9.
    vfs().downloadsByPath[path("data2/x.zip")] = 100; // a sibling folder whose name extends this one

    EXPECT_EQ(real->file().getDownloads(), 2 + 4 + 3);
    EXPECT_EQ(root().getDownloadsRecursive(), 2 + 4 + 3);
    EXPECT_EQ(createFile(data)->getDownloadsRecursive(), 0); // no position
}

TEST_F(TreeTest, LockedReachesUpAndDown) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    TtreeNode* b = addVirtual(a, "b");
    TtreeNode* other = addVirtual(rootNode(), "other");
    // One lock on b makes a and the root count as locked, but not the sibling branch; further
    // down, a lock on a covers b.
    b->file().locked = true;
    EXPECT_TRUE(a->file().isLocked());
    EXPECT_TRUE(root().isLocked());
    EXPECT_TRUE(b->file().isLocked());
    EXPECT_FALSE(other->file().isLocked());
    b->file().locked = false;
    a->file().locked = true;
    EXPECT_TRUE(b->file().isLocked());
}

TEST_F(TreeTest, WalkTreeMayDeleteAsItGoes) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    addVirtual(a, "a1");
    addVirtual(rootNode(), "gone");
    TtreeNode* skip = addVirtual(rootNode(), "skip");
    addVirtual(skip, "hidden");
    std::string order;
    root().walkTree([&](Tfile& n, bool after) -> TwalkAnswers {
        order += (after ? "/" : "") + n.name + " ";
        // Deleting the node being visited must not break the walk, which goes on with skip.
        if (n.name == "gone") return waDelete;
        if (n.name == "skip") return waSkipChildren;
        return n.name == "a" ? TwalkAnswers(waCallAgainAfterChildren) : 0;
    });
    // The first / is the root's name; /a is the second visit, after a1, that a's answer asked for.
    // hidden is passed over.
    EXPECT_EQ(order, "/ a a1 /a gone skip ");
    EXPECT_EQ(rootNode()->childCount(), 2u);
    EXPECT_TRUE(vfs().modified);
}

TEST_F(TreeTest, DeletingForgetsUploadFolders) {
    TtreeNode* v = addVirtual(rootNode(), "v");
    Tfile& up = add(v, createFile(folder("in")))->file();
    up.accounts[actUpload] = {"@anyone"};
    updateUploadFolders(up);
    updateUploadFolders(up);
    EXPECT_EQ(vfs().uploadFolders, TstringList{path("in")});
    EXPECT_FALSE(deleteNode(rootNode()));
    // The upload folder sits below v, so deleting has to clean up for the whole branch.
    EXPECT_TRUE(deleteNode(v));
    EXPECT_TRUE(vfs().uploadFolders.empty());
    EXPECT_TRUE(vfs().modified);
    EXPECT_GT(fakeOwner.vfsChanges, 0);
}

TEST_F(TreeTest, NameRules) {
    TtreeNode* v = addVirtual(rootNode(), "v");
    Tfile& file = add(v, createFile(put("f.txt")))->file();
    Tfile& link = add(v, createLink("l"))->file();
    // The rows build on each other: link becomes a:b in the second and must still be a:b after the
    // refusal in the fourth. A colon is accepted for a link but not for a file, a slash for
    // neither.
    struct {
        Tfile* node;
        const char* text;
        bool accepted;
        const char* name;
    } table[] = {
        {&file, "a:b", false, "f.txt"}, {&link, "a:b", true, "a:b"},        {&file, "a/b", false, "f.txt"},
        {&link, "a/b", false, "a:b"},   {&file, "  g.txt ", true, "g.txt"}, {&file, "   ", false, "g.txt"},
        {&root(), "x", false, "/"},
    };
    for (auto& row : table) {
        fakeOwner.shown.clear();
        EXPECT_EQ(renameNode(*row.node, row.text), row.accepted) << row.text;
        EXPECT_EQ(row.node->name, row.name) << row.text;
        bool refusedAsInvalid = !row.accepted && !row.node->isRoot();
        EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkMessage), refusedAsInvalid
                                                                ? std::vector<std::string>{"Invalid filename"}
                                                                : std::vector<std::string>{})
            << row.text;
    }

    // A name present in the folder asks first; No keeps the old name, and the node's own name
    // in other letter case asks nothing.
    EXPECT_TRUE(renameNode(file, "G.TXT"));
    EXPECT_TRUE(fakeOwner.textsOf(TfakeOwner::fkAsk).empty());
    fakeOwner.answers = {anNo, anYes};
    EXPECT_FALSE(renameNode(link, "g.txt"));
    EXPECT_EQ(link.name, "a:b");
    EXPECT_TRUE(renameNode(link, "g.txt"));
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkAsk),
              std::vector<std::string>(
                  2, "An item with the same name is already present in this folder.\rContinue?"));

    EXPECT_TRUE(nameExists("G.txt", v));
    EXPECT_TRUE(nameExists("g.TXT", file.treeNode)); // a file's position stands for its folder
    EXPECT_EQ(uniqueChildName("New folder", v), "New folder");
    addVirtual(v, "New folder");
    addVirtual(v, "new folder (2)");
    // The plain name and (2) are both taken, the latter in another letter case, so counting goes
    // on to (3).
    EXPECT_EQ(uniqueChildName("New folder", v), "New folder (3)");
}

TEST_F(TreeTest, IconsByKind) {
    Tfile& real = add(rootNode(), createFile(folder("data")))->file();
    Tfile& virt = addVirtual(rootNode(), "v")->file();
    Tfile& link = add(rootNode(), createLink("l"))->file();
    Tfile& file = add(rootNode(), createFile(put("p.png")))->file();
    EXPECT_EQ(root().treeIcon(), iconRoot);
    EXPECT_EQ(real.treeIcon(), iconRealFolder);
    EXPECT_EQ(virt.treeIcon(), iconVirtualFolder);
    EXPECT_EQ(link.treeIcon(), iconLink);
    EXPECT_EQ(file.treeIcon(), iconFile);
    EXPECT_EQ(file.systemIcon(), iconFile);
    settings().iconMasks = {{"*.jpg", 50}, {"*.png;*.gif", 51}};
    EXPECT_EQ(file.systemIcon(), 51);
    // An icon set on the node itself goes before both its kind and the masks.
    file.icon = 7;
    EXPECT_EQ(file.treeIcon(), 7);
    EXPECT_EQ(file.systemIcon(), 7);
}

} // namespace
} // namespace kiv
