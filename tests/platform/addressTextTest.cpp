/*
 * Checks which IPv4 addresses count as local, first as text and then as 32-bit numbers. The cases
 * sit on both sides of the block edges, where a wrong mask or comparison would show.
 */
#include "platform/addressText.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(AddressText, LocalBlocks) {
    for (const char* ip : {"0.1.2.3", "10.0.0.1", "23.5.5.5", "127.0.0.1", "192.168.1.1", "192.0.2.7",
                           "169.254.0.1", "172.16.0.1", "172.31.255.255"})
        EXPECT_TRUE(isLocalAddress(ip)) << ip;
    for (const char* ip : {"8.8.8.8", "172.32.0.1", "172.15.255.255", "192.0.3.1", "192.169.0.1", "11.0.0.1",
                           "", "::1", "10.0.0", "a.b.c.d"})
        EXPECT_FALSE(isLocalAddress(ip)) << ip;
}

TEST(AddressText, LocalNumbersAtTheBlockEdges) {
    // The first part of the address is the highest byte: 0xAC is 172 and 0x10 is 16.
    EXPECT_TRUE(isLocalAddressNumber(0xAC100000));  // 172.16.0.0
    EXPECT_TRUE(isLocalAddressNumber(0xAC1FFFFF));  // 172.31.255.255
    EXPECT_FALSE(isLocalAddressNumber(0xAC200000)); // 172.32.0.0
    EXPECT_FALSE(isLocalAddressNumber(0xC0A7FFFF)); // 192.167.255.255
    EXPECT_TRUE(isLocalAddressNumber(0x00000000));
    EXPECT_FALSE(isLocalAddressNumber(0xFFFFFFFF));
}

} // namespace
} // namespace kiv
