/*
 * Checks the tagged record format and the raw number conversions beneath it. A record is a 4-byte
 * code, a 4-byte length, both little-endian, and then the data. Popping takes the first record off
 * the front of the stream passed in, so repeated calls walk through it until the code is -1.
 */
#include "util/tlv.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace std::string_literals;

TEST(Tlv, EncodeAndPopRoundTrip) {
    // The s suffix matters for data with a zero byte: a plain literal would end at that byte.
    std::string stream = tlvEncode(7, "abc") + tlvEncode(-2, "") + tlvEncode(0x01020304, "\0x"s);
    // Four bytes of code, four of length and three of data make the first record 11 bytes long.
    EXPECT_EQ(stream.substr(0, 11), "\x07\0\0\0\x03\0\0\0abc"s);
    TtlvRecord r = tlvPop(stream);
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.data, "abc");
    r = tlvPop(stream);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.data, "");
    r = tlvPop(stream);
    EXPECT_EQ(r.code, 0x01020304);
    EXPECT_EQ(r.data, "\0x"s);
    EXPECT_TRUE(stream.empty());
}

TEST(Tlv, ShortAndTruncatedStreams) {
    std::string seven = "1234567";
    // Fewer than eight bytes can't hold a header. The code is then -1 and the stream is left
    // untouched.
    EXPECT_EQ(tlvPop(seven).code, -1);
    EXPECT_EQ(seven, "1234567");

    // The header promises six bytes, but cutting at 11 leaves 8 of header and 3 of data. The pop
    // returns what there is and empties the stream.
    std::string truncated = tlvEncode(3, "abcdef").substr(0, 11);
    const TtlvRecord r = tlvPop(truncated);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.data, "abc");
    EXPECT_TRUE(truncated.empty());

    // A negative length takes no data but still removes the header, so a reader moves on.
    std::string negative = "\x01\0\0\0\xFF\xFF\xFF\xFFrest"s;
    EXPECT_EQ(tlvPop(negative).data, "");
    EXPECT_EQ(negative, "rest");
}

TEST(Tlv, NonEmptyEncodesNothingForEmptyData) {
    EXPECT_EQ(tlvEncodeNonEmpty(5, ""), "");
    EXPECT_EQ(tlvEncodeNonEmpty(5, "x"), tlvEncode(5, "x"));
}

TEST(Tlv, ViewPopLeavesTheRest) {
    const std::string all = tlvEncode(1, "a") + tlvEncode(2, "bb");
    // Popping from a view only moves the view forward; the string under it must outlive it and
    // stays whole.
    std::string_view view = all;
    EXPECT_EQ(tlvPop(view).data, "a");
    EXPECT_EQ(tlvPop(view).data, "bb");
    EXPECT_EQ(tlvPop(view).code, -1);
}

TEST(RawNumbers, LittleEndianForms) {
    EXPECT_EQ(intToBytes(0x11223344), "\x44\x33\x22\x11");
    EXPECT_EQ(intToBytes(-1), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(bytesToInt("\xFF\xFF\xFF\xFF"), -1);
    EXPECT_EQ(int64ToBytes(0x0102030405060708LL), "\x08\x07\x06\x05\x04\x03\x02\x01");
    EXPECT_EQ(bytesToInt64(int64ToBytes(-123456789012345LL)), -123456789012345LL);
    // 1.0 is 3FF0000000000000 in IEEE 754 form, written lowest byte first.
    EXPECT_EQ(doubleToBytes(1.0), "\0\0\0\0\0\0\xF0\x3F"s);
    EXPECT_EQ(bytesToDouble(doubleToBytes(45000.25)), 45000.25);
    EXPECT_EQ(bytesToInt("\x01"), 1); // short input reads as zero-padded
}

TEST(RawNumbers, DwordSum) {
    EXPECT_EQ(dwordSum(""), 0u);
    // Bytes that don't fill a group of four at the end are left out of the sum, as is the "xy"
    // below.
    EXPECT_EQ(dwordSum("abc"), 0u);
    EXPECT_EQ(dwordSum(intToBytes(1) + intToBytes(2) + "xy"), 3u);
    // FFFFFFFF + 2 exceeds 32 bits, and the remainder is 1.
    EXPECT_EQ(dwordSum(intToBytes(-1) + intToBytes(2)), 1u); // wraps
}

} // namespace
} // namespace kiv
