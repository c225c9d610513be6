// What the request dispatch answers for nodes that are neither a folder nor a file on disk.

#include "uploadsFixture.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/tree.h"

#include <filesystem>

namespace kiv {
namespace {

using Dispatch = RequestServer;

TEST_F(Dispatch, ALinkAskedForByItsPathLeadsToItsTarget) {
    rootNode()->addChild(createLink("lnk"))->file().resource = "http://example.invalid/target";
    const std::string reply = get("/lnk");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 302")) << reply.substr(0, 200);
    EXPECT_EQ(replyHeader(reply, "Location"), "http://example.invalid/target");
    EXPECT_EQ(replyHeader(reply, "Content-Disposition"), "");
}

// The owner replaced the file by a folder of the same name.
TEST_F(Dispatch, AFileNodeWhosePathIsNoFileIsNotFound) {
    const std::filesystem::path was = dir.parent_path() / "was.txt";
    writeFile(was, "w");
    ASSERT_TRUE(rootNode()->addChild(createFile(was.string()))->file().isFile());
    std::filesystem::remove(was);
    std::filesystem::create_directory(was);
    const std::string reply = get("/was.txt");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply.substr(0, 200);
}

// With the root closed, a public folder's pages still get the root's style sheet: a page made
// for the folder (its upload form) stands for the folder.
TEST_F(Dispatch, APageOfAPublicFolderGetsTheRootsSections) {
    setNodeAccounts(rootNode()->file(), actAccess, {"nobody"});
    setNodeAccounts(*share, actAccess, {anyoneName});
    const auto styleFrom = [this](const std::string& page) {
        return send(
            "GET /~style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nReferer: http://127.0.0.1" +
            page + "\r\n\r\n");
    };
    for (const char* page : {"/share/", "/share/~upload", "/share/sub/~upload-no-progress?x=1"})
        EXPECT_TRUE(styleFrom(page).starts_with("HTTP/1.1 200")) << page;
    EXPECT_TRUE(styleFrom("/~upload").starts_with("HTTP/1.1 401")) << "the root's own page";
}

} // namespace
} // namespace kiv
