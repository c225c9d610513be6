/*
 * Checks host name lookup and the blending of two colours by a fraction.
 */
#include "util/desktopWrappers.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(DesktopWrappers, HostAddressIsTheFirstIPv4Address) {
    EXPECT_EQ(hostAddressOf("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(hostAddressOf("localhost"), "127.0.0.1");
    EXPECT_EQ(hostAddressOf(""), "");
}

TEST(DesktopWrappers, ColoursMixChannelByChannel) {
    const Tcolor red = 0x0000FF, blue = 0xFF0000;
    EXPECT_EQ(mixColors(red, blue, 0), red);
    EXPECT_EQ(mixColors(red, blue, 1), blue);
    // Each channel is blended alone and rounded: half of 255 is 127.5, giving 0x80.
    EXPECT_EQ(mixColors(red, blue, 0.5), Tcolor(0x800080));
    EXPECT_EQ(mixColors(0x000000, 0xFFFFFF, 0.25), Tcolor(0x404040));
    // A fraction above 1 counts as 1.
    EXPECT_EQ(mixColors(red, blue, 7), blue);
}

} // namespace
} // namespace kiv
