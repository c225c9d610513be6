// What the request dispatch answers for nodes that are neither a folder nor a file on disk.

#include "uploadsFixture.h"
#include "vfs/file.h"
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

} // namespace
} // namespace kiv
