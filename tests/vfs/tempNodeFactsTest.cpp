// Temporary nodes made from what a directory read told, for listings that must not look at
// the disk once more per entry.

#include "vfsFixture.h"

namespace kiv {
namespace {

class TempNodeFactsTest : public TvfsTest {};

TEST_F(TempNodeFactsTest, TheFactsAloneMakeTheNode) {
    TtreeNode* real = add(rootNode(), createFile(folder("disk")));
    Tfile& shared = real->file();
    // Nothing of this exists: the node must not depend on the disk.
    const auto sub = tempNodeIn(shared, shared.resource + "/sub/", {true, 0, 45000.5, 46000.25});
    EXPECT_EQ(sub->flags, nfTemp | nfFolder | nfBrowsable);
    EXPECT_EQ(sub->name, "sub");
    EXPECT_EQ(sub->resource, shared.resource + "/sub");
    EXPECT_EQ(sub->size, 0);
    EXPECT_EQ(sub->modifiedTime, 45000.5);
    EXPECT_EQ(sub->addedTime, 46000.25);
    EXPECT_EQ(sub->parent(), &shared);

    shared.flags |= nfDontLog;
    shared.setFlags(nfBrowsable, false);
    const auto file = tempNodeIn(shared, shared.resource + "/f.txt", {false, 123, 1, 2});
    EXPECT_EQ(file->flags, nfTemp | nfDontLog);
    EXPECT_EQ(file->size, 123);
    EXPECT_FALSE(file->commentFinal);
}

TEST_F(TempNodeFactsTest, TheSameNodeAsOneMeasuredOnDisk) {
    TtreeNode* real = add(rootNode(), createFile(folder("disk")));
    put("disk/inner/x");
    const std::string path = real->file().resource + "/inner";
    const auto measured = tempNodeIn(real->file(), path);
    const auto told = tempNodeIn(real->file(), path, {true, 0, 0, 0});
    EXPECT_EQ(told->flags, measured->flags);
    EXPECT_EQ(told->name, measured->name);
    EXPECT_EQ(told->resource, measured->resource);
    EXPECT_EQ(told->treeNode, measured->treeNode);
}

} // namespace
} // namespace kiv
