/*
 * Exercises the file helpers against a real temporary folder: each fixture test writes its input
 * below `dir`, calls a helper, then reads the disk back to see what changed. The failure tests
 * matter as much as the successful ones, since a save, copy or move that returns false has to
 * leave the old data in place. Some tests change state of the whole process, such as the current
 * folder, the program folder, TMPDIR, a resource limit or a signal handler, and they put it back
 * before they end. The last step of the move test needs a second volume and is skipped without
 * one.
 */
#include "util/files.h"

#include "filesFixture.h"
#include "util/dates.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

class Files : public TtempFolderTest {
protected:
    // Names left in the folder, to see that no temporary file stayed behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to make the
        // comparisons with literal lists repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns void because ASSERT_EQ leaves the function with a plain `return`. It sets access and
    // modification time alike, in whole seconds.
    static void setTime(const std::string& p, time_t t) {
        const utimbuf times{t, t};
        ASSERT_EQ(::utime(p.c_str(), &times), 0);
    }
};

TEST_F(Files, SaveReplacesTheTargetKeepingItsPermissions) {
    put(path("t.txt"), "old");
    ::chmod(path("t.txt").c_str(), 0640);
    EXPECT_TRUE(saveFile(path("t.txt"), "new content"));
    EXPECT_EQ(read(path("t.txt")), "new content");
    EXPECT_EQ(modeOf(path("t.txt")), 0640u);
    // An exact list also catches a temporary file that was left beside the target.
    EXPECT_EQ(entries(), std::vector<std::string>{"t.txt"});

    // The length 7 is needed: built from the bare literal, the string would end at the zero byte
    // and hold only "bin". The folders a and b do not exist yet, so the save has to create them.
    EXPECT_TRUE(saveFile(path("a/b/c.txt"), std::string("bin\0ary", 7)));
    EXPECT_EQ(read(path("a/b/c.txt")), std::string("bin\0ary", 7));
}

TEST_F(Files, SaveWritesThroughASymbolicLink) {
    put(path("real.txt"), "old");
    fs::create_symlink(path("real.txt"), path("link.txt"));
    EXPECT_TRUE(saveFile(path("link.txt"), "new"));
    // Replacing the link itself would also make "new" readable under link.txt, so the test checks
    // both that the link survives and that the file behind it changed.
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(read(path("real.txt")), "new");
}

TEST_F(Files, FailedSaveLeavesTheTargetAsItWas) {
    put(path("plain"), "x");
    EXPECT_FALSE(saveFile(path("plain/inside.txt"), "data")); // a folder part that is a file
    fs::create_directory(path("folder"));
    EXPECT_FALSE(saveFile(path("folder"), "data"));
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_FALSE(saveFile(path("bad*name"), "data"));
    EXPECT_FALSE(saveFile("", "data"));

    // A write that fails half way (the file-size limit stands in for a full disk, and works
    // for root too): the old content survives and the temporary file is gone.
    put(path("t.txt"), "precious");
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 4096 bytes against a limit of 1024 make the write fail after it has begun. The result is
    // kept and checked later, because the limit would also hit a test log written to a file.
    const bool saved = saveFile(path("t.txt"), std::string(4096, 'z'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(read(path("t.txt")), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "plain", "t.txt"}));

    if (::geteuid() != 0) { // root writes into a write-protected folder anyway
        ::chmod(dir.c_str(), 0555);
        // Only the folder's mode was changed, so the refusal shows that a save needs to create an
        // entry in the folder and does not fall back to overwriting the file in place.
        EXPECT_FALSE(saveFile(path("t.txt"), "changed"));
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(read(path("t.txt")), "precious");
    }
}

TEST_F(Files, RelativeNamesAreInTheProgramFolderWhateverTheCurrentFolder) {
    EXPECT_EQ(programFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
    const fs::path cwd = fs::current_path();
    // The trailing slash is deliberate input: the names built from this folder must still come out
    // right.
    setProgramFolder(dir + "/");
    // With "/" as current folder, a helper that resolved names against it would create /x.txt,
    // which the last check rules out.
    fs::current_path("/");
    EXPECT_TRUE(saveFile("x.txt", "beside the program"));
    EXPECT_TRUE(appendFile("x.txt", "!"));
    EXPECT_EQ(loadFile("x.txt"), "beside the program!");
    EXPECT_EQ(inProgramFolder("/abs/x"), "/abs/x");
    fs::current_path(cwd);
    // The program folder and the current folder outlive this test, so both are put back before the
    // remaining checks.
    setProgramFolder("");
    EXPECT_EQ(read(path("x.txt")), "beside the program!");
    EXPECT_FALSE(exists("/x.txt"));
}

TEST_F(Files, AppendCreatesThenAdds) {
    EXPECT_TRUE(appendFile(path("log/a.log"), "one\n"));
    // The third argument turns the save into an append, so "one" has to survive.
    EXPECT_TRUE(saveFile(path("log/a.log"), "two\n", true));
    EXPECT_EQ(read(path("log/a.log")), "one\ntwo\n");
}

TEST_F(Files, LoadTakesARange) {
    put(path("d"), "0123456789");
    struct {
        // A size of -1 reads to the end, and a size past the end is cut: from 8 with size 10 only
        // "89" is left. A start at or past the end, or a negative one, gives an empty text.
        std::int64_t from, size;
        const char* want;
    } cases[] = {
        {0, -1, "0123456789"}, {3, 4, "3456"}, {8, 10, "89"}, {10, -1, ""}, {-1, 2, ""}, {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadFile(path("d"), c.from, c.size), c.want) << c.from << "," << c.size;
    EXPECT_EQ(loadFile(path("missing")), "");
    // A folder, like a missing file, reads as empty text and not as an error.
    EXPECT_EQ(loadFile(dir), "");
    EXPECT_EQ(loadFile(path("d?")), "");
}

TEST_F(Files, ForceDirectoryAndTemporaryFiles) {
    EXPECT_TRUE(forceDirectory(path("x/y/z/")));
    EXPECT_TRUE(fs::is_directory(path("x/y/z")));
    // A folder that is already there counts as success, while a file of that name, or one in the
    // middle of the path, is a failure.
    EXPECT_TRUE(forceDirectory(path("x")));
    put(path("f"), "");
    EXPECT_FALSE(forceDirectory(path("f")));
    EXPECT_FALSE(forceDirectory(path("f/sub")));

    TenvScope tmp("TMPDIR", dir);
    const std::string empty = tempFileName();
    // `rfind` with position 0 is a "starts with" test: the name must lie in TMPDIR and begin with
    // "kiv.".
    EXPECT_EQ(empty.rfind(dir + "/kiv.", 0), 0u) << empty;
    // The file is created together with its name, which keeps a second call from being given the
    // same one.
    EXPECT_TRUE(exists(empty));
    EXPECT_EQ(read(empty), "");
    const std::string full = saveTempFile("payload");
    EXPECT_NE(full, empty);
    EXPECT_EQ(read(full), "payload");
}

TEST_F(Files, DeleteTreeRemovesFilesFoldersAndPatternsButNeverFollowsLinks) {
    put(path("outside/keep.txt"), "k");
    put(path("tree/a/b/c.txt"), "c");
    // This link lies inside the tree to be deleted. Descending through it would remove
    // outside/keep.txt.
    fs::create_directory_symlink(path("outside"), path("tree/a/toOutside"));
    EXPECT_TRUE(deleteTree(path("tree")));
    EXPECT_FALSE(exists(path("tree")));
    EXPECT_EQ(read(path("outside/keep.txt")), "k");

    fs::create_directory_symlink(path("outside"), path("link"));
    // Here the link itself is the argument, and again only the link may go.
    EXPECT_TRUE(deleteTree(path("link")));
    EXPECT_TRUE(exists(path("outside/keep.txt")));
    EXPECT_FALSE(deleteTree(path("missing")));

    put(path("p/one.txt"), "");
    put(path("p/.hidden.txt"), "");
    // A folder whose name fits the pattern is removed with its content, and the hidden file fits
    // "*.txt" as well.
    put(path("p/sub.txt/deep"), "");
    put(path("p/other.log"), "");
    EXPECT_TRUE(deleteTree(path("p/*.txt")));
    EXPECT_EQ(fs::directory_iterator(path("p"))->path().filename(), "other.log");
    EXPECT_TRUE(exists(path("p/other.log")));
    // A pattern that fits nothing is a success, unlike the missing plain name above.
    EXPECT_TRUE(deleteTree(path("p/*.none")));

    // A name that really holds a wildcard character stands only for itself.
    put(path("q/file?.txt"), "");
    put(path("q/file1.txt"), "");
    EXPECT_TRUE(deleteTree(path("q/file?.txt")));
    EXPECT_TRUE(exists(path("q/file1.txt")));
}

TEST_F(Files, SizesAskTheRightSource) {
    put(path("f"), "12345");
    TfileSizeSources sources;
    std::string askedRemote, askedVfs;
    // The comma expression first records the address asked for and then yields the size, so the
    // test sees both which source was used and what it was given.
    sources.remote = [&](const std::string& u) { return askedRemote = u, std::int64_t(1000); };
    sources.vfs = [&](const std::string& u) {
        // -1 means that the VFS has no such node, which sends the question on to the disk.
        return askedVfs = u, u == "/shared/f" ? std::int64_t(42) : -1;
    };
    EXPECT_EQ(fileSizeOf("http://host/x", sources), 1000);
    EXPECT_EQ(askedRemote, "http://host/x");
    EXPECT_EQ(fileSizeOf("HTTPS://host/y", sources), 1000);
    EXPECT_EQ(fileSizeOf("/shared/f", sources), 42);
    EXPECT_EQ(fileSizeOf(path("f"), sources), 5); // no VFS node: the disk path
    EXPECT_EQ(askedVfs, path("f"));
    // Without sources nobody can be asked about a URL, so its size is unknown.
    EXPECT_EQ(fileSizeOf("http://host/x"), -1);
    EXPECT_EQ(fileSizeOf(path("f")), 5);
    EXPECT_EQ(fileSizeOf(path("missing")), -1);
    EXPECT_EQ(fileSizeOf(dir), -1);
}

TEST_F(Files, ModificationTimes) {
    const time_t t = 1700000000;
    put(path("f"), "x");
    setTime(path("f"), t);
    const auto tp = std::chrono::system_clock::from_time_t(t);
    // Times are days with a fraction: 1700000000 / 86400 is about 19675.926 days after the Unix
    // epoch.
    EXPECT_DOUBLE_EQ(fileModifiedUTC(path("f")), unixEpochDays + double(t) / 86400);
    EXPECT_DOUBLE_EQ(fileModifiedLocal(path("f")), toLocalDateTime(tp));
    // The two functions differ for folders: the local one answers 0, the UTC one gives a real
    // time.
    EXPECT_EQ(fileModifiedLocal(dir), 0);
    EXPECT_GT(fileModifiedUTC(dir), 0);
    EXPECT_EQ(fileModifiedUTC(path("missing")), 0);

    // `remembered` is input and output: a newer file stores its time there, so the same question
    // asked again answers false until the file changes.
    double remembered = 0;
    EXPECT_TRUE(isNewerFile(path("f"), remembered));
    EXPECT_DOUBLE_EQ(remembered, fileModifiedLocal(path("f")));
    EXPECT_FALSE(isNewerFile(path("f"), remembered));
    setTime(path("f"), t + 10);
    EXPECT_TRUE(isNewerFile(path("f"), remembered));
    EXPECT_FALSE(isNewerFile(path("missing"), remembered));
}

TEST_F(Files, FreeSpaceOfTheNearestExistingFolder) {
    const std::int64_t here = freeDiskSpace(dir);
    ASSERT_GT(here, 0);
    // Other programs write meanwhile; the same volume is all that is asked.
    EXPECT_NEAR(double(freeDiskSpace(path("no/such/folder"))), double(here), double(here) * 0.01);
    EXPECT_GT(freeDiskSpace("relative/missing"), 0);
}

TEST(FilesNames, UniqueNameCountsFromTwo) {
    std::vector<std::string> taken{"new user"};
    const auto exists = [&](const std::string& n) {
        return std::find(taken.begin(), taken.end(), n) != taken.end();
    };
    EXPECT_EQ(uniqueName("free", exists), "free");
    EXPECT_EQ(uniqueName("new user", exists), "new user (2)");
    taken.push_back("new user (2)");
    EXPECT_EQ(uniqueName("new user", exists), "new user (3)");
}

TEST_F(Files, CopyKeepsContentPermissionsTimesAndLinks) {
    put(path("src/a.txt"), "A");
    ::chmod(path("src/a.txt").c_str(), 0751);
    setTime(path("src/a.txt"), 1600000000);
    put(path("src/sub/b.txt"), "B");
    // The target is relative and there is no src/sub/a.txt, so the link dangles. A copy that
    // followed it would fail; the link text itself must be carried over.
    fs::create_symlink("a.txt", path("src/sub/link"));

    EXPECT_TRUE(shellFileOperation(path("src/a.txt"), path("new/folders/copy.txt"), false));
    EXPECT_EQ(read(path("new/folders/copy.txt")), "A");
    EXPECT_EQ(modeOf(path("new/folders/copy.txt")), 0751u);
    EXPECT_DOUBLE_EQ(fileModifiedUTC(path("new/folders/copy.txt")), fileModifiedUTC(path("src/a.txt")));

    fs::create_directory(path("dest"));
    put(path("dest/src/a.txt"), "to be replaced");
    // As dest exists, src is placed inside it as dest/src and merged with what is there, replacing
    // a.txt.
    EXPECT_TRUE(shellFileOperation(path("src"), path("dest"), false)); // into the existing folder
    EXPECT_EQ(read(path("dest/src/a.txt")), "A");
    EXPECT_EQ(read(path("dest/src/sub/b.txt")), "B");
    EXPECT_EQ(fs::read_symlink(path("dest/src/sub/link")), "a.txt");
    EXPECT_TRUE(exists(path("src/a.txt")));

    // The target lies within the source, so the copy would keep meeting its own output.
    EXPECT_FALSE(shellFileOperation(path("src"), path("src/sub"), false)); // into itself
    EXPECT_FALSE(shellFileOperation(path("missing"), path("x"), false));
    EXPECT_FALSE(exists(path("x")));
}

TEST_F(Files, MoveRenamesOrCopiesAcrossVolumes) {
    put(path("m/one.txt"), "1");
    put(path("m/two.txt"), "2");
    put(path("m/three.log"), "3");
    // The target folder does not exist yet, and a pattern as source makes it a folder that
    // receives each match.
    EXPECT_TRUE(shellFileOperation(path("m/*.txt"), path("texts"), true));
    EXPECT_EQ(read(path("texts/one.txt")), "1");
    EXPECT_EQ(read(path("texts/two.txt")), "2");
    EXPECT_FALSE(exists(path("m/one.txt")));
    EXPECT_TRUE(exists(path("m/three.log")));
    EXPECT_FALSE(shellFileOperation(path("m/*.none"), path("texts"), true));

    put(path("texts/three.log"), "old");
    EXPECT_TRUE(shellFileOperation(path("m/three.log"), path("texts/three.log"), true));
    EXPECT_EQ(read(path("texts/three.log")), "3");

    struct stat here, shm;
    // A rename works only within one file system. Different device numbers make sure that the move
    // below has to copy and then delete.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second volume";
    // `mkdtemp` overwrites the six X in place, so the string must be writable.
    std::string other = "/dev/shm/kivtest.XXXXXX";
    ASSERT_NE(::mkdtemp(other.data()), nullptr);
    EXPECT_TRUE(shellFileOperation(path("texts"), other + "/moved", true));
    EXPECT_EQ(read(other + "/moved/one.txt"), "1");
    EXPECT_FALSE(exists(path("texts")));
    fs::remove_all(other);
}

} // namespace
} // namespace kiv
