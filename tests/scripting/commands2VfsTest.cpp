// VFS and account commands over the small tree of the fixture.

#include "commands2Fixture.h"
#include "vfs/urls.h"

namespace kiv {
namespace {

using Vfs = Commands2Test;

// Finds a node of the tree by its URL, or gives null. A handle that owns its node destroys it when
// this function returns, so such a node is reported as null rather than as a dangling pointer.
Tfile* node(const std::string& url) {
    TnodeHandle h = nodeFromURL(url);
    return h.ownsNode() ? nullptr : h.get();
}

// A blank means the folder was added and an empty result that nothing was done, as with a missing
// disk folder or a missing parent.
TEST_F(Vfs, AddFolder) {
    std::filesystem::create_directories(folder + "/disk2");
    EXPECT_EQ(run("{.add folder|real|" + folder + "/disk2.}"), " ");
    ASSERT_NE(node("/disk2"), nullptr);
    EXPECT_TRUE(node("/disk2")->isRealFolder());
    // The third parameter is the place in the tree, its last part being the new name. Without it
    // the node takes the name of the disk folder and goes below the root.
    EXPECT_EQ(run("{.add folder|real|" + folder + "/disk2|/v/renamed.}"), " ");
    EXPECT_EQ(node("/v/renamed")->resource, folder + "/disk2");
    EXPECT_EQ(run("{.add folder|real|" + folder + "/missing.}"), "");

    EXPECT_EQ(run("{.add folder|virtual|/v/made.}"), " ");
    ASSERT_NE(node("/v/made"), nullptr);
    EXPECT_TRUE(node("/v/made")->has(nfVirtual));
    EXPECT_EQ(run("{.add folder|virtual|/nowhere/x.}"), "");
    EXPECT_EQ(run("{.add folder|virtual|bad|name.}"), " "); // p1 is "bad", the rest is ignored
    // A name with "*" is refused.
    EXPECT_EQ(run("{.add folder|virtual|a*b.}"), "");

    // An item of the same name: kept with overwrite=0, replaced otherwise.
    node("/v/made")->comment = "old";
    EXPECT_EQ(run("{.add folder|virtual|/v/made|overwrite=0.}"), "");
    EXPECT_EQ(node("/v/made")->comment, "old");
    // The new node has an empty comment where the old one said "old", which shows that the item
    // was replaced and not just left alone.
    EXPECT_EQ(run("{.add folder|virtual|/v/made.}"), " ");
    EXPECT_EQ(node("/v/made")->comment, "");

    // A relative disk path and a plain name go into the context's folder.
    md.folder = node("/shared");
    EXPECT_EQ(run("{.add folder|real|sub|subAlias.}"), " ");
    EXPECT_EQ(node("/shared/subAlias")->resource, folder + "/shared/sub");
    EXPECT_EQ(run("{.add folder|other|x.}"), macroError("add folder", "not supported or illegal parameters"));
    EXPECT_TRUE(vfs().modified);
}

TEST_F(Vfs, SetItem) {
    // The list is replaced so that bob is the one known account. The access lists below depend on
    // that.
    accountList() = {};
    accountList().push_back({});
    accountList().back().user = "bob";
    // The quotes {: and :} keep the "|" inside the comment from splitting it into two parameters.
    EXPECT_EQ(run("{.set item|/v/vfile.txt|hide=1|no log=1|not as download=1|comment={:a|b:}.}"), "");
    Tfile& f = *node("/v/vfile.txt");
    EXPECT_TRUE(f.has(nfHidden));
    EXPECT_TRUE(f.has(nfDontLog));
    EXPECT_TRUE(f.has(nfDontCountAsDownload));
    EXPECT_EQ(f.comment, "a|b");
    // Only the attribute named changes: hide goes off and the no-log flag from the first call
    // stays on.
    run("{.set item|/v/vfile.txt|hide=0.}");
    EXPECT_FALSE(f.has(nfHidden));
    EXPECT_TRUE(f.has(nfDontLog));

    // The list is trimmed, names without an account are dropped and doubles are removed whatever
    // their case. Here nobody goes, bob repeats BOB, and what is left comes out sorted with
    // "@anyone" first.
    run("{.set item|/v|not as download=*.txt|access= BOB ;nobody;@anyone;bob.}");
    Tfile& v = *node("/v");
    // The same option takes 1 as a flag, as on the file above, or a file mask, which is kept in
    // noCountMask.
    EXPECT_EQ(v.noCountMask, "*.txt");
    EXPECT_EQ(v.accounts[actAccess], (TstringList{"@anyone", "BOB"}));
    // Both changes apply in one call. The removal ignores case, so "bob" takes out the stored
    // "BOB".
    run("{.set item|/v|add access=@anonymous;@anyone|remove access=bob.}");
    EXPECT_EQ(v.accounts[actAccess], (TstringList{"@anonymous", "@anyone"}));
    EXPECT_EQ(run("{.set item|/nothing|hide=1.}"), "");
    EXPECT_TRUE(vfs().modified);
}

TEST_F(Vfs, Get) {
    accountList() = {};
    // Users and a group are interleaved, so the filtered lists must skip an entry and still keep
    // the order of the account list.
    for (auto [name, group] : {std::pair{"u1", false}, {"g1", true}, {"u2", false}}) {
        accountList().push_back({});
        accountList().back().user = name;
        accountList().back().group = group;
    }
    settings().recursiveListing = true;
    md.archiveAvailable = true;
    // At this point md has neither folder nor item, so queries about them give the error for a
    // wrong context. An unknown query gives the other error, for illegal parameters.
    const struct {
        const char* macro;
        std::string expected;
    } cases[] = {
        {"{.get|can recur.}", "1"},
        {"{.get|can archive.}", "1"},
        {"{.get|accounts.}", "u1;g1;u2"},
        {"{.get|accounts|users.}", "u1;u2"},
        {"{.get|accounts|groups.}", "g1"},
        {"{.get|can upload.}", macroError("get", "cannot be used here")},
        {"{.get|is new.}", macroError("get", "cannot be used here")},
        {"{.get|url.}", macroError("get", "cannot be used here")},
        {"{.get|whatever.}", macroError("get", "not supported or illegal parameters")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;
    md.folder = node("/v");
    md.item = node("/v/vfile.txt");
    // The flag is cleared on the folder and on the root, so a positive answer cannot come from
    // either. Further down it is set on the folder alone, and the file's answer turns positive
    // with it.
    node("/v")->setFlags(nfArchivable, false);
    vfs().root().setFlags(nfArchivable, false);
    EXPECT_EQ(run("{.get|can archive.}{.get|can archive item.}"), "");
    node("/v")->setFlags(nfArchivable, true);
    EXPECT_EQ(run("{.get|can archive.}{.get|can archive item.}"), "11");
    EXPECT_EQ(run("{.get|can access.}"), "1");
}

TEST_F(Vfs, Breadcrumbs) {
    // The name has a blank and markup, so URL and label need different escapes: %20%3Cb%3E in the
    // link, &lt;b&gt; in the text.
    TtreeNode* a = virtualFolder->addChild(createVirtualFolder("a <b>"));
    md.folder = &a->file();
    EXPECT_EQ(run("{.breadcrumbs|{:[%bread-idx%:%bread-url%:%bread-name%]:}.}"),
              "[0:/:][1:/v/:v][2:/v/a%20%3Cb%3E/:a &lt;b&gt;]");
    // Starting from the second crumb makes the URLs relative to the one left out, so "/v/" becomes
    // "v/".
    EXPECT_EQ(run("{.breadcrumbs|{:[%bread-url%]:}|from=1.}"), "[v/][v/a%20%3Cb%3E/]");

    // An item inside a real folder leads to the disk folder it lies in.
    TnodeHandle inner = nodeFromURL("/shared/sub/inner.txt");
    md.folder = nullptr;
    // md.item is a plain pointer to the node that inner refers to, so inner has to stay in scope
    // until the pointer is cleared below.
    md.item = inner.get();
    EXPECT_EQ(run("{.breadcrumbs|{:[%bread-idx%:%bread-url%]:}.}"), "[0:/][1:/shared/][2:/shared/sub/]");
    md.item = nullptr;
    EXPECT_EQ(run("{.breadcrumbs|x.}"), macroError("breadcrumbs", "cannot be used here"));
}

using Accounts = Commands2Test;

TEST_F(Accounts, CreateChangeRead) {
    accountList() = {};
    // The parameter is split at its first "=", so the notes become "a=1". Names are compared
    // without case, which is why ANN is refused next.
    EXPECT_EQ(run("{.new account|ann|password=secret|notes=a=1.}"), " ");
    EXPECT_EQ(run("{.new account|ANN|password=x.}"), "");
    EXPECT_EQ(run("{.new account|bad/name|password=x.}"), "");
    EXPECT_EQ(run("{.new account|staff|is group=1.}{.new account|all|is group=1.}"), "  ");
    EXPECT_EQ(run("{.set account|staff|member of=all.}"), " ");
    // Adds a group and writes one key of the notes, leaving the line a=1 in place.
    EXPECT_EQ(run("{.set account|ann|add member of=staff|notes key=colour=red|no limits=1.}"), " ");
    EXPECT_EQ(run("{.set account|nobody|enabled=0.}"), "");
    // The password is compared exactly in case but trimmed first. Membership is followed through
    // groups: ann is in staff and staff is in all, so "member of" lists both, while the account's
    // own list has just staff. The last row names no user and nobody is logged in, so it is empty.
    const struct {
        const char* macro;
        const char* expected;
    } cases[] = {
        {"{.get account|ann|password is|secret.}", "1"},
        {"{.get account|ann|password is| secret .}", "1"},
        {"{.get account|ann|password is|Secret.}", ""},
        {"{.get account|Ann|exists.}", "1"},
        {"{.get account|zed|exists.}", ""},
        {"{.get account|ann|member of.}", "staff"},
        {"{.get account|ann|no limits.}", "1"},
        {"{.get account|ann|is group.}", ""},
        {"{.get account|ann|notes.}", "a=1\r\ncolour=red\r\n"},
        {"{.get account|ann|x|notes key=COLOUR.}", "red"},
        {"{.get account||password is|x.}", ""},
        {"{.member of|user=ann.}", "staff;all"},
        {"{.member of|nope;all|ann.}", "all"},
        {"{.member of|group=nope|user=ann.}", ""},
        {"{.member of|staff.}", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;

    // The logged-in account: renaming it keeps the record's pointer right, a taken name is refused.
    conn.account = findAccount("ann", false);
    EXPECT_EQ(run("{.set account||newname=anne.}{.get account||exists.}"), " 1");
    // The call still returns a blank although the new name is refused, so the name itself has to
    // be checked.
    EXPECT_EQ(run("{.set account||newname=staff.}"), " ");
    EXPECT_EQ(conn.account->user, "anne");
    // The account list grows here, and the record must still lead to anne afterwards: the blank is
    // from the new account and "staff" from her membership.
    EXPECT_EQ(run("{.new account|zoe|enabled=1.}{.get account||member of.}"), " staff");
    // The password with a slash is not taken. The old one still matches, which gives the "1" after
    // the blank.
    EXPECT_EQ(run("{.set account||password=bad/pwd.}{.get account||password is|secret.}"), " 1");
}

} // namespace
} // namespace kiv
