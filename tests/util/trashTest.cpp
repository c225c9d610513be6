/*
 * Checks that files and folders are moved into a desktop-style trash, each with an info file that
 * records its original path and deletion time. The tests point XDG_DATA_HOME into a temporary
 * folder, so the home trash they fill is their own. Items on another volume go to a trash folder
 * at that volume's top instead. Items the trash refuses stay in place or are deleted for good, as
 * the caller chooses.
 */
#include "platform/trash.h"

#include "filesFixture.h"
#include "util/files.h"

#include <regex>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Adds to the temporary folder a data home inside it, so that trash() and infoPath() can look at
// what a move left behind.
class Trash : public TtempFolderTest {
protected:
    void SetUp() override {
        // The base has to run first, since path() needs the temporary folder it makes.
        TtempFolderTest::SetUp();
        dataHome = std::make_unique<TenvScope>("XDG_DATA_HOME", path("data"));
    }
    void TearDown() override {
        // The variable is released before the folder it points into is torn down.
        dataHome.reset();
        TtempFolderTest::TearDown();
    }
    std::string trash(const std::string& name) const { return dir + "/data/Trash/" + name; }

    // Reads the Path line of an info file.
    static std::string infoPath(const std::string& infoFile) {
        std::smatch m;
        // The match results refer into this string, so it has to be a named local that outlives m;
        // matching on the temporary from read() would leave them dangling.
        const std::string text = read(infoFile);
        // The pattern wants a line break on both sides, so a Path on the very first or an
        // unterminated last line isn't found. No Path gives an empty text.
        return std::regex_search(text, m, std::regex("\nPath=([^\n]*)\n")) ? trashPathDecode(m[1]) : "";
    }

    // Held by pointer because it can't be made until the base SetUp has run, and has to end before
    // the base TearDown.
    std::unique_ptr<TenvScope> dataHome;
};

TEST_F(Trash, RoundTripThroughFilesAndInfo) {
    put(path("docs/my report.txt"), "report");
    put(path("docs/folder/inner.txt"), "inner");
    // The missing third path doesn't make the call fail. The false means that items aren't deleted
    // if the trash refuses them.
    ASSERT_TRUE(
        moveToRecycleBin({path("docs/my report.txt"), path("docs/folder"), path("docs/missing")}, false));
    EXPECT_FALSE(exists(path("docs/my report.txt")));
    EXPECT_FALSE(exists(path("docs/folder")));
    EXPECT_EQ(read(trash("files/my report.txt")), "report");
    EXPECT_EQ(read(trash("files/folder/inner.txt")), "inner");

    const std::string info = read(trash("info/my report.txt.trashinfo"));
    // The class before "my" shuts out spaces, so a path written without percent encoding would
    // fail here.
    EXPECT_TRUE(
        std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=[^\n ]*my%20report\\.txt\n"
                                          "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;

    // Restoring is what a file manager does: read the Path and move the item back.
    const std::string original = infoPath(trash("info/my report.txt.trashinfo"));
    EXPECT_EQ(original, path("docs/my report.txt"));
    fs::rename(trash("files/my report.txt"), original);
    EXPECT_EQ(read(path("docs/my report.txt")), "report");
}

TEST_F(Trash, SameNamesGetNumberedAndRelativePathsBecomeAbsolute) {
    put(path("a/notes.txt"), "first");
    put(path("b/notes.txt"), "second");
    put(path("c/.hidden"), "dot");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // An EXPECT rather than an ASSERT, so that the working folder is restored even if the move
    // fails.
    EXPECT_TRUE(moveToRecycleBin({"a/notes.txt", "b/./notes.txt", "c/.hidden"}, false));
    fs::current_path(cwd);
    EXPECT_EQ(read(trash("files/notes.txt")), "first");
    // The number goes before the extension, which keeps the file type. The info file takes the
    // same numbered name.
    EXPECT_EQ(read(trash("files/notes.2.txt")), "second");
    // The recorded path is absolute and has lost its "./" part.
    EXPECT_EQ(infoPath(trash("info/notes.2.txt.trashinfo")), path("b/notes.txt"));
    EXPECT_TRUE(exists(trash("files/.hidden")));
}

TEST_F(Trash, RefusedItemsStayOrAreDeletedWhenAsked) {
    put(path("plainfile"), "");
    TenvScope broken("XDG_DATA_HOME", path("plainfile")); // no trash can be made inside a file
    put(path("keep.txt"), "k");
    EXPECT_FALSE(moveToRecycleBin({path("keep.txt")}, false));
    EXPECT_EQ(read(path("keep.txt")), "k");
    put(path("gone/x"), "");
    // With true, what the trash won't take is deleted permanently, and a folder goes with its
    // contents.
    EXPECT_TRUE(moveToRecycleBin({path("keep.txt"), path("gone")}, true));
    EXPECT_FALSE(exists(path("keep.txt")));
    EXPECT_FALSE(exists(path("gone")));
    EXPECT_FALSE(moveToTrash("relative/path"));
    EXPECT_FALSE(moveToTrash("/"));
}

TEST_F(Trash, AnotherVolumeUsesItsOwnTrash) {
    struct stat here, shm;
    // A move between volumes can only be tried where /dev/shm is a device of its own.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second volume";
    const std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    // The user may already have a real trash on this volume, so the cleanup removes the whole
    // folder only if the test brought it into being.
    const bool hadTrash = exists(volumeTrash);
    std::string folder = "/dev/shm/kivtest.XXXXXX";
    // mkdtemp writes the unique name over the X's in the string's own buffer, so folder holds the
    // real path from here on.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string name = fs::path(folder).filename().string();
    put(folder + "/f.txt", "shm");
    EXPECT_TRUE(moveToRecycleBin({folder}, false));
    EXPECT_EQ(read(volumeTrash + "/files/" + name + "/f.txt"), "shm");
    // Info paths in a volume's trash are relative to the volume's top folder.
    EXPECT_EQ(infoPath(volumeTrash + "/info/" + name + ".trashinfo"), name);
    fs::remove_all(volumeTrash + "/files/" + name);
    fs::remove(volumeTrash + "/info/" + name + ".trashinfo");
    if (!hadTrash) fs::remove_all(volumeTrash);
}

TEST(TrashPaths, PercentEncodingKeepsOnlyPlainCharacters) {
    // Encoding works byte by byte, so é becomes %C3%A9. Slashes stay as they are, which keeps the
    // path readable.
    struct {
        const char* path;
        const char* encoded;
    } cases[] = {
        {"/home/u/a b.txt", "/home/u/a%20b.txt"},
        {"/x/\xc3\xa9%#?", "/x/%C3%A9%25%23%3F"},
        {"/A-Z_a.z~0", "/A-Z_a.z~0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trashPathEncode(c.path), c.encoded);
        EXPECT_EQ(trashPathDecode(c.encoded), c.path);
    }
    // A percent sign without two hex digits after it is kept as text.
    EXPECT_EQ(trashPathDecode("50%"), "50%");
    EXPECT_EQ(trashPathDecode("%zz"), "%zz");
}

} // namespace
} // namespace kiv
