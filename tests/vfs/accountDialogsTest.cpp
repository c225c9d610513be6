/*
 * Checks the logic behind the account dialogs against a fake owner, which supplies prepared
 * answers and records the messages and questions shown. The first tests edit a plain list of
 * accounts. The later ones go through the tree: editing works on a copy of the account list, and
 * applying it carries renames and deletions into the names that nodes refer to. Credentials set on
 * nodes must also stay in step with the index of users in the tree.
 */
#include "vfs/accountDialogs.h"

#include "vfsFixture.h"

namespace kiv {
namespace {

using AccountDialogsTest = TvfsTest;

// Shared by the new account checks and the invalid password message, which puts its own first line
// before it.
const std::string forbidden = "The characters below are not allowed\r/\\:?*\"<>|;&&@";

TEST_F(AccountDialogsTest, NewAccountChecks) {
    // An entirely empty entry is no error, because it stands for closing the dialog. A password
    // without a user is one. The forbidden characters apply to names and passwords alike.
    struct {
        TnewAccountEntry entry;
        std::string error;
    } table[] = {
        {{"ann", "pw", "pw"}, ""},
        {{"", "", ""}, ""},
        {{"a:b", "pw", "pw"}, forbidden},
        {{"ann", "p;w", "p;w"}, forbidden},
        {{"", "pw", "pw"}, "User is mandatory"},
        {{"ann", "pw", "pW"}, "The two passwords you entered don't match"},
    };
    for (auto& row : table)
        EXPECT_EQ(newAccountError(row.entry), row.error) << row.entry.user << "/" << row.entry.pwd;
}

TEST_F(AccountDialogsTest, NewAccountDialogRepeatsUntilAcceptable) {
    TaccountList list{user("bob", "x"), group("staff")};
    // "BOB" clashes with "bob" and brings the dialog up again. The second entry is trimmed before
    // it is checked, otherwise " pw" and "pw " would not match.
    std::vector<TnewAccountEntry> typed{{"BOB", "1", "1"}, {" ann ", " pw", "pw "}};
    std::size_t shown = 0;
    auto dialog = [&](TnewAccountEntry& e) {
        // Running out of entries acts as a cancel, so a loop that keeps rejecting them ends
        // instead of spinning.
        if (shown == typed.size()) return false;
        e = typed[shown++];
        return true;
    };
    Taccount* a = newAccount(list, dialog);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->user, "ann");
    EXPECT_EQ(a->pwd, "pw");
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkMessage), std::vector<std::string>{"Username already exists"});

    // Only user accounts count as taken; an empty name closes without an account.
    typed = {{"staff", "", ""}};
    shown = 0;
    EXPECT_NE(newAccount(list, dialog), nullptr);
    typed = {{"", "", ""}};
    shown = 0;
    EXPECT_EQ(newAccount(list, dialog), nullptr);
    // Three accounts plus the new user "staff", which may share its name with the group; the empty
    // entry added nothing.
    EXPECT_EQ(list.size(), 4u);

    // The owner's own dialog is the default.
    fakeOwner.userPassAnswers = {std::make_pair(std::string("carl"), std::string("c"))};
    ASSERT_NE(newAccount(list), nullptr);
    EXPECT_EQ(list.back().user, "carl");
}

TEST_F(AccountDialogsTest, EditingAccounts) {
    TaccountList list{user("bob", "x", {"staff"}), group("staff"), user("new user", "")};
    // "new user" is taken, so the added account gets a number.
    std::size_t added = addAccount(list);
    EXPECT_EQ(list[added].user, "new user (2)");

    // A name that is blank after trimming gives up the rename without a message.
    EXPECT_EQ(renameAccount(list, 0, "  "), rnCancelled);
    // Unlike for a new account, a group's name counts as taken here, whatever its case.
    EXPECT_EQ(renameAccount(list, 0, "STAFF"), rnRetry);
    EXPECT_EQ(renameAccount(list, 0, "a@b"), rnRetry);
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkMessage),
              (std::vector<std::string>{"Username already used.", "Invalid username"}));
    EXPECT_EQ(renameAccount(list, 0, "Bob"), rnRenamed); // its own name in other letters
    EXPECT_EQ(renameAccount(list, 1, " team "), rnRenamed);
    // Renaming a group also updates the links of its members, so bob stays in it.
    EXPECT_EQ(list[0].link, TstringList{"team"});

    EXPECT_FALSE(setAccountPassword(list[0], "a|b"));
    EXPECT_EQ(list[0].pwd, "x");
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkMessage).back(), "Invalid password.\r" + forbidden);
    // An empty password is accepted, while a refused one, as above, leaves the old password in
    // place.
    EXPECT_TRUE(setAccountPassword(list[0], ""));

    // The text is split at semicolons, trimmed, and cleared of blanks and of repeats in other
    // letters. Names that match no account are kept and merely reported.
    setMemberOf(list, 0, " team ; ghost;TEAM;; other ");
    EXPECT_EQ(list[0].link, (TstringList{"team", "ghost", "other"}));
    EXPECT_EQ(
        fakeOwner.textsOf(TfakeOwner::fkMessage).back(),
        "Cannot find these linked usernames: ghost, other\rThis is abnormal, but you may add them later.");

    fakeOwner.answers = {anYes};
    EXPECT_TRUE(confirmAccountDeletion());
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkAsk).back(), "Delete?");
}

TEST_F(AccountDialogsTest, ChoosingGroups) {
    TaccountList list{group("g1"), user("u", "", {"ghost", "g1"}), group("g2")};
    // A group isn't offered itself as a choice.
    EXPECT_EQ(groupChoices(list, 0), TstringList{"g2"});
    EXPECT_EQ(groupChoices(list, 1), (TstringList{"g1", "g2"}));
    fakeOwner.selectionAnswers = {std::vector<bool>{false, true}};
    EXPECT_TRUE(chooseGroups(list, 1));
    // The answers go with the choices g1 and g2, so g1 is unlinked and g2 linked. "ghost" wasn't
    // among the choices, so the dialog leaves it alone.
    EXPECT_EQ(list[1].link, (TstringList{"ghost", "g2"}));
    EXPECT_EQ(fakeOwner.shown.back().caption, "Select groups");
    // No selection at all means cancelled, which differs from a selection with nothing ticked.
    fakeOwner.selectionAnswers = {std::nullopt};
    EXPECT_FALSE(chooseGroups(list, 1));
    EXPECT_EQ(list[1].link, (TstringList{"ghost", "g2"}));
}

TEST_F(AccountDialogsTest, ConfirmingBringsTheTreeUpToDate) {
    accountList() = {user("ann", "1"), user("bob", "2"), group("staff")};
    Tfile& top = addVirtual(rootNode(), "top")->file();
    top.accounts[actAccess] = {"@anyone", "ann", "bob", "ghost", "staff"};
    Tfile& inner = addVirtual(top.treeNode, "inner")->file();
    inner.accounts[actDelete] = {"*mask", "BOB", ""};

    TaccountList edited = beginAccountsEditing();
    // Each copy remembers the name it started with; that is how the renames are recognised when
    // the edit is applied.
    EXPECT_EQ(edited[1].wasUser, "bob");
    ASSERT_EQ(renameAccount(edited, 1, "zed"), rnRenamed);
    ASSERT_EQ(renameAccount(edited, 0, "bob"), rnRenamed); // a name freed by the other rename
    edited.pop_back();                                     // staff deleted
    applyAccountsEditing(edited);

    // All renames have to be looked up by the old names at once. Done one after the other, ann
    // would become bob and then zed. "ghost" and the deleted "staff" match no account and go,
    // while "@anyone" is kept.
    EXPECT_EQ(top.accounts[actAccess], (TstringList{"@anyone", "bob", "zed"}));
    // "BOB" is found in spite of its case, the empty name is dropped and the mask stays.
    EXPECT_EQ(inner.accounts[actDelete], (TstringList{"*mask", "zed"}));
    EXPECT_TRUE(vfs().modified);
    EXPECT_EQ(accountList()[0].user, "bob");

    // Renames are applied once: checking again (as after loading a file) changes nothing.
    vfs().modified = false;
    // If the old names were still remembered, this second pass would turn the new bob into zed.
    updateAccountReferences();
    EXPECT_EQ(top.accounts[actAccess], (TstringList{"@anyone", "bob", "zed"}));
    EXPECT_FALSE(vfs().modified);
}

TEST_F(AccountDialogsTest, NodeCredentialsStayInStepWithTheIndex) {
    Tfile& folderNode = addVirtual(rootNode(), "f")->file();
    Tfile& link = add(rootNode(), createLink("l"))->file();
    folderNode.user = "old";
    folderNode.pwd = "o";
    // The fields were set directly, so the index has to be told by hand; setNodesCredentials does
    // both.
    usersInVFS().track("old", "o");

    EXPECT_TRUE(setNodesCredentials({&folderNode}, "bob", "x"));
    EXPECT_FALSE(usersInVFS().match("old", "o"));
    EXPECT_TRUE(usersInVFS().match("bob", "x"));
    EXPECT_TRUE(fakeOwner.textsOf(TfakeOwner::fkAsk).empty());

    fakeOwner.answers = {anNo};
    // One link among the nodes is enough to raise the question, and a no leaves all of them
    // unchanged, the folder included.
    EXPECT_FALSE(setNodesCredentials({&folderNode, &link}, "ann", "y"));
    EXPECT_EQ(folderNode.user, "bob");
    ASSERT_EQ(fakeOwner.textsOf(TfakeOwner::fkAsk).size(), 1u);
    // rfind with position 0 tests only the start of the text, so this checks the opening line.
    EXPECT_EQ(fakeOwner.textsOf(TfakeOwner::fkAsk)[0].rfind("Links are NOT actually protected.\r", 0), 0u);

    resetNodesCredentials({&folderNode});
    EXPECT_EQ(folderNode.user, "");
    EXPECT_TRUE(usersInVFS().empty());
    EXPECT_TRUE(vfs().modified);
}

} // namespace
} // namespace kiv
