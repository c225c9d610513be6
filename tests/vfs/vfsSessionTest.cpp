/*
 * Checks saving, loading and closing of the program's file at the level where settings, backups
 * and questions to the user come in. A test builds the global tree, calls saveVFS, loadVFS,
 * confirmDiscard or a recovery function, and then looks at the files, the settings and what the
 * fake owner was shown. Replies must be queued in the fake before the call that asks for them.
 * Several tests rely on saving twice under one name, which turns the earlier file into the backup.
 */
#include "vfs/vfsSession.h"

#include "support/fakeClock.h"
#include "util/tlv.h"
#include "vfs/permissions.h"
#include "vfs/vfsFile.h"
#include "vfsFileFixture.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

class VfsSession : public TvfsFileTest {
protected:
    void SetUp() override {
        // Has to run first: it copies the settings, so the changes below are undone in TearDown.
        TvfsFileTest::SetUp();
        settings().trustedFiles.clear();
        settings().recentFiles.clear();
        settings().lastFileOpen.clear();
        settings().autoSaveVfsEvery = 0;
        settings().autoSaveVfs = false;
        settings().quitDontAsk = false;
        settings().backupSaving = true;
    }

    // The program's tree with one folder of this name, saved to `name` and forgotten again.
    std::string savedTree(const std::string& name, const std::string& folder) {
        // Starting from a new tree makes the folder the only child. Calling this twice with one
        // name leaves the first tree in the backup file. saveVFS also sets lastFileOpen and trusts
        // the file, and both of these stay set.
        vfs().reset();
        vfs().rootNode()->addChild(createVirtualFolder(folder));
        const std::string file = path(name);
        EXPECT_TRUE(saveVFS(file));
        vfs().reset();
        // Forgets what saving showed, so that tests count just the messages of their own calls.
        fake.shown.clear();
        return file;
    }
    static std::string firstChild() {
        return vfs().rootNode()->childCount() ? vfs().rootNode()->child(0)->file().name : "";
    }
};

// The second save replaces a file holding "one", which must then be found in the backup. The bytes
// are compared before the backup is loaded, because loading replaces the tree that vfsToBytes()
// writes.
TEST_F(VfsSession, SaveKeepsTheBackupAndTrustsTheFile) {
    const std::string file = savedTree("a.vfs", "one");
    vfs().rootNode()->addChild(createVirtualFolder("two"));
    vfs().modified = true;
    ASSERT_TRUE(saveVFS(file));
    EXPECT_FALSE(vfs().modified);
    EXPECT_EQ(settings().lastFileOpen, file);
    EXPECT_EQ(settings().trustedFiles, TstringList{file});
    EXPECT_EQ(read(file), vfsToBytes());
    ASSERT_TRUE(loadVFS(backupFileOf(file)));
    EXPECT_EQ(firstChild(), "one");

    // With backups switched off, a successful save must also remove the backup left by the earlier
    // one.
    settings().backupSaving = false;
    ASSERT_TRUE(saveVFS(file));
    EXPECT_FALSE(exists(backupFileOf(file)));
}

// A tree without passwords is saved readable for others. Once a node has a password, saving over
// the same file must narrow it to reading and writing by its owner, whatever access the earlier
// file had.
TEST_F(VfsSession, FileWithPasswordsIsTheOwnersOnly) {
    const std::string file = savedTree("a.vfs", "one");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
    auto locked = createVirtualFolder("locked");
    locked->user = "u";
    locked->pwd = "p";
    vfs().rootNode()->addChild(std::move(locked));
    ASSERT_TRUE(saveVFS(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(VfsSession, FailedSaveRestoresThePreviousFile) {
    // The name is one the safe writer refuses, so writing fails after the backup was made.
    const std::string file = put("bad|name.vfs", "previous bytes");
    // Moving the old file aside succeeds and writing the new one fails, so the old file must be
    // moved back. That leaves its bytes in place and no backup behind.
    vfs().rootNode()->addChild(createVirtualFolder("new"));
    EXPECT_FALSE(saveVFS(file));
    EXPECT_EQ(read(file), "previous bytes");
    EXPECT_FALSE(exists(backupFileOf(file)));
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkMessage), std::vector<std::string>{"Error saving"});

    // When the file cannot even be moved aside, it is kept as it is.
    put("bad|name.vfs.bak/inside", "a folder in the backup's place");
    // A folder that is not empty now holds the backup's name, so the move itself fails and the
    // save must give up before it touches the file.
    EXPECT_FALSE(saveVFS(file));
    EXPECT_EQ(read(file), "previous bytes");
}

// A file made where other accounts exist keeps its folders closed to those who are not them.
TEST_F(VfsSession, ListsNamingAccountsThatAreNotHereStayClosed) {
    // No account is created here, so alice and @staff are unknown when the file is loaded. Their
    // names must be kept, in sorted order, and still shut out a visitor without a name; reading
    // them must not mark the tree as modified.
    vfs().reset();
    Tfile& kept = vfs().rootNode()->addChild(createVirtualFolder("kept"))->file();
    setNodeAccounts(kept, actAccess, {"alice", "@staff"});
    const std::string file = path("accounts.vfs");
    ASSERT_TRUE(saveVFS(file));
    vfs().reset();
    ASSERT_TRUE(loadVFS(file));
    const Tfile& loaded = vfs().rootNode()->child(0)->file();
    EXPECT_EQ(loaded.accounts[actAccess], (TstringList{"@staff", "alice"}));
    EXPECT_FALSE(accessFor(loaded, {"", ""})) << "an anonymous visitor";
    EXPECT_FALSE(vfs().modified);
}

// The first reply is a cancelled dialog, which makes the save fail. The second is a name without
// extension, which gets .vfs added.
TEST_F(VfsSession, SaveWithoutNameAsksForOne) {
    fake.textAnswers = {std::nullopt, path("chosen")};
    EXPECT_FALSE(saveVFS(""));
    ASSERT_TRUE(saveVFS(""));
    EXPECT_EQ(settings().lastFileOpen, path("chosen.vfs"));
    EXPECT_TRUE(exists(path("chosen.vfs")));
}

TEST_F(VfsSession, LoadReportsTimeAndRemembersTheFile) {
    const std::string file = savedTree("a.vfs", "one");
    for (int i = 0; i < 6; ++i)
        settings().recentFiles.push_back("old" + std::to_string(i));
    ASSERT_TRUE(loadVFS(file));
    EXPECT_EQ(firstChild(), "one");
    EXPECT_EQ(settings().lastFileOpen, file);
    // The loaded file goes to the front and the list is cut to five, so old4 and old5 drop out.
    EXPECT_EQ(settings().recentFiles, (TstringList{file, "old0", "old1", "old2", "old3"}));
    const auto statuses = fake.textsOf(TfakeOwner::fkStatus);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "Loaded in 0.0 seconds (" + file + ")");
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkProgressShow).front(), "Loading VFS...");
    EXPECT_FALSE(fake.progressVisible());
}

// Cancelling must leave neither the 50 folders that were in memory nor the part already read, and
// the file must not be remembered as opened.
TEST_F(VfsSession, CancelledLoadLeavesANewTree) {
    for (int i = 0; i < 50; ++i)
        vfs().rootNode()->addChild(createVirtualFolder("f" + std::to_string(i)));
    // Written directly, because saveVFS would set lastFileOpen and spoil the check below.
    const std::string file = put("big.vfs", vfsToBytes());
    fake.cancelAtPercent = 30;
    EXPECT_FALSE(loadVFS(file));
    EXPECT_EQ(vfs().rootNode()->childCount(), 0u);
    EXPECT_EQ(settings().lastFileOpen, "");
    EXPECT_TRUE(settings().recentFiles.empty());
}

TEST_F(VfsSession, FileWithoutDataFallsBackToTheBackup) {
    const std::string file = savedTree("a.vfs", "good");
    // The tree is empty at this point, so an empty file takes the name and "good" moves to the
    // backup.
    ASSERT_TRUE(saveVFS(file)); // the good file becomes the backup
    put("a.vfs", "garbage");
    ASSERT_TRUE(loadVFS(file));
    EXPECT_EQ(firstChild(), "good");
    // The unusable file is set aside under another name, and the backup takes its place instead of
    // being copied.
    EXPECT_EQ(read(corruptedFileOf(file)), "garbage");
    EXPECT_FALSE(exists(backupFileOf(file)));

    // This file has no backup to fall back on, so loading fails with a message, for an empty file
    // as for one without records.
    for (const char* content : {"", "garbage"}) {
        fake.shown.clear();
        const std::string other = put("other.vfs", content);
        EXPECT_FALSE(loadVFS(other));
        EXPECT_EQ(fake.textsOf(TfakeOwner::fkMessage),
                  std::vector<std::string>{"This file does not contain valid data."});
    }
}

// The first tree becomes the backup when the second is saved. Changing one letter breaks the
// checksum, and Yes accepts the backup offered; the damaged bytes must be kept in the file set
// aside.
TEST_F(VfsSession, CorruptedFileOffersTheBackup) {
    const std::string file = savedTree("a.vfs", "backup");
    savedTree("a.vfs", "damaged");
    std::string bytes = read(file);
    bytes[bytes.find("damaged")] = 'D';
    put("a.vfs", bytes);

    fake.answers = {anYes};
    ASSERT_TRUE(loadVFS(file));
    EXPECT_EQ(firstChild(), "backup");
    EXPECT_EQ(read(corruptedFileOf(file)), bytes);
}

TEST_F(VfsSession, MacrosNeedTrust) {
    vfs().rootNode()->addChild(createVirtualFolder("{.exec|rm.}"));
    const std::string file = path("m.vfs");
    // Saving through saveVFS would add the file to trustedFiles, and the question would not be
    // asked.
    put("m.vfs", vfsToBytes());

    fake.answers = {anNo};
    EXPECT_FALSE(loadVFS(file));
    EXPECT_EQ(vfs().rootNode()->childCount(), 0u);
    const auto asked = fake.textsOf(TfakeOwner::fkAsk);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("!!!!!!!!! DANGER !!!!!!!!!\rThis file contains macros.", 0), 0u);
    for (const auto& shown : fake.shown)
        if (shown.kind == TfakeOwner::fkAsk) {
            EXPECT_EQ(shown.caption, "Loading VFS");
        }

    // Accepting once adds the file to the trusted list, which is what silences the next load.
    fake.answers = {anYes};
    ASSERT_TRUE(loadVFS(file));
    EXPECT_EQ(settings().trustedFiles, TstringList{file});
    fake.shown.clear();
    ASSERT_TRUE(loadVFS(file)); // trusted now: no question
    EXPECT_TRUE(fake.textsOf(TfakeOwner::fkAsk).empty());
}

TEST_F(VfsSession, WarningsSuspendAutomaticSaving) {
    settings().autoSaveVfsEvery = 60;
    // Record 99 is unknown to the reader and leads to the first message; the second tells of the
    // consequences for saving.
    const std::string body = tlvEncode(vrRoot, "") + tlvEncode(99, "unknown");
    const std::string file = put("n.vfs", tlvEncode(vrMagic, "KIV.VFS") + tlvEncode(vrBuild, "259") + body);
    ASSERT_TRUE(loadVFS(file));
    const auto messages = fake.textsOf(TfakeOwner::fkMessage);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("This file has been created with a newer version.\r", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Because of the problems encountered in loading,\r", 0), 0u);
    EXPECT_TRUE(vfsSession().autoSaveSuspended);
    EXPECT_TRUE(confirmDiscard(drQuit)); // nothing is asked while suspended
    ASSERT_TRUE(saveVFS(file));
    // A save by hand writes the tree as it now is and lifts the suspension.
    EXPECT_FALSE(vfsSession().autoSaveSuspended);
}

TEST_F(VfsSession, ConfirmDiscardAsksAndSaves) {
    const std::string file = savedTree("a.vfs", "one");
    ASSERT_TRUE(loadVFS(file));
    EXPECT_TRUE(confirmDiscard(drReplace)); // nothing changed
    EXPECT_TRUE(fake.textsOf(TfakeOwner::fkAsk).empty());

    vfs().modified = true;
    // Cancel keeps the program from going on and returns false. No returns true without saving,
    // and the tree stays marked as modified, so the next call asks again.
    fake.answers = {anCancel, anNo};
    EXPECT_FALSE(confirmDiscard(drQuit));
    EXPECT_TRUE(confirmDiscard(drQuit));
    EXPECT_EQ(fake.shown.back().buttons, bsYesNoCancel);
    fake.answers = {anNo};
    // A quiet quit offers no Cancel, so the buttons are Yes and No only.
    EXPECT_TRUE(confirmDiscard(drQuitQuietly));
    EXPECT_EQ(fake.shown.back().buttons, bsYesNo);

    vfs().rootNode()->addChild(createVirtualFolder("two"));
    fake.answers = {anYes};
    EXPECT_TRUE(confirmDiscard(drQuit));
    EXPECT_EQ(read(file), vfsToBytes());
    EXPECT_FALSE(vfs().modified);

    // When the session ends, the tree goes to the separate shutdown file, and lastFileOpen still
    // names the user's own file.
    vfs().modified = true;
    EXPECT_TRUE(confirmDiscard(drSessionEnding));
    EXPECT_EQ(read(shutdownFileName()), vfsToBytes());
    EXPECT_EQ(settings().lastFileOpen, file);
}

TEST_F(VfsSession, ServedRequestsAreSavedOnDiscard) {
    const std::string file = savedTree("a.vfs", "one");
    ASSERT_TRUE(loadVFS(file));
    vfs().rootNode()->child(0)->file().downloads = 9; // a counter is no "modification"
    // modified is not set here; the served requests alone must make confirmDiscard write the file,
    // or the new count would be lost.
    vfsSession().requestsServed = true;
    EXPECT_TRUE(confirmDiscard(drQuit));
    EXPECT_EQ(read(file), vfsToBytes());
}

TEST_F(VfsSession, AutomaticSavingFollowsItsPeriod) {
    TfakeClock clock;
    TclockInstall installed(clock);
    const std::string file = savedTree("a.vfs", "one");
    settings().autoSaveVfsEvery = 30;
    // The period is counted from this moment on the fake clock. With a period of 30 seconds, the
    // tick at 29 must write nothing and the one at 30 must save.
    vfsSession().lastAutoSave = clock.steady;
    vfs().rootNode()->addChild(createVirtualFolder("later"));
    clock.advance(std::chrono::seconds(29));
    autoSaveTick();
    EXPECT_NE(read(file), vfsToBytes());
    clock.advance(std::chrono::seconds(1));
    autoSaveTick();
    EXPECT_EQ(read(file), vfsToBytes());
}

TEST_F(VfsSession, StartupOffersTheShutdownCopy) {
    const std::string file = savedTree("a.vfs", "saved");
    settings().lastFileOpen = file;
    vfs().rootNode()->addChild(createVirtualFolder("at shutdown"));
    // The copy is placed where shutdownFileName() looks for it, with a tree that differs from the
    // saved one.
    put("~temp.vfs", vfsToBytes());
    // Dating the saved file an hour before the copy makes the copy clearly the newer one, however
    // coarse the file times are.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(shutdownFileName()) -
                                               std::chrono::hours(1));
    vfs().reset();

    fake.answers = {anYes};
    recoverAtStartup();
    EXPECT_EQ(
        fake.textsOf(TfakeOwner::fkAsk).front(),
        "A file system backup has been created for a system shutdown.\rDo you want to restore this backup?");
    EXPECT_EQ(firstChild(), "at shutdown");
    EXPECT_FALSE(exists(shutdownFileName()));
    // Restoring uses up the shutdown copy and keeps the earlier saved file as the backup.
    EXPECT_TRUE(exists(backupFileOf(file)));
}

// A remembered file that no longer exists is dropped from the settings without a message or
// question.
TEST_F(VfsSession, StartupForgetsAMissingFile) {
    settings().lastFileOpen = path("gone.vfs");
    recoverAtStartup();
    EXPECT_EQ(settings().lastFileOpen, "");
    EXPECT_TRUE(fake.shown.empty());
}

} // namespace
} // namespace kiv
