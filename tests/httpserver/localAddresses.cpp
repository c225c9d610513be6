#include "httpserver/localAddresses.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(LocalAddresses, LocalBlocks) {
    for (const char* ip : {"0.1.2.3", "10.0.0.1", "23.5.5.5", "127.0.0.1", "192.168.1.1", "192.0.2.7",
                           "169.254.0.1", "172.16.0.1", "172.31.255.255"})
        EXPECT_TRUE(isLocalAddress(ip)) << ip;
    for (const char* ip : {"8.8.8.8", "172.32.0.1", "172.15.255.255", "192.0.3.1", "192.169.0.1", "11.0.0.1",
                           "", "::1", "10.0.0", "a.b.c.d"})
        EXPECT_FALSE(isLocalAddress(ip)) << ip;
}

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
