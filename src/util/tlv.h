#pragma once
// Tagged binary records and raw little-endian numbers, as stored in the .vfs file and the
// traffic dump. A record is a signed 32-bit code, a signed 32-bit data length, then the data;
// records are simply concatenated, and a record's data may itself hold records.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

struct TtlvRecord {
    std::int32_t code = -1; // -1: the stream held no complete header
    std::string data;
};

std::string tlvEncode(std::int32_t code, std::string_view data);
// The empty string, not a bare header, when `data` is empty.
std::string tlvEncodeNonEmpty(std::int32_t code, std::string_view data);

// Takes the first record off `stream`. With fewer than 8 bytes the code is -1 and the stream is
// left alone. The data is the declared length, or what is left when the stream ends first (a
// negative length counts as 0); the header and the bytes taken are removed from the stream.
TtlvRecord tlvPop(std::string& stream);

// The same over a view that the caller advances: no copy of the rest of the stream, which makes
// reading a large file record by record linear.
TtlvRecord tlvPop(std::string_view& stream);

std::string intToBytes(std::int32_t n);
std::string int64ToBytes(std::int64_t n);
std::string doubleToBytes(double d);
// Short input is read as if padded with zero bytes; extra bytes are ignored.
std::int32_t bytesToInt(std::string_view s);
std::int64_t bytesToInt64(std::string_view s);
double bytesToDouble(std::string_view s);

// Wrapping sum of the consecutive 32-bit little-endian words; 1-3 trailing bytes are ignored.
std::uint32_t dwordSum(std::string_view s);

} // namespace kiv
