/*
 * Checks how a request target becomes a path relative to the served folder or a refusal, and how a
 * file name's extension picks the content type. Both are plain calls on strings, with no server or
 * files involved.
 */
#include "folderTarget.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// One target and its expected reading; `path` is empty in the rows that are not tkFile, so a
// refused target must not leave a path behind.
struct TtargetCase {
    const char* url;
    TfolderTarget::Tkind kind;
    const char* path;
    const char* why;
};

constexpr auto tkFile = TfolderTarget::tkFile;
constexpr auto tkNotFound = TfolderTarget::tkNotFound;
constexpr auto tkBad = TfolderTarget::tkBad;

// Parent segments count after decoding: "/a/..%2fb" becomes "/a/../b" and is bad. Only a whole
// segment of two dots is refused, so "/a..b/c.." stays a file.
const TtargetCase targetCases[] = {
    {"/4k.bin", tkFile, "4k.bin", "a plain name"},
    {"/a%20b/c.txt?x=1&y=2", tkFile, "a b/c.txt", "decoded, query dropped"},
    {"/a+b", tkFile, "a+b", "a plus is a plus in a path"},
    {"/%zz", tkFile, "%zz", "an invalid escape stays as it is"},
    {"/a#frag", tkFile, "a", "a fragment is not part of the name"},
    {"//x", tkFile, "x", "extra slashes in front are dropped"},
    {"/..hidden", tkFile, "..hidden", "two dots inside a name are fine"},
    {"/a..b/c..", tkFile, "a..b/c..", "two dots inside names are fine"},
    {"http://host:8080/x/y", tkFile, "x/y", "the absolute form"},
    {"HTTPS://host/x", tkFile, "x", "the scheme ignores case"},
    {"http://host", tkNotFound, "", "an absolute form without a path is the root"},
    {"/", tkNotFound, "", "the root is a folder"},
    {"/dir/", tkNotFound, "", "a name ending in a slash is a folder"},
    {"/?x=1", tkNotFound, "", "the root with a query"},
    {"/../etc/passwd", tkBad, "", "a parent segment"},
    {"/a/..", tkBad, "", "a parent segment at the end"},
    {"/..", tkBad, "", "the parent alone"},
    {"/a/%2e%2e/b", tkBad, "", "an encoded parent segment"},
    {"/a/..%2fb", tkBad, "", "an encoded slash making a parent segment"},
    {"/a%00b", tkBad, "", "a NUL byte"},
    {"x", tkBad, "", "no leading slash"},
    {"*", tkBad, "", "the asterisk form"},
    {"", tkBad, "", "empty"},
};

TEST(FolderTarget, ReadsTargets) {
    for (const TtargetCase& c : targetCases) {
        TfolderTarget target = folderTarget(c.url);
        EXPECT_EQ(target.kind, c.kind) << c.url << ": " << c.why;
        EXPECT_EQ(target.path, c.path) << c.url << ": " << c.why;
    }
}

TEST(FolderTarget, ContentTypeFromExtension) {
    EXPECT_EQ(contentTypeFor("a/b.HTML"), "text/html; charset=utf-8");
    // Only what follows the last dot counts: "gz", not "tar.gz".
    EXPECT_EQ(contentTypeFor("x.tar.gz"), "application/gzip");
    EXPECT_EQ(contentTypeFor("song.mp3"), "audio/mpeg");
    EXPECT_EQ(contentTypeFor("noext"), "application/octet-stream");
    // The dot belongs to the folder's name, so the file has no extension and gets the general
    // binary type.
    EXPECT_EQ(contentTypeFor("dir.d/file"), "application/octet-stream");
    EXPECT_EQ(contentTypeFor("trailing."), "application/octet-stream");
}

} // namespace
} // namespace kiv
