/*
 * Checks that the first address other than loopback is preferred, that loopback serves when it
 * stands alone, and that an empty list gives an empty string.
 */
#include "httpserver/localAddresses.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(LocalAddresses, PreferredOfList) {
    EXPECT_EQ(preferredAddressOf({}), "");
    EXPECT_EQ(preferredAddressOf({"127.0.0.1"}), "127.0.0.1");
    EXPECT_EQ(preferredAddressOf({"127.0.0.1", "8.8.4.4", "1.1.1.1"}), "8.8.4.4");
    EXPECT_EQ(preferredAddressOf({"127.0.0.1", "192.168.0.5"}), "192.168.0.5");
}

TEST(LocalAddresses, MachineListHasLoopback) {
    auto all = localIpv4Addresses();
    EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
    EXPECT_FALSE(preferredAddress().empty());
}

} // namespace
} // namespace kiv
