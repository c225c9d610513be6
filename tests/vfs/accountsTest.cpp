/*
 * Checks how accounts are written to and read from their one-line text form, how they are looked
 * up, and how group membership is followed. Each account is a run of |name:value fields closed by
 * a semicolon, with the login and notes encoded so that their contents can't break the format.
 * Passwords are sealed with a key kept in the user folder, which is why some tests change that
 * folder. The options code reaches the account list through hooks, which the tests remove again.
 * The last test covers the index of credentials bound to tree nodes.
 */
#include "httpserver/textFunctions.h"
#include "options/optionsHooks.h"
#include "options/protectedText.h"
#include "vfsFixture.h"

namespace kiv {
namespace {

using AccountsTest = TvfsTest;

// The login field of the first account of an accounts text, decoded.
std::string loginOf(const std::string& text) {
    // The 7 is the length of "|login:". The text has to contain that field, since a failed search
    // isn't checked for.
    auto start = text.find("|login:") + 7;
    return base64Decode(text.substr(start, text.find('|', start) - start));
}

TEST_F(AccountsTest, OneUserInTextForm) {
    // With no place for the key, the password stays as older files hold it.
    optionsPlaces().userFolder = "/proc/no-such-folder/";
    TaccountList list{user("u", "p")};
    std::string text = accountsToText(list);
    EXPECT_EQ(text, "|login:" + base64Encode("u:p") + "|enabled:yes|group:no|no-limits:no;");
    EXPECT_EQ(accountsFromText(text), list);
    // A login that was never encoded is read as well.
    EXPECT_EQ(accountsFromText("|login:u:p|enabled:yes|group:no|no-limits:no;"), list);
}

TEST_F(AccountsTest, PasswordsAreSealed) {
    TaccountList list{user("u", "secret:with;odd|chars"), user("nopass", "")};
    std::string text = accountsToText(list);
    std::string login = loginOf(text);
    // Only the password part is sealed; the user name can still be read after decoding.
    ASSERT_EQ(login.substr(0, 2), "u:");
    EXPECT_TRUE(isProtected(login.substr(2)));
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(accountsFromText(text), list);
    EXPECT_EQ(accountsToText(accountsFromText(text)), text); // the same text every time

    // Another key cannot open it: the account is disabled, never left without a password.
    installAccountOptions();
    // The text was sealed with the key of the first folder, and this new one doesn't have it.
    optionsPlaces().userFolder = path("other/");
    std::filesystem::create_directories(path("other"));
    auto warnings = optionsHooks().readAccounts(text);
    // The hooks outlive the test, so they are taken out before later ones run.
    optionsHooks().readAccounts = nullptr;
    optionsHooks().writeAccounts = nullptr;
    ASSERT_EQ(accountList().size(), 2u);
    EXPECT_FALSE(accountList()[0].enabled);
    EXPECT_EQ(accountList()[0].pwd, "");
    // An account that had no password has nothing to open, so it stays enabled and adds no
    // warning.
    EXPECT_TRUE(accountList()[1].enabled);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"u\""), std::string::npos);
}

TEST_F(AccountsTest, TheOptionsTextReachesTheList) {
    // A value the options code kept before the reader was installed is not lost.
    settings().accounts = accountsToText({user("early", "e")});
    installAccountOptions();
    ASSERT_EQ(accountList().size(), 1u);
    EXPECT_EQ(accountList()[0].user, "early");
    // Installing the reader consumes the waiting text, so it can't be read a second time over
    // later changes.
    EXPECT_TRUE(settings().accounts.empty());
    accountList().push_back(group("g"));
    std::string written = optionsHooks().writeAccounts();
    EXPECT_TRUE(optionsHooks().readAccounts(written).empty());
    // Reading replaces the list; appending would have made four.
    EXPECT_EQ(accountList().size(), 2u);
    optionsHooks().readAccounts = nullptr;
    optionsHooks().writeAccounts = nullptr;
}

TEST_F(AccountsTest, EveryFieldRoundTrips) {
    Taccount a = user("Ann", "pw", {"staff", "team"});
    a.redir = "/welcome/";
    a.notes = "line one\r\nline two";
    a.noLimits = true;
    a.enabled = false;
    Taccount g = group("staff");
    TaccountList list{a, g};
    std::string text = accountsToText(list);
    // Links are joined by colons inside their field. The notes come last and are encoded, so their
    // line breaks are no trouble.
    EXPECT_NE(text.find("|enabled:no|group:no|no-limits:yes|redir:/welcome/|link:staff:team|notes:"),
              std::string::npos);
    EXPECT_EQ(accountsFromText(text), list);
}

TEST_F(AccountsTest, NotesArePackedOnlyWhenThatPays) {
    auto notesField = [](const std::string& notes) {
        Taccount a = user("u", "");
        a.notes = notes;
        std::string text = accountsToText({a});
        auto start = text.find("|notes:") + 7;
        // Notes are the last field, so the value runs up to the closing semicolon, which the -1
        // leaves out.
        return text.substr(start, text.size() - 1 - start);
    };
    // Ten different digits wouldn't shrink, so they are merely encoded; a thousand equal letters
    // are compressed to under 100 characters.
    EXPECT_EQ(notesField("0123456789"), base64Encode("0123456789"));
    std::string many(1000, 'z');
    std::string packed = notesField(many);
    EXPECT_LT(packed.size(), 100u);
    EXPECT_EQ(accountsFromText("|login:dTo=|notes:" + packed).front().notes, many);
}

TEST_F(AccountsTest, ReadingIsLenient) {
    // Empty records, empty fields, a field without a colon and unknown names are passed over. Only
    // the first colon of the login divides, so the password is "b:c". Empty links between colons
    // are kept.
    TaccountList list = accountsFromText(";;|login:a:b:c||odd|enabled:YES|unknown:1|link:x::y;|group:yes;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].user, "a");
    EXPECT_EQ(list[0].pwd, "b:c");
    EXPECT_FALSE(list[0].enabled); // only "yes" is yes
    EXPECT_EQ(list[0].link, (TstringList{"x", "", "y"}));
    EXPECT_TRUE(list[1].group);
    // The record has no enabled field, and the default is yes.
    EXPECT_TRUE(list[1].enabled);
    // Notes that can't be decoded must not vanish; something of them is kept.
    EXPECT_EQ(accountsFromText("|notes:not base64 at all!").front().notes.empty(), false);
}

TEST_F(AccountsTest, FindingAndListing) {
    TaccountList list{user("bob", "1"), group("Staff"), user("ann", "2")};
    EXPECT_EQ(findAccount("BOB", false, list), &list[0]);
    // The second argument picks the kind of account, so a group isn't found when a user is asked
    // for. Letter case doesn't matter.
    EXPECT_EQ(findAccount("staff", false, list), nullptr);
    EXPECT_EQ(findAccount("staff", true, list), &list[1]);
    EXPECT_EQ(findAccount("", true, list), nullptr);
    EXPECT_EQ(accountNames(true, false, list), (TstringList{"bob", "ann"}));
    EXPECT_EQ(accountNames(false, true, list), TstringList{"Staff"});
    EXPECT_EQ(accountNames(true, true, list), (TstringList{"bob", "Staff", "ann"}));
}

TEST_F(AccountsTest, MembershipIsFollowedBreadthFirst) {
    Taccount redirA = group("a", {"deep"});
    redirA.redir = "/from-a";
    Taccount deep = group("deep");
    deep.redir = "/from-deep";
    Taccount off = group("off");
    off.noLimits = true;
    off.enabled = false;
    Taccount loopX = group("x", {"y"});
    Taccount loopY = group("y", {"x", "ghost"});
    TaccountList list{user("u", "", {"ghost", "off", "x", "a"}), redirA, deep, off, loopX, loopY};
    const Taccount* u = &list[0];

    // Both a and deep have a redirect, but a is linked directly and deep only through a, so the
    // nearer one wins. The unknown "ghost" is passed over.
    EXPECT_EQ(accountRecursive(u, hasRedirect, list), &list[1]);
    EXPECT_EQ(accountRecursive(u, hasNoLimits, list), nullptr); // only a disabled group has it
    TstringList names{"deep"};
    EXPECT_EQ(accountRecursive(u, namedIn(names), list), &list[2]);
    TstringList nobody{"nobody"};
    // x links to y and y back to x, so a walk that didn't remember where it had been would never
    // end.
    EXPECT_EQ(accountRecursive(u, namedIn(nobody), list), nullptr); // the x-y cycle ends
    EXPECT_EQ(accountRecursive(nullptr, hasRedirect, list), nullptr);
    list[0].enabled = false;
    // A disabled account gets nothing from its groups, however they are set.
    EXPECT_EQ(accountRecursive(u, hasRedirect, list), nullptr);
}

TEST_F(AccountsTest, UsersInVfs) {
    TusersInVFS index;
    // A node without a user name isn't counted.
    index.track("", "x");
    EXPECT_TRUE(index.empty());
    index.track("Bob", "x");
    // Names are compared without case and passwords with it, so this is a second use of the same
    // pair, and it takes two drops to remove it.
    index.track("bob", "x");
    index.track("BOB", "y");
    EXPECT_TRUE(index.match("bob", "x"));
    EXPECT_FALSE(index.match("bob", "X"));
    index.drop("bob", "x");
    EXPECT_TRUE(index.match("bob", "x")); // one node still binds the pair
    index.drop("bob", "x");
    EXPECT_FALSE(index.match("bob", "x"));
    // One name may be bound with several passwords, each counted by itself.
    EXPECT_TRUE(index.match("bob", "y"));
    index.drop("bob", "y");
    EXPECT_TRUE(index.empty());
}

} // namespace
} // namespace kiv
