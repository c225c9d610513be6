/*
 * Reads and writes comments of disk files through the places that can hold them: the node, a
 * .comment file per item, kiv.comments.txt and descript.ion. Tests write these files byte by byte,
 * then call getComment, setComment or removeComments and compare either the text or the exact file
 * content. A folder listing reads the same sources through listingComments, but its texts stay in
 * escaped form.
 */
#include "vfs/comments.h"

#include "vfs/descriptIon.h"
#include "vfs/file.h"
#include "vfsFileFixture.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::string asIs(std::string_view text) {
    return std::string(text);
}

// Makes visible which text getComment hands to the function it is given, and that the function's
// result is what comes back.
std::string bracketed(std::string_view text) {
    return "[" + std::string(text) + "]";
}

class Comments : public TvfsFileTest {
protected:
    void SetUp() override {
        TvfsFileTest::SetUp();
        settings().supportDescriptIon = true;
        settings().oemDescriptIon = false;
        settings().loadSingleCommentFiles = true;
    }
    // A temporary node for a disk file below the test folder, placed in a real folder node.
    std::unique_ptr<Tfile> disk(const std::string& name) {
        put(name, "data");
        auto node = createTemp(path(name));
        node->treeNode = vfs().rootNode();
        return node;
    }
    std::string commentOf(const Tfile& node) { return getComment(node, false, asIs); }
};

TEST_F(Comments, CommentsFileLinesMasksAndEscapes) {
    // An exact name is found without regard to case, then masks are tried: a.zip fits both *.zip
    // and *, and gets "archive" from the earlier line. The two characters \n in the file stand for
    // a line break.
    put("kiv.comments.txt", "other=no\r\nReadme.TXT=first\\nsecond\r\n*.zip=archive\r\n*=anything\r\n");
    EXPECT_EQ(commentOf(*disk("readme.txt")), "first\r\nsecond");
    EXPECT_EQ(commentOf(*disk("a.zip")), "archive");
    EXPECT_EQ(commentOf(*disk("x.bin")), "anything");
    EXPECT_EQ(getComment(*disk("readme.txt"), true, asIs), "");

    const TlistingComments listing = listingComments(dir);
    EXPECT_EQ(listing.byName.size(), 2u);
    EXPECT_EQ(listing.byMask.size(), 2u);
    EXPECT_EQ(listing.commentFor("README.txt"), "first\\nsecond");
}

TEST_F(Comments, SourcesInOrderAndProtected) {
    auto node = disk("f.txt");
    // The sources are added from the weakest to the strongest, so each new one has to hide those
    // before it. The node's own comment wins over all files.
    put("descript.ion", "f.txt from descript.ion\r\n");
    EXPECT_EQ(commentOf(*node), "from descript.ion");
    put("kiv.comments.txt", "f.txt=from the folder file\r\n");
    EXPECT_EQ(commentOf(*node), "from the folder file");
    put("f.txt.comment", "{.from its own file.}");
    EXPECT_EQ(getComment(*node, false, bracketed), "[{.from its own file.}]");
    settings().loadSingleCommentFiles = false;
    EXPECT_EQ(commentOf(*node), "from the folder file");
    node->comment = "own";
    EXPECT_EQ(commentOf(*node), "own");
}

TEST_F(Comments, DescriptIonLinesAreReplacedNotAdded) {
    auto spaced = disk("my file.txt");
    auto abc = disk("abc");
    // "abcdef" begins with "abc", so a search for the bare start of a line would overwrite the
    // wrong entry when abc gets its comment.
    put("descript.ion", "abcdef long name\r\n");
    setComment(*spaced, "one");
    setComment(*spaced, "two");
    setComment(*abc, "short");
    EXPECT_EQ(read(path("descript.ion")), "abcdef long name\r\n\"my file.txt\" two\r\nabc short\r\n");
    EXPECT_EQ(commentOf(*spaced), "two");
    EXPECT_FALSE(exists(path("kiv.comments.txt"))); // descript.ion is the folder's file here
}

TEST_F(Comments, MultiLineDescriptionsCarryTheMarker) {
    auto node = disk("f.txt");
    setComment(*node, "line one\r\nC:\\dir");
    // The line break becomes \n and each backslash is doubled, so the text fits on one line. The
    // two bytes at the end mark it as escaped.
    EXPECT_EQ(read(path("descript.ion")), "f.txt line one\\nC:\\\\dir\x04\xC2\r\n");
    EXPECT_EQ(commentOf(*node), "line one\r\nC:\\dir");
    // Without the marker the text is taken literally, backslashes included.
    put("descript.ion", "f.txt C:\\new\r\n");
    EXPECT_EQ(commentOf(*node), "C:\\new");
    // A listing unescapes later, so the literal text is escaped here. Otherwise the \n in C:\new
    // would turn into a line break.
    EXPECT_EQ(listingComments(dir).commentFor("f.txt"), "C:\\\\new");
}

TEST_F(Comments, OemCodePageRoundTripKeepsOtherLines) {
    settings().oemDescriptIon = true;
    const std::string other = "\"caf\x82 menu.txt\" men\x81 \xDB\xB2\r\n"; // CP437 bytes
    put("descript.ion", other);
    auto node = disk("été.txt");
    setComment(*node, "Crème brûlée");
    const std::string file = read(path("descript.ion"));
    EXPECT_EQ(file.substr(0, other.size()), other);
    // The final e of "brûlée" is written as \x65, because a plain e right after \x82 would be read
    // as another hexadecimal digit of that escape.
    EXPECT_EQ(file.substr(other.size()), "\x82t\x82.txt Cr\x8Ame br\x96l\x82\x65\r\n");
    EXPECT_EQ(commentOf(*node), "Crème brûlée");
    EXPECT_EQ(descriptionOf(file, "CAFé menu.txt", true), "menü █▓");
}

TEST_F(Comments, CommentsFileIsUsedWhenTheFolderHasOne) {
    auto node = disk("f.txt");
    // An existing kiv.comments.txt receives the comment even if it is empty; without one, only
    // descript.ion would be written.
    put("kiv.comments.txt", "");
    setComment(*node, "a\r\nb");
    EXPECT_EQ(read(path("kiv.comments.txt")), "\r\nf.txt=a\\nb\r\n");
    EXPECT_TRUE(exists(path("descript.ion")));

    settings().supportDescriptIon = false;
    auto other = disk("g.txt");
    setComment(*other, "g");
    EXPECT_EQ(read(path("kiv.comments.txt")), "\r\nf.txt=a\\nb\r\ng.txt=g\r\n");

    // An existing .comment file, empty or not, takes the new text in place of the shared file, and
    // holds it without the item's name.
    put("g.txt.comment", "");
    setComment(*other, "into its own file");
    EXPECT_EQ(read(path("g.txt.comment")), "into its own file");

    // A virtual folder made this way has no file on disk to be described beside, so its comment
    // stays in the node.
    auto tree = createVirtualFolder("v");
    setComment(*tree, "kept in the node");
    EXPECT_EQ(tree->comment, "kept in the node");
}

TEST_F(Comments, RemovingDropsTheLinesOfDeletedItems) {
    put("sub/kiv.comments.txt", "a=1\r\nab=2\r\nb=3\r\n");
    put("sub/DESCRIPT.ION", "\"a b\" x\r\nab y\r\nc z");
    put("kiv.comments.txt", "a=top\r\n");
    // "ab" must survive the removal of "a", "b" and "a b", and the line for "a" in the upper
    // folder belongs to another item. The entry for c has no line break at its end, and the folder
    // "missing" doesn't exist; neither may disturb the rest.
    removeComments({path("sub/b"), path("sub/a"), path("sub/a b"), path("sub/c"), path("missing/x")});
    EXPECT_EQ(read(path("sub/kiv.comments.txt")), "ab=2\r\n");
    EXPECT_EQ(read(path("sub/DESCRIPT.ION")), "ab y\r\n");
    EXPECT_EQ(read(path("kiv.comments.txt")), "a=top\r\n");
}

TEST_F(Comments, DescribingFilesFollowTheirOptions) {
    settings().enableFingerprints = true;
    for (const char* name : {"kiv.comments.txt", "a.comment", "DESCRIPT.ION", "x.MD5"})
        EXPECT_TRUE(isDescribingFile(name)) << name;
    // Near misses: kiv.comments.txt counts only in small letters, unlike the other kinds, and a
    // bare ending without a name before it is no describing file.
    for (const char* name : {"KIV.COMMENTS.TXT", ".comment", "descript.ion.txt", "md5"})
        EXPECT_FALSE(isDescribingFile(name)) << name;
    settings().loadSingleCommentFiles = settings().supportDescriptIon = settings().enableFingerprints = false;
    for (const char* name : {"a.comment", "descript.ion", "x.md5"})
        EXPECT_FALSE(isDescribingFile(name)) << name;
}

} // namespace
} // namespace kiv
