/*
 * Adds real files and folders from a temporary disk folder to the tree and checks what the tree,
 * the window and the owner have seen afterwards. A test prepares settings and queued answers
 * first, because addItems runs to its end, questions included, before it returns. Questions,
 * messages and status texts are then read from fakeOwner, while selections, edits and the abort
 * button are read from ui. additions() is shared by the whole run of an addition: its addingCount
 * is -1 when idle, and the pending events handled during a long addition can read it or set
 * abortAdding.
 */
#include "additionsFixture.h"
#include "platform/eventLoop.h"
#include "util/files.h"

#include <filesystem>
#include <unistd.h>

namespace kiv {
namespace {

using AdditionsTest = TadditionsTest;

// Compared with rfind(..., 0), which gives 0 only if the question begins with this text, so the
// rest of the wording is left open here.
const char* const folderKindStart = "What kind of folder do you want?";
const char* const abortedText = "File addition was aborted.\rThe list of files is incomplete.";

TEST_F(AdditionsTest, SingleFileIsAddedSelectedAndItsUrlCopied) {
    // A fixed port gives the copied URL a part that can be searched for. The search text ends at
    // the "a" of "a b.txt", so the test doesn't depend on how the blank is written in a URL.
    settings().port = "8080";
    // The line break at the end must not count as a second path, or the addition would no longer
    // be one of a single item.
    Tfile* added = addItems(put("a b.txt") + "\r\n", nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"a b.txt"});
    EXPECT_TRUE(added->isFile());
    // The node has to come back unlocked: a lock left behind would make later moves and removals
    // refuse it.
    EXPECT_FALSE(added->locked);
    EXPECT_EQ(fakeOwner.clipboard, added->fullURL());
    EXPECT_NE(fakeOwner.clipboard.find(":8080/a"), std::string::npos);
    // One show and one hide, in this order. A missing hide would leave the button in the window
    // after the addition has ended.
    EXPECT_EQ(ui.abortButton, (std::vector<bool>{true, false}));
    EXPECT_EQ(ui.selected, std::vector<TtreeNode*>{added->treeNode});
    EXPECT_TRUE(vfs().modified);
    EXPECT_EQ(additions().addingCount, -1);
    EXPECT_TRUE(questions().empty());
}

TEST_F(AdditionsTest, NothingForEmptyTextAndNoCopyWhenSwitchedOff) {
    EXPECT_EQ(addItems("", nullptr), nullptr);
    EXPECT_EQ(addItems(" \r\n", nullptr), nullptr);
    EXPECT_TRUE(namesBelow().empty());
    settings().copyUrlOnAddition = false;
    ASSERT_NE(addItems(put("f"), nullptr), nullptr);
    EXPECT_EQ(fakeOwner.clipboard, "");
}

TEST_F(AdditionsTest, NamesPresentAskOnceAndYesMakesThemUnique) {
    // With the kind preset no question about it comes up, so the question recorded further down
    // can only be the one about the name.
    settings().addFolderDefault = "real";
    const std::string data = folder("data");
    ASSERT_NE(addItems(data, nullptr), nullptr);
    EXPECT_TRUE(questions().empty());

    fakeOwner.answers = {anNo};
    EXPECT_EQ(addItems(data, nullptr), nullptr);
    EXPECT_EQ(questions(), std::vector<std::string>{"1 item(s) already exists:\rdata\r\rContinue?"});
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"data"});

    fakeOwner.answers = {anYes};
    Tfile* second = addItems(data, nullptr);
    ASSERT_NE(second, nullptr);
    // The number in a free name starts at 2: "data" is taken, so the second node becomes "data
    // (2)". Only the caption changes; both nodes stand for the same disk folder.
    EXPECT_EQ(namesBelow(), (std::vector<std::string>{"data", "data (2)"}));
    EXPECT_EQ(second->resource, data);
    EXPECT_TRUE(second->isRealFolder());
}

TEST_F(AdditionsTest, MoreThanFiftyNamesPresentAreCountedAsFiftyPlus) {
    // 52 is two more than the question lists: f0 to f49 are named, f50 and f51 are not, and the
    // count is shown as "50+" instead of 52.
    std::string lines;
    for (int i = 0; i < 52; ++i) {
        const std::string name = "f" + std::to_string(i);
        addVirtual(rootNode(), name);
        lines += put(name) + "\n";
    }
    fakeOwner.answers = {anNo};
    EXPECT_EQ(addItems(lines, nullptr), nullptr);
    // This must stop the test on failure, since front() of an empty vector is undefined.
    ASSERT_EQ(questions().size(), 1u);
    const std::string q = questions().front();
    EXPECT_EQ(q.rfind("50+ item(s) already exists:\rf0, f1, ", 0), 0u) << q;
    EXPECT_NE(q.find(", f49\r\rContinue?"), std::string::npos) << q;
    EXPECT_EQ(q.find("f50"), std::string::npos);
}

TEST_F(AdditionsTest, UploadInTheNameAsksAndYesOpensTheFolderToAnyone) {
    struct Tcase {
        Tanswer answer;
        TstringList uploaders;
    };
    // Both cases use the same folder name, so the tree is emptied in each round; otherwise the
    // second round would also raise the question about a name already present. Clearing the record
    // makes front() the question of the current round.
    for (const Tcase& c : {Tcase{anYes, {"@anyone"}}, Tcase{anNo, {}}}) {
        vfs().reset();
        fakeOwner.shown.clear();
        fakeOwner.answers = {c.answer};
        // The answer makes the folder real without asking its kind.
        Tfile* added = addItems(folder("My Uploads"), nullptr);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(questions().front(), "Do you want ANYONE to be able to upload to this folder?");
        EXPECT_EQ(added->accounts[actUpload], c.uploaders);
        // Only Yes settles the folder kind along with the upload right, so the single question and
        // the real kind are checked for that answer alone.
        if (c.answer == anYes) {
            EXPECT_EQ(questions().size(), 1u);
            EXPECT_TRUE(added->isRealFolder());
            // The list holds the disk path of the folder, not its name in the tree.
            EXPECT_EQ(vfs().uploadFolders, TstringList{added->resource});
        }
    }
}

TEST_F(AdditionsTest, AFileNamedForUploadsIsAskedAboutToo) {
    fakeOwner.answers = {anYes};
    Tfile* added = addItems(put("upload.txt"), nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(questions(),
              std::vector<std::string>{"Do you want ANYONE to be able to upload to this folder?"});
    EXPECT_EQ(added->accounts[actUpload], TstringList{"@anyone"});
}

TEST_F(AdditionsTest, TemplateFilesAreOfferedForInstalling) {
    std::string installed;
    // The hook only records the path, so nothing is installed. It refers to a local variable,
    // which is fine because TearDown puts the saved hooks back before another test can call it.
    optionsHooks().installTemplateFile = [&](const std::string& f) { installed = f; };
    // The extension is in capitals to show that templates are recognised whatever the case.
    const std::string tpl = put("look.TPL");
    fakeOwner.answers = {anYes};
    // A null result is no failure here: the template was used up by the installation and no node
    // was made for it.
    EXPECT_EQ(addItems(tpl, nullptr), nullptr);
    EXPECT_EQ(installed, tpl);
    EXPECT_TRUE(namesBelow().empty());
    EXPECT_EQ(questions(), std::vector<std::string>{"Install this template?"});

    // Emptied so that the check after No can tell whether the hook ran a second time.
    installed.clear();
    fakeOwner.answers = {anNo};
    EXPECT_NE(addItems(tpl, nullptr), nullptr);
    EXPECT_EQ(installed, "");
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"look.TPL"});
}

TEST_F(AdditionsTest, VirtualFolderCopiesItsDiskSubtreeLeavingOutDescriptionFiles) {
    settings().addFolderDefault = "virtual";
    // Of these nine files only a.txt, b.txt and c.txt get nodes. Names with a leading dot are left
    // out, folders included, so .dotdir/x is never reached; the others describe files and are
    // recognised by name, DESCRIPT.ION also in capitals.
    put("docs/a.txt");
    put("docs/.hidden");
    put("docs/.dotdir/x");
    put("docs/kiv.comments.txt");
    put("docs/a.txt.comment");
    put("docs/DESCRIPT.ION");
    put("docs/sums.md5");
    put("docs/sub/b.txt");
    put("docs/sub/deeper/c.txt");
    Tfile* docs = addItems(path("docs"), nullptr);
    ASSERT_NE(docs, nullptr);
    EXPECT_TRUE(docs->has(nfFolder | nfVirtual));
    // The virtual folder keeps its disk path although its children are now nodes of their own.
    // Turning it back into a real folder depends on that path.
    EXPECT_EQ(docs->resource, path("docs"));
    EXPECT_EQ(namesBelow(docs->treeNode), (std::vector<std::string>{"a.txt", "sub"}));
    TtreeNode* sub = childNamed("sub", docs->treeNode);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->file().has(nfFolder | nfVirtual));
    EXPECT_EQ(namesBelow(sub), (std::vector<std::string>{"b.txt", "deeper"}));
    EXPECT_EQ(namesBelow(childNamed("deeper", sub)), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(childNamed("a.txt", docs->treeNode)->file().resource, path("docs/a.txt"));
}

TEST_F(AdditionsTest, DescriptionFilesAreCopiedWhenTheirFeatureIsOff) {
    settings().addFolderDefault = "virtual";
    // Each switch releases its own sort of file: .md5, .comment and descript.ion. The file
    // kiv.comments.txt stays out even with all three off.
    settings().enableFingerprints = false;
    settings().loadSingleCommentFiles = false;
    settings().supportDescriptIon = false;
    put("d/a.comment");
    put("d/descript.ion");
    put("d/kiv.comments.txt");
    put("d/s.md5");
    Tfile* d = addItems(path("d"), nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(namesBelow(d->treeNode), (std::vector<std::string>{"a.comment", "descript.ion", "s.md5"}));
}

TEST_F(AdditionsTest, FolderKindIsAskedOnceForSeveralFolders) {
    // A blank line between paths is no path.
    const std::string lines = folder("one") + "\r\n \r\n" + folder("two") + "\r\n" + folder("three");
    put("two/inside.txt");
    settings().autoComment = true;
    // One No has to serve all three folders and means virtual. Asking for each folder would record
    // three questions instead of one.
    fakeOwner.answers = {anNo};
    ASSERT_NE(addItems(lines, nullptr), nullptr);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions().front().rfind(folderKindStart, 0), 0u);
    EXPECT_NE(questions().front().find("Not sure? Hint: most time you need real folders!"),
              std::string::npos);
    EXPECT_EQ(namesBelow(), (std::vector<std::string>{"one", "two", "three"}));
    for (auto& kid : rootNode()->children())
        EXPECT_TRUE(kid->file().has(nfVirtual)) << kid->caption();
    EXPECT_EQ(namesBelow(childNamed("two")), std::vector<std::string>{"inside.txt"});
    // Several items: no comment question.
    EXPECT_TRUE(fakeOwner.textsOf(TfakeOwner::fkAskText).empty());
}

TEST_F(AdditionsTest, ClosingTheFolderKindQuestionEndsTheWholeAddition) {
    // The folder stands between two files on purpose: first.txt is in the tree before the question
    // and stays there, while last.txt is never reached. The result is null even though one item
    // was added.
    const std::string lines = put("first.txt") + "\n" + folder("dir") + "\n" + put("last.txt");
    fakeOwner.answers = {anCancel};
    EXPECT_EQ(addItems(lines, nullptr), nullptr);
    EXPECT_EQ(namesBelow(), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(additions().addingCount, -1);
}

TEST_F(AdditionsTest, TheHeadlessAnswerToTheFolderKindIsARealFolder) {
    setAdditionsUI(nullptr); // the default window parts ask through the owner
    Tfile* added = addItems(folder("big"), nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isRealFolder());
}

TEST_F(AdditionsTest, AddsBelowTheNearestFolderOfTheTarget) {
    TtreeNode* box = addVirtual(rootNode(), "box");
    TtreeNode* file = add(box, createFile(put("in-box.txt")));
    // The target is a file, which can't hold children, so the new node goes into box, the folder
    // around it, behind the child already there.
    Tfile* added = addItems(put("new.txt"), file);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->treeNode->parent(), box);
    EXPECT_EQ(namesBelow(box), (std::vector<std::string>{"in-box.txt", "new.txt"}));
}

TEST_F(AdditionsTest, CommentIsAskedForASingleItemWhenAutoCommentIsOn) {
    settings().autoComment = true;
    // The markup has to reach the node unchanged, as the question itself invites the user to type
    // HTML.
    fakeOwner.textAnswers = {std::string("nice<br>file")};
    Tfile* added = addItems(put("c.txt"), nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->comment, "nice<br>file");
    EXPECT_EQ(ui.broughtToFront, 1);
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkAskText),
              std::vector<std::string>{
                  "Please insert a comment for \"c.txt\".\rYou should use HTML: <br> for break line."});

    // No text stands for a closed question. That refuses the comment only; the item is added all
    // the same.
    fakeOwner.textAnswers = {std::nullopt};
    Tfile* declined = addItems(put("d.txt"), nullptr);
    ASSERT_NE(declined, nullptr);
    EXPECT_EQ(declined->comment, "");
}

TEST_F(AdditionsTest, EventsRunEverySixteenItemsWhileLoadingIsRefused) {
    settings().addFolderDefault = "virtual";
    // The folder counts as an item too, which makes 41. Pending events are handled at items 16 and
    // 32, and the next round would be due at 48, so exactly two are expected.
    for (int i = 0; i < 40; ++i)
        put("many/f" + std::to_string(100 + i));
    std::vector<int> countsSeen;
    // A pipe that stays readable stands for a client whose request waits: each round of pending
    // events serves it once.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    mainLoop().watch(fds[0], ioRead, [&](uint32_t) {
        countsSeen.push_back(additions().addingCount);
        EXPECT_TRUE(addingItems());
        EXPECT_TRUE(rootNode()->file().isLocked()); // the tree above the new items can't be removed
    });
    ASSERT_NE(addItems(path("many"), nullptr), nullptr);
    // The watch is removed before the descriptors are closed, because its callback refers to
    // countsSeen and a closed descriptor number can be given out again.
    mainLoop().unwatch(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(countsSeen, (std::vector<int>{16, 32}));
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkStatus),
              (std::vector<std::string>{"Adding item #16", "Adding item #32"}));
    EXPECT_EQ(namesBelow(childNamed("many")).size(), 40u);
    EXPECT_FALSE(addingItems());
}

TEST_F(AdditionsTest, AbortKeepsWhatWasAddedAndSaysSo) {
    settings().addFolderDefault = "virtual";
    for (int i = 0; i < 40; ++i)
        put("many/f" + std::to_string(100 + i));
    // Posted work waits until the loop handles events, which first happens inside addItems at the
    // 16th item. The folder is item 1 and its files are items 2 to 16, so 15 files remain below
    // it. Unlike a cancelled kind question, an abort still returns the added node.
    mainLoop().post([] { additions().abortAdding = true; });
    Tfile* added = addItems(path("many"), nullptr);
    ASSERT_NE(added, nullptr);
    // The 16th item was in the tree when the button was pressed.
    EXPECT_EQ(namesBelow(added->treeNode).size(), 15u);
    EXPECT_EQ(messages(), std::vector<std::string>{abortedText});
    EXPECT_EQ(ui.abortButton, (std::vector<bool>{true, false}));
    EXPECT_EQ(additions().addingCount, -1);
}

TEST_F(AdditionsTest, ALinkBackToAnOuterFolderIsNotFollowedForever) {
    settings().addFolderDefault = "virtual";
    put("loop/a.txt");
    // Followed blindly, the link would give again/again/again without end. The link gets a node,
    // but nothing is copied below it.
    std::filesystem::create_directory_symlink(path("loop"), path("loop/again"));
    Tfile* added = addItems(path("loop"), nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(namesBelow(added->treeNode), (std::vector<std::string>{"a.txt", "again"}));
    EXPECT_EQ(childNamed("again", added->treeNode)->childCount(), 0u);
}

TEST_F(AdditionsTest, AutomaticFingerprintsAreSavedForSmallFiles) {
    // The limit of 1 lets a file of 3 bytes through and stops one of 3000, so it isn't counted in
    // bytes.
    settings().autoFingerprint = 1;
    put("small.txt", "abc");
    put("big.bin", std::string(3000, 'x'));
    ASSERT_NE(addItems(path("small.txt") + "\n" + path("big.bin"), nullptr), nullptr);
    // The file holds just the 32 hexadecimal digits in capitals, with neither a file name nor a
    // line break.
    EXPECT_EQ(loadFile(path("small.txt.md5")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_FALSE(std::filesystem::exists(path("big.bin.md5")));
    EXPECT_EQ(childNamed("small.txt")->file().size, 3);
}

TEST_F(AdditionsTest, AddToTreeRefusesANameThatIsThere) {
    addVirtual(rootNode(), "Same");
    // Names are compared without regard to case, so "same" and "SAME" both collide with "Same".
    // The result is null and the tree keeps its single child.
    EXPECT_EQ(addToTree(createVirtualFolder("same"), nullptr), nullptr);
    EXPECT_EQ(addToTreeWithUI(createVirtualFolder("SAME"), nullptr, true), nullptr);
    EXPECT_EQ(rootNode()->childCount(), 1u);
}

TEST_F(AdditionsTest, AddFilesSkipsNamesPresentAndRemembersTheFolder) {
    settings().autoComment = true;
    addVirtual(rootNode(), "b.txt");
    // Unlike addItems, this command drops names already present without asking: b.txt is passed
    // over and only a.txt is added.
    ui.filesToChoose = {put("pick/a.txt"), put("pick/b.txt")};
    addFilesCommand(nullptr);
    EXPECT_EQ(namesBelow(), (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_TRUE(fakeOwner.shown.empty()); // nothing said, no comment asked for several files
    EXPECT_EQ(settings().lastDialogFolder, path("pick"));
}

TEST_F(AdditionsTest, AddFolderAndDropGoThroughTheQuestions) {
    settings().addFolderDefault = "real";
    ui.folderToChoose = folder("chosen");
    ASSERT_NE(addFolderCommand(nullptr), nullptr);
    // For a chosen folder the folder itself is remembered, whereas for chosen files it is the
    // folder they are in.
    EXPECT_EQ(settings().lastDialogFolder, path("chosen"));
    TtreeNode* box = addVirtual(rootNode(), "box");
    Tfile* last = dropFiles({put("x.txt"), path("chosen")}, box);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(namesBelow(box), (std::vector<std::string>{"x.txt", "chosen"}));
    EXPECT_TRUE(questions().empty()); // "chosen" is at the root, not in box
}

TEST_F(AdditionsTest, NewFoldersAndLinksGetFreeNamesAndOpenForEditing) {
    TtreeNode* box = addVirtual(rootNode(), "box");
    Tfile* f1 = newEmptyFolder(box);
    Tfile* f2 = newEmptyFolder(box);
    Tfile* link = newLink(box);
    ASSERT_TRUE(f1 && f2 && link);
    EXPECT_EQ(namesBelow(box), (std::vector<std::string>{"New folder", "New folder (2)", "New link"}));
    EXPECT_TRUE(f1->has(nfFolder | nfVirtual));
    EXPECT_TRUE(link->isLink());
    // The window records the name at the moment editing starts, so this also shows that the number
    // was added before the editor opened.
    EXPECT_EQ(ui.editedNames, (std::vector<std::string>{"New folder", "New folder (2)"}));
    EXPECT_EQ(ui.editedLinks, std::vector<std::string>{"New link"});
    EXPECT_EQ(ui.selected.back(), link->treeNode);
}

TEST_F(AdditionsTest, PendingPathsWaitForTheTickAndKeepTheSelection) {
    TtreeNode* box = addVirtual(rootNode(), "box");
    queuePath(put("p1.txt"));
    queuePath(put("p2.txt"));
    EXPECT_TRUE(namesBelow(box).empty());
    {
        // While this object lives an addition counts as running, so addPendingPaths must leave the
        // queue alone. The paths aren't lost: the call after the block adds both, in the order
        // they were queued.
        const TadditionRun running;
        addPendingPaths(box);
        EXPECT_TRUE(namesBelow(box).empty()); // not while another addition runs
    }
    addPendingPaths(box);
    EXPECT_EQ(namesBelow(box), (std::vector<std::string>{"p1.txt", "p2.txt"}));
    EXPECT_TRUE(additions().pendingPaths.empty());
    // Adding the queued files must not leave the selection on the last of them; it ends on the
    // folder that was passed in.
    EXPECT_EQ(ui.selected.back(), box);
}

} // namespace
} // namespace kiv
