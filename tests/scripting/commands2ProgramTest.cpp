// Commands on the program: programs with and without captured output, dialogs, the clipboard,
// the log, options and the tree's file.

#include "commands2Fixture.h"
#include "options/log.h"
#include "support/fakeOwner.h"
#include "util/formats.h"

#include <chrono>

namespace kiv {
namespace {

// Keeps the log entries the owner is told about.
struct TlogRecorder : TfakeOwner {
    std::vector<TlogEntry> entries;
    // The entry is copied rather than kept by reference, so the test can look at it after the
    // macro has returned.
    void logAdded(const TlogEntry& e) override { entries.push_back(e); }
};

// Runs the commands against a recording owner, so dialogs, clipboard and log entries end up in
// memory where a test can compare them.
class Program : public Commands2Test {
protected:
    // The base builds the folder, the tree and the macro context first. The owner is then
    // installed, so it is in place before a test body runs a macro.
    void SetUp() override {
        Commands2Test::SetUp();
        setOwner(&owner);
    }
    // The owner is uninstalled before the base tears down and before the member is destroyed, so
    // the program is not left with a pointer to a dead object.
    void TearDown() override {
        setOwner(nullptr);
        Commands2Test::TearDown();
    }
    TlogRecorder owner;
};

// A blank means the program was started and an empty result that it was not. The exit code does
// not matter for this: 3 still gives a blank and goes into the variable named by "exit code".
TEST_F(Program, ExecCapturesOutputAndExitCode) {
    EXPECT_EQ(run("{.exec|sh|-c \"echo hi; exit 3\"|out=o|exit code=e.}"), " ");
    EXPECT_EQ(var("o"), "hi\n");
    EXPECT_EQ(var("e"), "3");
    // No shell unless asked for: the words stay words.
    EXPECT_EQ(run("{.exec|echo|a;b $(x)|out=o.}"), " ");
    EXPECT_EQ(var("o"), "a;b $(x)\n");
    // An argument naming an existing file with a blank in its name stays one argument.
    write("a b.txt", "");
    EXPECT_EQ(run("{.exec|ls|" + folder + "/a b.txt|out=o.}"), " ");
    EXPECT_EQ(var("o"), folder + "/a b.txt\n");
    EXPECT_EQ(run("{.exec|no-such-program-here|out=o.}"), "");
}

TEST_F(Program, ExecStopsAtTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    // The child would sleep for 10 s and the limit is 0.3 s. The 5 s bound below leaves room for a
    // slow machine and still proves that the wait was cut short.
    EXPECT_EQ(run("{.exec|sleep|10|timeout=0.3|exit code=e.}"), " ");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A program stopped at the limit must not look like one that ended well, and the exact code is
    // left open.
    EXPECT_NE(var("e"), "0");
}

TEST_F(Program, ExecWithoutCaptureReturnsAtOnce) {
    EXPECT_EQ(run("{.exec|true.}"), " ");
    EXPECT_EQ(run("{.exec|/no/such/thing.}"), "");
}

TEST_F(Program, Dialogs) {
    // Each row gives the macro, the button the fake user presses, the text expected back and the
    // buttons and icon the owner must have been asked for. Yes gives "1", No gives nothing, and
    // Cancel gives "cancel" with three buttons but nothing with okcancel. A question without a
    // named icon gets the question icon, while a plain note gets none.
    const struct {
        const char* macro;
        Tanswer answer;
        const char* expected;
        TbuttonSet buttons;
        TmessageIcon icon;
    } cases[] = {
        {"{.dialog|Sure?|yesno question|Title.}", anYes, "1", bsYesNo, miQuestion},
        {"{.dialog|Sure?|yesno|Title.}", anNo, "", bsYesNo, miQuestion},
        {"{.dialog|Sure?|yesnocancel warning.}", anCancel, "cancel", bsYesNoCancel, miWarning},
        {"{.dialog|Sure?|okcancel.}", anCancel, "", bsOkCancel, miQuestion},
        {"{.dialog|Sure?|yes.}", anYes, "1", bsYesNo, miQuestion},
        {"{.dialog|Note.}", anOk, "", bsOk, miNone},
        {"{.dialog|Note|info.}", anOk, "", bsOk, miInformation},
    };
    for (const auto& c : cases) {
        owner.shown.clear();
        // One answer is queued for the one dialog expected, and the record of shown dialogs starts
        // empty, so a row cannot pass on what an earlier one left.
        owner.answers = {c.answer};
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;
        // This has to be an ASSERT: the checks below index shown[0], which does not exist if no
        // dialog was asked for.
        ASSERT_EQ(owner.shown.size(), 1u) << c.macro;
        EXPECT_EQ(owner.shown[0].buttons, c.buttons) << c.macro;
        EXPECT_EQ(owner.shown[0].icon, c.icon) << c.macro;
    }
}

TEST_F(Program, ClipboardAndLog) {
    EXPECT_EQ(run("{.clipboard|copied.}"), "");
    EXPECT_EQ(owner.clipboard, "copied");
    EXPECT_EQ(run("{.clipboard.}"), "copied");
    EXPECT_EQ(run("{.set|v|from var.}{.clipboard|var=v.}{.clipboard.}"), "from var");

    // The colour may be the second parameter or the named one. Without either the entry is black,
    // as the second one shows.
    run("{.add to log|hello|red.}{.add to log|plain.}{.add to log|named|color=#00ff00.}");
    ASSERT_EQ(owner.entries.size(), 3u);
    EXPECT_EQ(owner.entries[0].message, "hello");
    EXPECT_EQ(owner.entries[0].color, textToColor("red", std::nullopt));
    EXPECT_EQ(owner.entries[0].conn, &conn);
    EXPECT_EQ(owner.entries[1].color, clBlack);
    EXPECT_EQ(owner.entries[2].color, textToColor("#00ff00", std::nullopt));
}

TEST_F(Program, OptionsAndTheTree) {
    settings().stopSpiders = true;
    // The option is changed through its text form, "no" becoming false. It starts as true above so
    // that the change can be seen.
    EXPECT_EQ(run("{.set ini|stop-spiders=no.}"), "");
    EXPECT_FALSE(settings().stopSpiders);
    EXPECT_EQ(run("{.save vfs|saved.vfs.}"), "");
    EXPECT_TRUE(exists("saved.vfs"));
    // No file given and none current: nothing is written and nobody is asked.
    settings().lastFileOpen.clear();
    owner.shown.clear();
    EXPECT_EQ(run("{.save vfs.}"), "");
    EXPECT_TRUE(owner.shown.empty());
}

} // namespace
} // namespace kiv
