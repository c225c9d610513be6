/*
 * Exercises the shared table of open files behind openFiles() and the streams that read files by
 * path. The fixture empties the table before and after each test and removes its folder, so no
 * entry carries over to the next test. Comparing the returned handles tells a kept file from one
 * opened again, while reading the content shows that a stale file is not served.
 */
#include "httpserver/bodyStream.h"
#include "httpserver/openFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

class OpenFiles : public testing::Test {
protected:
    OpenFiles() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::path(testing::TempDir()) / ("kiv-open-files-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        openFiles().clear();
    }
    ~OpenFiles() override {
        openFiles().clear();
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program if it left a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string write(const std::string& name, const std::string& content) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    // A refused open and a short read come back as marker texts, so tests can compare them like
    // content.
    static std::string contentOf(const std::string& path) {
        auto f = TfileStream::open(path);
        if (!f) return "(none)";
        std::string s(static_cast<size_t>(f->size()), '\0');
        return f->read(s.data(), s.size()) == f->size() ? s : "(short)";
    }
    static TfileFacts factsOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return TfileFacts::of(st);
    }

    fs::path dir;
};

TEST_F(OpenFiles, AFileAskedForAgainIsTheOneKeptOpen) {
    std::string path = write("a.txt", "abc");
    auto first = openFiles().open(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(openFiles().open(path), first);
    TfileFacts seen = factsOf(path);
    EXPECT_EQ(openFiles().open(path, &seen), first);
    EXPECT_EQ(openFiles().size(), 1u);
}

// Whatever the path names now is what goes out: the kept descriptor never stands in for a file
// that changed, was replaced by another with the same size and date, or went.
TEST_F(OpenFiles, ChangedReplacedOrDeletedFilesAreReadAnew) {
    std::string path = write("a.txt", "one");
    ASSERT_EQ(contentOf(path), "one");
    const auto date = fs::last_write_time(path);

    write("a.txt", "two"); // in place, same size, the old date put back
    // Path, size and date now equal those of the kept file, so a check of these alone would miss
    // the new content.
    fs::last_write_time(path, date);
    EXPECT_EQ(contentOf(path), "two");

    std::string other = write("b.txt", "six");
    fs::last_write_time(other, date);
    // The rename puts a different file under the old path, again with three bytes and the same
    // date.
    fs::rename(other, path);
    EXPECT_EQ(contentOf(path), "six");

    write("a.txt", "longer");
    EXPECT_EQ(contentOf(path), "longer");

    fs::remove(path);
    EXPECT_EQ(contentOf(path), "(none)");
    // The failed open must also drop the entry kept for the deleted file.
    EXPECT_EQ(openFiles().size(), 0u);
}

TEST_F(OpenFiles, FactsSeenAfterAChangeOpenTheFileAgain) {
    std::string path = write("a.txt", "one");
    auto first = openFiles().open(path);
    std::string other = write("b.txt", "new");
    fs::rename(other, path);
    // Taken after the rename, so these facts describe the new file and no longer match the kept
    // entry.
    TfileFacts seen = factsOf(path);
    auto second = openFiles().open(path, &seen);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->facts, seen);
}

TEST_F(OpenFiles, AFileMadeUnreadableIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    std::string path = write("a.txt", "secret");
    ASSERT_EQ(contentOf(path), "secret");
    // A descriptor opened earlier could still read the file, so the refusal shows that access is
    // checked again for a kept file.
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(contentOf(path), "(none)");
}

TEST_F(OpenFiles, FoldersAndMissingFilesAreNotKept) {
    EXPECT_FALSE(openFiles().open(dir.string()));
    EXPECT_FALSE(openFiles().open((dir / "missing").string()));
    EXPECT_EQ(openFiles().size(), 0u);
}

TEST_F(OpenFiles, IdleFilesCloseButAStreamKeepsReadingItsOwn) {
    std::string path = write("a.txt", "0123456789");
    std::string other = write("b.txt", "x");
    auto stream = TfileStream::open(path);
    ASSERT_TRUE(stream);
    for (int i = 0; i < TopenFiles::idleSweeps; ++i) {
        openFiles().closeIdle();
        openFiles().open(other); // in use every time, so it stays
    }
    // This is sweep idleSweeps + 1 for a.txt, which was not opened again. b.txt was reopened after
    // each earlier sweep, so it is the one entry left.
    openFiles().closeIdle();
    EXPECT_EQ(openFiles().size(), 1u);
    char got[10];
    // The stream has to keep its file usable after the table has let go of it.
    EXPECT_EQ(stream->read(got, sizeof got), 10);
    EXPECT_EQ(std::string(got, 10), "0123456789");
}

TEST_F(OpenFiles, TheFileUsedLongestAgoMakesRoom) {
    std::vector<std::string> paths;
    // The <= makes capacity + 1 files, one more than the table holds, so opening the last pushes
    // out paths[0].
    for (size_t i = 0; i <= TopenFiles::capacity; ++i)
        paths.push_back(write("f" + std::to_string(i), "x"));
    auto first = openFiles().open(paths[0]);
    for (size_t i = 1; i < paths.size(); ++i)
        openFiles().open(paths[i]);
    EXPECT_EQ(openFiles().size(), TopenFiles::capacity);
    EXPECT_NE(openFiles().open(paths[0]), first); // dropped, opened again
    EXPECT_EQ(openFiles().size(), TopenFiles::capacity);
}

} // namespace
} // namespace kiv
