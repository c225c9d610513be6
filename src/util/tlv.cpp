/*
 * Converts numbers to and from little-endian bytes and builds or takes apart tagged records made
 * of them. Encoding and decoding share two templates that work by shifting, so the byte order does
 * not depend on the machine. To read a stream, call `tlvPop` repeatedly until it leaves the stream
 * unchanged.
 */
#include "util/tlv.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kiv {

namespace {

template <typename T> void appendLittleEndian(std::string& out, T value) {
    // The unsigned copy makes the shift bring in zeros; 258 is written as the bytes 02 01 00 00.
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i, u >>= 8)
        out.push_back(static_cast<char>(u & 0xFF));
}

template <typename T> T readLittleEndian(std::string_view s) {
    std::make_unsigned_t<T> u = 0;
    const std::size_t n = std::min(s.size(), sizeof(T));
    // Goes from the last byte down, so the first ends up lowest. The cast to `unsigned char` stops
    // bytes above 7F from being sign-extended over the others.
    for (std::size_t i = n; i-- > 0;)
        u = static_cast<std::make_unsigned_t<T>>((u << 8) | static_cast<unsigned char>(s[i]));
    return static_cast<T>(u);
}

constexpr std::size_t headerSize = 8;

} // namespace

std::string tlvEncode(std::int32_t code, std::string_view data) {
    std::string out;
    out.reserve(headerSize + data.size());
    appendLittleEndian(out, code);
    appendLittleEndian(out, static_cast<std::int32_t>(data.size()));
    out.append(data);
    return out;
}

std::string tlvEncodeNonEmpty(std::int32_t code, std::string_view data) {
    return data.empty() ? std::string() : tlvEncode(code, data);
}

TtlvRecord tlvPop(std::string_view& stream) {
    TtlvRecord record;
    if (stream.size() < headerSize) return record;
    record.code = readLittleEndian<std::int32_t>(stream);
    const std::int32_t declared = readLittleEndian<std::int32_t>(stream.substr(4));
    // Negative lengths are raised to 0 before the conversion to `size_t`, where they would become
    // huge. With 12 bytes in the stream and a declared length of 10, min(10, 4) takes 4.
    const std::size_t length = std::min<std::size_t>(std::max(declared, 0), stream.size() - headerSize);
    record.data.assign(stream.substr(headerSize, length));
    stream.remove_prefix(headerSize + length);
    return record;
}

TtlvRecord tlvPop(std::string& stream) {
    std::string_view rest = stream;
    TtlvRecord record = tlvPop(rest);
    // The view's shrinkage is the number of bytes consumed, 0 for an incomplete header. Erasing
    // moves the remaining bytes forward on each call.
    stream.erase(0, stream.size() - rest.size());
    return record;
}

std::string intToBytes(std::int32_t n) {
    std::string out;
    appendLittleEndian(out, n);
    return out;
}

std::string int64ToBytes(std::int64_t n) {
    std::string out;
    appendLittleEndian(out, n);
    return out;
}

std::string doubleToBytes(double d) {
    return int64ToBytes(std::bit_cast<std::int64_t>(d));
}

std::int32_t bytesToInt(std::string_view s) {
    // Missing bytes count as zero, so the single byte FF reads as 255, not -1.
    return readLittleEndian<std::int32_t>(s);
}

std::int64_t bytesToInt64(std::string_view s) {
    return readLittleEndian<std::int64_t>(s);
}

double bytesToDouble(std::string_view s) {
    return std::bit_cast<double>(bytesToInt64(s));
}

std::uint32_t dwordSum(std::string_view s) {
    std::uint32_t sum = 0;
    // Only whole words enter the sum: of 10 bytes the first 8 are added, as two words.
    for (std::size_t i = 0; i + 4 <= s.size(); i += 4)
        sum += readLittleEndian<std::uint32_t>(s.substr(i, 4));
    return sum;
}

} // namespace kiv
