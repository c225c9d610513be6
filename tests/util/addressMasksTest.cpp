/*
 * Pins down the address mask language with tables: matching an address against a mask list,
 * checking a mask as typed, and turning dotted text into a number. The matcher and the validity
 * check do not accept the same masks, so a change to one table need not carry over to the other.
 */
#include "util/addressMasks.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(AddressMaskMatch, Table) {
    struct {
        const char* mask;
        const char* address;
        bool expected;
    } cases[] = {
        {"192.168.*;10.*", "10.1.2.3", true},
        {"\\192.168.*", "192.168.0.1", false},
        {"\\192.168.*", "8.8.8.8", true},
        {"\\\\192.168.*", "192.168.0.1", true},
        {"1.2.3.0/24", "1.2.3.77", true},
        {"1.2.3.0/24", "1.2.4.77", false},
        {"1.2.3.0/x", "1.2.3.0", false},
        {"1.2.3.4/0", "200.1.1.1", true},
        {"1.2.3.4/32", "1.2.3.4", true},
        {"1.2.3.4/32", "1.2.3.5", false},
        {"1.2.3.4/33", "1.2.3.4", false}, // out of range: matches nothing
        {"1.2.3.4/-1", "1.2.3.4", false},
        {"1.2.3.4/", "1.2.3.4", false},
        {"1.2.3.4 ; 5.6.7.8", "5.6.7.8", true},
        {"LAN", "192.168.0.9", true},
        {"lan", "8.8.8.8", false},
        {"lan", "127.0.0.1", true},
        {"lan", "172.31.0.1", true},
        {"lan", "172.32.0.1", false},
        {"lan", "localhost", false}, // not a plain address
        {"\\lan", "8.8.8.8", true},
        {"\\lan", "10.0.0.1", false},
        {"10.0.0.1-10.0.0.9", "10.0.0.10", false},
        {"10.0.0.1-10.0.0.9", "10.0.0.9", true},
        {"10.0.0.1-10.0.0.9", "10.0.0.1", true},
        {"10.0.0.1-10.0.0.9", "10.0.0.0", false},
        {"1.0.0.0-junk", "9.9.9.9", true},  // a bad end counts as 255.255.255.255
        {"1.2.3.4/24-x", "1.2.3.9", false}, // the last "-" decides: a range up to x
        {"192.168.1.*", "192.168.1.200", true},
        {"192.168.1.*", "192.168.10.1", false},
        {"192.168.1*", "192.168.10.1", true},
        {"10.0.?.1", "10.0.5.1", true},
        {"*", "1.2.3.4", true},
        {"", "1.2.3.4", false},
        {";;", "1.2.3.4", false},
        {"10.1-10.1.0.5", "10.0.0.1", true}, // shortened form: 10.1 is 10.0.0.1
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressMaskMatch(c.mask, c.address), c.expected)
            << "mask '" << c.mask << "' address '" << c.address << "'";
}

TEST(AddressMaskValid, Table) {
    struct {
        const char* mask;
        bool wildcards;
        bool expected;
    } cases[] = {
        {"", true, false},
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"256.1.1.1", false, false},
        {"1.2.3.4/24", true, false},
        {"1.2.3.*-1.2.3.9", true, false},
        {"1.2.3.4; 5.6.7.8", false, false},
        {"1.2.3.999;5.6.7.8", false, false},
        {";1.2.3.4", false, false},
        {"lan", false, true},
        {"LaN;1.2.3.4", false, true},
        {"1.2.*", true, true},
        {"1.2.*", false, false},
        {"1.2.3.4-1.2.3.9", false, true},
        {"\\\\10.0.0.1", false, true},
        {"1.2.3.4;", false, true},
        {"1.2.3.4", false, true},
        {"*", true, true},
        {"1.2.3.2?", true, true},
        {"a.b.c.d", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressMaskValid(c.mask, c.wildcards), c.expected)
            << "mask '" << c.mask << "' wildcards " << c.wildcards;
}

TEST(AddressToNumber, ClassicForms) {
    EXPECT_EQ(addressToNumber("1.2.3.4"), 0x01020304u);
    // The last part fills all remaining bytes: 10 goes to the top byte and 1 to the lower 24 bits.
    EXPECT_EQ(addressToNumber("10.1"), 0x0A000001u);
    EXPECT_EQ(addressToNumber("010.0.0.1"), 0x08000001u); // octal part
    EXPECT_EQ(addressToNumber("not an address"), 0xFFFFFFFFu);
    EXPECT_EQ(addressToNumber(""), 0xFFFFFFFFu);
    EXPECT_EQ(addressToNumber(std::string(100, '1')), 0xFFFFFFFFu);
    EXPECT_EQ(addressToNumber("1.2.3.4"), 0x01020304u); // again, from the cache
}

} // namespace
} // namespace kiv
