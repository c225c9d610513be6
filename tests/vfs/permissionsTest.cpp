/*
 * Checks who may read, upload to and delete tree nodes. SetUp fills one account list for the
 * tests, which then put lists, or a user and password, on nodes and ask accessFor or
 * accountAllowed about different credentials. For reading and deleting the nearest list decides;
 * for uploading, lists on virtual folders do not count. The last tests look at which accounts a
 * node names and which nodes grant an account something.
 */
#include "vfs/permissions.h"

#include "vfsFixture.h"

namespace kiv {
namespace {

class PermissionsTest : public TvfsTest {
protected:
    void SetUp() override {
        TvfsTest::SetUp();
        Taccount off = user("off", "pw");
        off.enabled = false;
        // v reaches staff through a, p and b contain each other, and bob belongs to no group. The
        // order matters: the last test takes u and v by their positions 0 and 1.
        accountList() = {
            user("u", "pw", {"staff"}), user("v", "pw", {"a"}), group("a", {"staff"}), group("staff"), off,
            user("p", "pw", {"b"}),     group("b", {"p"}),      user("bob", "z")};
    }
    bool reads(const Tfile& node, const std::string& u, const std::string& p) {
        return accessFor(node, u, p);
    }
};

TEST_F(PermissionsTest, NearestListDecidesReading) {
    Tfile& parent = addVirtual(rootNode(), "parent")->file();
    Tfile& child = addVirtual(parent.treeNode, "child")->file();
    parent.accounts[actAccess] = {"@anonymous"};
    EXPECT_TRUE(reads(child, "", ""));
    EXPECT_FALSE(reads(child, "u", "pw"));

    struct {
        TstringList list;
        const char* user;
        const char* pwd;
        bool allowed;
    } table[] = {
        {{"@any account"}, "u", "pw", true},
        {{"@any account"}, "U", "pw", true},    // names ignore case
        {{"@any account"}, "u", "PW", false},   // passwords do not
        {{"@any account"}, "off", "pw", false}, // disabled
        {{"@any account"}, "", "", false},
        {{"@any account"}, "staff", "", false}, // groups cannot log in
        {{"staff"}, "u", "pw", true},
        {{"staff"}, "v", "pw", true},  // through a, which is in staff
        {{"staff"}, "p", "pw", false}, // p and b link each other only
        {{"staff"}, "bob", "z", false},
        {{"@anyone"}, "", "", true},
        {{"@anyone"}, "nobody", "x", true},
        {{"u"}, "u", "pw", true},
        {{"u"}, "u", "", false},
    };
    for (auto& row : table) {
        // The child's own list hides the parent's @anonymous, so a visitor without a login is
        // refused under @any account.
        child.accounts[actAccess] = row.list;
        EXPECT_EQ(reads(child, row.user, row.pwd), row.allowed) << row.list[0] << " " << row.user;
    }

    child.accounts[actAccess] = {"staff"};
    // u itself stays enabled, but a disabled group no longer lets its members in.
    findAccount("staff", true)->enabled = false;
    EXPECT_FALSE(reads(child, "u", "pw"));
}

TEST_F(PermissionsTest, UnrestrictedTreeRefusesOnlyDisabledAccounts) {
    Tfile& f = add(rootNode(), createFile(put("f.txt")))->file();
    EXPECT_TRUE(reads(f, "", ""));
    EXPECT_TRUE(reads(f, "u", "wrong")); // the login check refuses that, not this one
    EXPECT_TRUE(reads(f, "stranger", "x"));
    // With no list anywhere even unknown names may read, yet a disabled account is turned away.
    EXPECT_FALSE(reads(f, "off", "pw"));
    f.flags |= nfNoDownload;
    EXPECT_FALSE(reads(f, "", ""));
}

TEST_F(PermissionsTest, OwnUserAndPasswordDecide) {
    Tfile& top = addVirtual(rootNode(), "top")->file();
    top.accounts[actAccess] = {"@anyone"};
    Tfile& node = addVirtual(top.treeNode, "node")->file();
    // The password differs from z, the one of bob's account, which shows which of the two is
    // compared. The pair also overrides the @anyone inherited from top.
    node.user = "bob";
    node.pwd = "x";
    EXPECT_TRUE(reads(node, "bob", "x"));
    EXPECT_TRUE(reads(node, "BOB", "x"));
    EXPECT_FALSE(reads(node, "bob", "z")); // even the account's own password
    EXPECT_FALSE(reads(node, "", ""));
    EXPECT_FALSE(reads(node, "u", "pw"));
    // Below it the same holds, and a list there decides before it.
    Tfile& below = addVirtual(node.treeNode, "below")->file();
    EXPECT_TRUE(reads(below, "bob", "x"));
    EXPECT_FALSE(reads(below, "u", "pw"));
    below.accounts[actAccess] = {"u"};
    EXPECT_TRUE(reads(below, "u", "pw"));
}

TEST_F(PermissionsTest, UploadAndDelete) {
    Tfile& virt = addVirtual(rootNode(), "v")->file();
    virt.accounts[actUpload] = {"@anyone"};
    Tfile& real = add(virt.treeNode, createFile(folder("in")))->file();
    // This folder exists on disk without a node in the tree, so its URL resolves to a temporary
    // node, unlike tree-sub.
    folder("in/sub");
    Tfile& realSub = add(real.treeNode, createFile(folder("in/tree-sub")))->file();
    TnodeHandle tempSub = nodeFromURL("/v/in/sub");
    ASSERT_TRUE(tempSub);
    Tcredentials anon, u{"u", "pw"}, wrong{"u", "bad"};

    // An upload list of a virtual folder is never consulted.
    EXPECT_FALSE(accountAllowed(actUpload, anon, &virt));
    EXPECT_FALSE(accountAllowed(actUpload, anon, &real));

    real.accounts[actUpload] = {"staff"};
    for (const Tfile* n : {&real, &realSub, tempSub.get()}) {
        EXPECT_TRUE(accountAllowed(actUpload, u, n)) << n->name;
        EXPECT_FALSE(accountAllowed(actUpload, wrong, n)) << n->name;
        EXPECT_FALSE(accountAllowed(actUpload, anon, n)) << n->name;
    }
    real.accounts[actUpload] = {"@anonymous"};
    EXPECT_TRUE(accountAllowed(actUpload, anon, tempSub.get()));
    EXPECT_FALSE(accountAllowed(actUpload, u, tempSub.get()));
    EXPECT_FALSE(accountAllowed(actUpload, anon, &virt));
    EXPECT_FALSE(accountAllowed(actUpload, anon, nullptr));

    // Deleting follows the nearest non-empty list, virtual folders included.
    EXPECT_FALSE(accountAllowed(actDelete, u, tempSub.get()));
    virt.accounts[actDelete] = {"@any account"};
    EXPECT_TRUE(accountAllowed(actDelete, u, tempSub.get()));
    EXPECT_FALSE(accountAllowed(actDelete, wrong, tempSub.get()));
    EXPECT_FALSE(accountAllowed(actDelete, Tcredentials{"off", "pw"}, tempSub.get()));
    // This nearer list replaces the one on the virtual folder: u passed there as any account and
    // now fails, while the account v passes, even written as V.
    real.accounts[actDelete] = {"v"};
    EXPECT_FALSE(accountAllowed(actDelete, u, tempSub.get()));
    EXPECT_TRUE(accountAllowed(actDelete, Tcredentials{"V", "pw"}, tempSub.get()));
}

TEST_F(PermissionsTest, NodeListsStaySortedAndUnique) {
    Tfile& real = add(rootNode(), createFile(folder("in")))->file();
    // The empty entry goes, and U counts as a duplicate of u, whose first spelling stays. Sorting
    // puts @anyone in front.
    setNodeAccounts(real, actUpload, {"u", "", "Staff", "U", "@anyone"});
    EXPECT_EQ(real.accounts[actUpload], (TstringList{"@anyone", "Staff", "u"}));
    EXPECT_EQ(vfs().uploadFolders, TstringList{path("in")});
    setNodeAccounts(real, actUpload, {});
    EXPECT_TRUE(vfs().uploadFolders.empty());
}

TEST_F(PermissionsTest, WhoIsNamed) {
    Tfile& top = addVirtual(rootNode(), "top")->file();
    top.accounts[actAccess] = {"@anonymous", "ghost", "staff", "u"};
    Tfile& node = addVirtual(top.treeNode, "node")->file();
    bool inherited = false;
    EXPECT_EQ(node.accountsFor(actAccess, true, &inherited), (TstringList{"@anonymous", "staff", "u"}));
    EXPECT_TRUE(inherited);
    // With false, special names and groups are dropped, not expanded: v is in staff through a but
    // does not appear.
    EXPECT_EQ(node.accountsFor(actAccess, false), TstringList{"u"});
    // The node's own user takes the place of the inherited list, so inherited is set back to
    // false.
    node.user = "bob";
    EXPECT_EQ(node.accountsFor(actAccess, true, &inherited), TstringList{"bob"});
    EXPECT_FALSE(inherited);
    top.accounts[actUpload] = {"u"};
    EXPECT_TRUE(node.accountsFor(actUpload, true).empty()); // not on a virtual folder
}

TEST_F(PermissionsTest, AccountsPageListsTheGrantingNodes) {
    Tfile& top = addVirtual(rootNode(), "top")->file();
    top.accounts[actAccess] = {"u"};
    top.accounts[actDelete] = {"staff"};
    Tfile& real = add(top.treeNode, createFile(folder("in")))->file();
    real.accounts[actUpload] = {"@any account"};
    // A node is listed for what its own lists grant, so "in" does not repeat the access inherited
    // from top. A right gained through a group names the group that is on the list.
    EXPECT_EQ(nodesGranting(accountList()[0]),
              (TstringList{"top [Access, Delete via staff]", "in [Upload]"}));
    EXPECT_EQ(nodesGranting(accountList()[1]), (TstringList{"top [Delete via staff]", "in [Upload]"}));
    // @any account covers no groups, so "in" is missing here.
    EXPECT_EQ(nodesGranting(*findAccount("staff", true)), TstringList{"top [Delete]"});
}

} // namespace
} // namespace kiv
