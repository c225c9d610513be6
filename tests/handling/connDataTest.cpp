/*
 * Checks that setLastFile takes a temporary node over and empties the caller's handle, but only
 * borrows a node owned elsewhere.
 */
#include "handling/connData.h"

#include "vfs/file.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ConnData, TemporaryLastFileIsOwnedTreeNodeBorrowed) {
    TconnData d;
    TnodeHandle temp(createTemp("/srv/share/a.txt"));
    Tfile* tempNode = temp.get();
    d.setLastFile(temp);
    EXPECT_FALSE(temp);
    EXPECT_EQ(d.lastFile, tempNode);
    EXPECT_TRUE(d.ownsLastFile());
    EXPECT_EQ(d.servedNodeName(), "a.txt");

    auto tree = createFile("/srv/share/b.txt");
    TnodeHandle borrowed(tree.get());
    d.setLastFile(borrowed);
    EXPECT_EQ(borrowed.get(), tree.get());
    EXPECT_EQ(d.lastFile, tree.get());
    EXPECT_FALSE(d.ownsLastFile());

    // The node is borrowed at this point, so releasing it must leave it alive for `tree` to free.
    d.releaseLastFile();
    EXPECT_EQ(d.lastFile, nullptr);
    EXPECT_EQ(d.servedNodeName(), "");
}

} // namespace
} // namespace kiv
