/*
 * Checks how the program talks to its user through an owner object, which is either the scripted
 * fake used by tests or the headless one that answers when nothing is installed. The fake hands
 * out queued answers and records what it was shown; the headless one takes defaults, refuses to
 * invent input and writes messages to an error stream and a log. The progress tests cover the
 * arithmetic of nested levels, the limit on log lines and the life of the cancel flag.
 */
#include "util/ownerInterface.h"

#include "support/fakeClock.h"
#include "support/fakeOwner.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Owner, MessageBoxGoesToTheCurrentOwnerWithItsTitle) {
    EXPECT_EQ(messageTitle(""), "KIV 2.3 beta (259)");
    EXPECT_EQ(messageTitle("Upload"), "KIV 2.3 beta (259) -- Upload");

    // The scope installs its fake as the current owner, so `messageBox` reaches it without being
    // passed an object.
    TfakeOwnerScope scope;
    EXPECT_EQ(&owner(), &scope.fake);
    EXPECT_EQ(messageBox("Saved."), anOk);
    scope.fake.answers = {anNo};
    EXPECT_EQ(messageBox("Quit?", miQuestion, "Exit", bsYesNo, anYes), anNo);
    EXPECT_EQ(messageBox("Again?", miQuestion, "", bsYesNo, anYes), anYes); // nothing queued: the default
    ASSERT_EQ(scope.fake.shown.size(), 3u);
    EXPECT_EQ(scope.fake.shown[0].kind, TfakeOwner::fkMessage);
    EXPECT_EQ(scope.fake.shown[0].icon, miInformation);
    EXPECT_EQ(scope.fake.shown[1].caption, "Exit");
    EXPECT_EQ(scope.fake.shown[1].buttons, bsYesNo);
}

TEST(Owner, TheFakeAnswersAsScripted) {
    TfakeOwner o;
    // Each queue entry serves one question. `std::nullopt` plays a user who cancels, and then the
    // caller's text must stay as it was.
    o.textAnswers = {std::string("typed"), std::nullopt};
    o.userPassAnswers = {std::pair<std::string, std::string>{"bob", "pw"}};
    o.selectionAnswers = {std::vector<bool>{false, true}};
    std::string text = "start", user = "new user", pwd;
    EXPECT_TRUE(o.askText("c", "p", text));
    EXPECT_EQ(text, "typed");
    EXPECT_FALSE(o.inputLongText("c", "m", text));
    EXPECT_EQ(text, "typed");
    EXPECT_TRUE(o.askUserPass(user, pwd));
    EXPECT_EQ(user + ":" + pwd, "bob:pw");
    EXPECT_FALSE(o.askUserPass(user, pwd)); // nothing queued any more
    std::vector<TcheckedText> items{{"a", true}, {"b", false}};
    EXPECT_TRUE(o.selectFromList("Pick", items));
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[1].checked);
    // The fake records the user name as it stood on entry: "new user" before the first answer,
    // "bob" for the second question.
    EXPECT_EQ(o.textsOf(TfakeOwner::fkUserPass), (std::vector<std::string>{"new user", "bob"}));
}

TEST(Owner, WithoutAnInstalledOwnerTheHeadlessOneAnswers) {
    EXPECT_EQ(&owner(), &headlessOwner());
    TheadlessOwner headless;
    std::vector<std::string> err, log;
    headless.setErrorStream([&](const std::string& l) { err.push_back(l); });
    headless.setLogSink([&](const std::string& l) { log.push_back(l); });

    headless.message("Disk full", miError, "Upload");
    EXPECT_EQ(err, std::vector<std::string>{"KIV 2.3 beta (259) -- Upload [error] Disk full"});
    // Error stream and log must receive the very same line.
    EXPECT_EQ(log, err);
    EXPECT_EQ(headless.ask("Stop?", bsYesNo, anYes), anYes);
    EXPECT_EQ(headless.ask("Trust this file?", bsYesNo, anNo), anNo);
    EXPECT_EQ(headless.ask("Continue?", bsOkCancel, anNone), anOk); // no default: the first button
    EXPECT_EQ(err.back(), "KIV 2.3 beta (259) [question] Continue? -> OK (nobody to ask)");
    std::string value = "kept", pwd = "secret";
    // With nobody to ask, each input question returns false and leaves its variables alone, which
    // the checks on `value`, `pwd` and `items` confirm.
    EXPECT_FALSE(headless.askText("Name", "New name:", value));
    EXPECT_FALSE(headless.askUserPass(value, pwd));
    EXPECT_FALSE(headless.inputLongText("Comment", "Comment for 3 files", value));
    std::vector<TcheckedText> items{{"a", true}};
    EXPECT_FALSE(headless.selectFromList("Pick", items));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(pwd, "secret");
    EXPECT_TRUE(items[0].checked);
    headless.message("Line one\rLine two\r\nthree", miWarning, "");
    // A lone "\r" and a "\r\n" pair each become one "\n".
    EXPECT_EQ(err.back(), "KIV 2.3 beta (259) [warning] Line one\nLine two\nthree");
    headless.setClipboardText("copied");
    EXPECT_EQ(headless.clipboardText(), "copied");
    EXPECT_FALSE(headless.keyHeld(mkShift));
}

TEST(Owner, HeadlessProgressAndStatusReachTheLogAtMostOnceASecond) {
    // The fake clock stands still until it is advanced, so the limit of one line a second is
    // tested without waiting.
    TfakeClock clock;
    TclockInstall installed(clock);
    TheadlessOwner headless;
    std::vector<std::string> log;
    headless.setLogSink([&](const std::string& l) { log.push_back(l); });
    headless.progressShow("Loading VFS...", true);
    // All ten calls happen at the same instant, so only the first one, 10%, reaches the log.
    for (int i = 1; i <= 10; ++i)
        headless.progressSet(i / 10.0);
    clock.advance(std::chrono::milliseconds(1500));
    headless.progressSet(0.5);
    // "one" is logged at the same instant as "50%", so status lines and progress lines are limited
    // separately. "two" is dropped, and after exactly one second "three" passes.
    headless.status("one", 5);
    headless.status("two", 5);
    clock.advance(std::chrono::seconds(1));
    headless.status("three", 5);
    EXPECT_EQ(log, (std::vector<std::string>{"Loading VFS...", "Loading VFS... 10%", "Loading VFS... 50%",
                                             "one", "three"}));
}

TEST(Owner, NestedProgressSpendsTheSharesItWasGiven) {
    TfakeOwner o;
    o.progressShow("Working", false);
    // The pushed level covers the first half of the bar, 0 to 50, so half of it stands at 25.
    o.progressPush(0.5);
    o.progressSetPartial(0.5);
    EXPECT_EQ(o.progressPercent(), 25);
    o.progressPush(0.5); // a quarter of the whole, from 25 to 50
    // Half of the range from 25 to 50 is 37.5, shown rounded as 38.
    o.progressSetPartial(0.5);
    EXPECT_EQ(o.progressPercent(), 38);
    o.progressPop(); // a finished level stands at its end
    EXPECT_EQ(o.progressPercent(), 50);
    o.progressPop();
    EXPECT_EQ(o.progressPercent(), 50);
    // Both levels are popped, so the share counts for the whole bar again.
    o.progressSetPartial(0.9);
    EXPECT_EQ(o.progressPercent(), 90);

    o.progressSet(0.2); // without the never-backwards switch the bar may go back
    EXPECT_EQ(o.progressPercent(), 20);
    // From here on a lower value is ignored and the bar stays at 20.
    o.setProgressNeverBackwards(true);
    o.progressSet(0.1);
    EXPECT_EQ(o.progressPercent(), 20);

    o.progressHide();
    EXPECT_FALSE(o.progressVisible());
    o.progressShow("", false); // shown again after hiding: the bar restarts, the message stays
    EXPECT_EQ(o.progressPercent(), 0);
    EXPECT_EQ(o.textsOf(TfakeOwner::fkProgressShow), (std::vector<std::string>{"Working", "Working"}));
}

TEST(Owner, CancelIsClearedByTheNextShow) {
    TfakeOwner o;
    // The fake presses Cancel once the bar reaches 40 percent: 30 does not trigger it, 40 does.
    o.cancelAtPercent = 40;
    o.progressShow("Hashing a", true);
    o.progressSet(0.3);
    EXPECT_FALSE(o.progressCancelled());
    o.progressSet(0.4);
    EXPECT_TRUE(o.progressCancelled());
    o.progressShow("Hashing b", true);
    EXPECT_FALSE(o.progressCancelled());
}

} // namespace
} // namespace kiv
