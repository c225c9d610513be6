/*
 * Moves, removes and converts nodes of a tree built by hand and checks the resulting order, the
 * messages and the nodes left alone. Locks run through most of it: a locked node, or one with a
 * locked node below it, stays where it is, and the user is told when a removal or change of kind
 * passes over a locked item. Changes between virtual and real folders rest on the disk path kept
 * in the node's resource, and binding the root gives it such a path.
 */
#include "vfs/additionsTreeEdits.h"

#include "additionsFixture.h"

namespace kiv {
namespace {

using TreeEditsTest = TadditionsTest;

const char* const someLocked = "Some items were not affected because locked";

TEST_F(TreeEditsTest, DropsThatWouldBreakTheTreeAreRefused) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    TtreeNode* sub = addVirtual(a, "sub");
    TtreeNode* deep = addVirtual(sub, "deep");
    TtreeNode* b = addVirtual(rootNode(), "b");
    TtreeNode* fileInB = add(b, createFile(put("f.txt")));
    struct Tcase {
        const char* what;
        std::vector<TtreeNode*> dragged;
        TtreeNode* underMouse;
        TtreeNode* target;
    };
    // A null target means the drop is refused. A file under the mouse stands for the folder around
    // it, so fileInB gives b. In the last case b alone could go into deep, but deep lies below
    // sub, and one impossible item refuses the whole selection.
    const Tcase cases[] = {
        {"onto itself", {a}, a, nullptr},
        {"onto its parent", {sub}, a, nullptr},
        {"onto its own subfolder", {a}, deep, nullptr},
        {"the root", {rootNode()}, b, nullptr},
        {"nothing under the mouse", {a}, nullptr, nullptr},
        {"onto another folder", {sub}, b, b},
        {"onto a file: its folder", {sub}, fileInB, b},
        {"two items", {sub, b}, deep, nullptr},
    };
    for (const Tcase& c : cases)
        EXPECT_EQ(dropTarget(c.dragged, c.underMouse), c.target) << c.what;

    // The lock sits on deep, yet sub and a, one and two levels above it, can't be dragged either,
    // since moving them would carry the locked node along.
    deep->file().locked = true; // a listing of it is being built
    EXPECT_EQ(dropTarget({sub}, b), nullptr);
    EXPECT_EQ(dropTarget({a}, b), nullptr);
    // moveItems has to refuse by itself too, not rely on the caller having asked dropTarget first.
    EXPECT_FALSE(moveItems({a}, b));
    EXPECT_EQ(a->parent(), rootNode());
}

TEST_F(TreeEditsTest, MovedItemsEndUpSortedInTheTarget) {
    TtreeNode* target = addVirtual(rootNode(), "target");
    addVirtual(target, "m");
    addVirtual(target, "Z");
    TtreeNode* b = addVirtual(rootNode(), "b");
    TtreeNode* a = addVirtual(rootNode(), "A");
    ASSERT_TRUE(moveItems({b, a}, target));
    // The order ignores case: comparing bytes would put "Z" before "b" and "m". The order in which
    // the items were passed, b before A, doesn't matter.
    EXPECT_EQ(namesBelow(target), (std::vector<std::string>{"A", "b", "m", "Z"}));
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"target"});
    EXPECT_TRUE(questions().empty());
    EXPECT_TRUE(vfs().modified);
}

TEST_F(TreeEditsTest, ANameAlreadyInTheTargetIsAskedAboutOnce) {
    TtreeNode* target = addVirtual(rootNode(), "target");
    addVirtual(target, "x");
    addVirtual(target, "y");
    TtreeNode* x = addVirtual(rootNode(), "X");
    TtreeNode* y = addVirtual(rootNode(), "Y");
    fakeOwner.answers = {anNo};
    EXPECT_FALSE(moveItems({x, y}, target));
    EXPECT_EQ(x->parent(), rootNode());
    fakeOwner.answers = {anYes};
    EXPECT_TRUE(moveItems({x, y}, target));
    // Two equal texts, one for each call of moveItems: the first was answered No, the second Yes.
    // Both X and Y collide in each call, so asking per name would give more.
    EXPECT_EQ(questions(),
              std::vector<std::string>(
                  2, "An item with the same name is already present in this folder.\rContinue?"));
    // Yes keeps both versions side by side: x and y stay, X and Y join them.
    EXPECT_EQ(namesBelow(target).size(), 4u);
}

TEST_F(TreeEditsTest, RemoveAsksDeletesAndSkipsTheRootAndLockedItems) {
    TtreeNode* a = addVirtual(rootNode(), "a");
    TtreeNode* inA = addVirtual(a, "inA");
    TtreeNode* b = addVirtual(rootNode(), "b");
    TtreeNode* busy = addVirtual(rootNode(), "busy");
    busy->file().locked = true;

    removeItems({rootNode()});
    EXPECT_TRUE(questions().empty()); // only the root: nothing at all

    fakeOwner.answers = {anNo};
    removeItems({a});
    EXPECT_EQ(namesBelow().size(), 3u);

    fakeOwner.answers = {anYes};
    // inA is listed along with its parent a and disappears with it, so the removal must not touch
    // inA again afterwards. The root is passed over silently, busy with a message.
    removeItems({rootNode(), a, inA, b, busy});
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"busy"});
    EXPECT_EQ(messages(), std::vector<std::string>{someLocked});

    settings().deleteDontAsk = true;
    fakeOwner.shown.clear();
    // With the question switched off the lock still holds. A single locked item gets its own
    // message instead of the one about some items.
    removeItems({busy});
    EXPECT_EQ(messages(), std::vector<std::string>{"The item is locked"});
    EXPECT_TRUE(questions().empty());
}

TEST_F(TreeEditsTest, AFolderBecomesVirtualInItsPlaceWithItsDiskContent) {
    put("data/one.txt");
    put("data/inner/two.txt");
    addVirtual(rootNode(), "before");
    TtreeNode* real = add(rootNode(), createFile(path("data")));
    addVirtual(rootNode(), "after");
    // Two marks to follow through the change: the icon is carried over, the comment is not.
    real->file().icon = 77;
    real->file().comment = "goes away";
    changeToVirtualFolder({real});
    EXPECT_EQ(namesBelow(), (std::vector<std::string>{"before", "data", "after"}));
    // The node is looked up by name again, and the old pointer isn't used after the change.
    const Tfile& copy = childNamed("data")->file();
    EXPECT_TRUE(copy.has(nfFolder | nfVirtual));
    EXPECT_EQ(copy.resource, path("data"));
    EXPECT_EQ(copy.icon, 77);
    EXPECT_EQ(copy.comment, "");
    EXPECT_FALSE(copy.locked);
    EXPECT_EQ(namesBelow(copy.treeNode), (std::vector<std::string>{"inner", "one.txt"}));
    EXPECT_EQ(additions().addingCount, -1);
}

TEST_F(TreeEditsTest, SwitchingFolderKindsLeavesLockedOnesAndOtherKindsAlone) {
    TtreeNode* busy = add(rootNode(), createFile(folder("busy")));
    TtreeNode* plain = addVirtual(rootNode(), "plain");
    busy->file().locked = true;
    changeToVirtualFolder({busy, plain, rootNode()});
    changeToRealFolder({busy, plain, rootNode()});
    // Two calls but one message: busy is real and locked, so only the change to virtual concerns
    // it. For the change to real it already has the right kind, and plain has no disk folder.
    EXPECT_EQ(messages(), std::vector<std::string>{someLocked});
    EXPECT_TRUE(busy->file().isRealFolder());
    EXPECT_TRUE(plain->file().has(nfVirtual));
    EXPECT_TRUE(vfs().root().has(nfVirtual));
}

TEST_F(TreeEditsTest, AVirtualFolderBecomesRealUnderItsDiskName) {
    put("data/x.txt");
    std::unique_ptr<Tfile> docs = createFile(path("data"));
    // createFile gives a real folder; the added flag makes it virtual, so addToTree copies x.txt
    // below it as a child node.
    docs->flags |= nfVirtual;
    TtreeNode* position = addVirtual(rootNode(), "unused");
    Tfile* added = addToTree(std::move(docs), nullptr);
    ASSERT_NE(added, nullptr);
    added->setName("Docs");
    ASSERT_EQ(added->treeNode->childCount(), 1u);
    changeToRealFolder({added->treeNode, position});
    // The name given in the tree, "Docs", is lost: the real folder goes back to the name on disk.
    // Its child nodes go too, as the content now comes from the disk.
    EXPECT_EQ(added->name, "data");
    EXPECT_TRUE(added->isRealFolder());
    EXPECT_EQ(added->treeNode->childCount(), 0u);
    EXPECT_TRUE(position->file().has(nfVirtual)); // no disk folder behind it
}

TEST_F(TreeEditsTest, TheRootIsBoundAndUnbound) {
    const std::string shared = folder("shared");
    EXPECT_FALSE(unbindRoot());
    ui.folderToChoose = shared;
    ASSERT_TRUE(bindRootCommand());
    Tfile& root = vfs().root();
    EXPECT_TRUE(root.isRealFolder());
    EXPECT_EQ(root.resource, shared);
    // Binding changes the kind and the disk path of the root but not its name.
    EXPECT_EQ(root.name, "/");
    // A bound root can't be bound again; it has to be unbound first.
    EXPECT_FALSE(bindRoot(folder("other")));

    root.accounts[actUpload] = {"@anyone"};
    root.uploadFilterMask = "*.jpg";
    // Enters the root in the list of upload folders, so that the empty list at the end proves that
    // unbinding took it out.
    updateUploadFolders(root);
    ASSERT_TRUE(unbindRoot());
    EXPECT_TRUE(root.has(nfVirtual));
    EXPECT_EQ(root.resource, "");
    EXPECT_TRUE(root.accounts[actUpload].empty());
    EXPECT_EQ(root.uploadFilterMask, "");
    EXPECT_TRUE(vfs().uploadFolders.empty());
}

TEST_F(TreeEditsTest, ManyItemsAreWarnedAboutOnce) {
    for (int i = 0; i < 1000; ++i)
        addVirtual(rootNode(), "f" + std::to_string(i));
    EXPECT_EQ(treeItemCount(), 1000u);
    // Exactly 1000 items are still accepted without a word; the warning needs 1001.
    manyItemsWarningTick();
    EXPECT_TRUE(messages().empty());
    // Placed one level down to show that the count covers the whole tree, not just the children of
    // the root.
    addVirtual(rootNode()->firstChild(), "one more");
    manyItemsWarningTick();
    // The second tick stays silent because the first one switched the setting off.
    manyItemsWarningTick();
    EXPECT_EQ(messages(), std::vector<std::string>{"You are putting many files.\r"
                                                   "Try using real folders instead of virtual folders.\r"
                                                   "Read documentation or ask on the forum for help."});
    EXPECT_FALSE(settings().manyItemsWarning);
}

} // namespace
} // namespace kiv
