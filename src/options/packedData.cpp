/*
 * Turns bytes into base64 text and back, with a zlib stream inside when that is clearly shorter.
 * No flag records which form was written: unpacking tries to inflate and takes failure as the sign
 * of plain data. The helpers report trouble as an empty optional, so both directions can fall back
 * to the raw bytes.
 */
#include "options/packedData.h"

#include "httpserver/textFunctions.h"

#include <cmath>
#include <optional>
#include <zlib.h>

namespace kiv {
namespace {

// A packed value comes from the options text, which anyone may have edited; a stream that
// claims more than this is not one of ours.
constexpr std::size_t maxInflated = 64u << 20;

std::optional<std::string> deflated(std::string_view data) {
    // compressBound gives the worst-case length, so compress2 has room enough; it then sets size
    // to the real length, which the resize below relies on.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> inflated(std::string_view data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > maxInflated || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
    }
    inflateEnd(&z);
    // A stream cut short leaves the loop without its end mark, and its partial output is dropped.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace

std::string packData(std::string_view data) {
    auto packed = deflated(data);
    // For 1000 bytes the limit is 950: a 950-byte stream is kept, a 951-byte one gives way to the
    // raw data.
    auto limit = static_cast<std::size_t>(std::llround(data.size() * 0.95));
    if (packed && packed->size() <= limit) return base64Encode(*packed);
    return base64Encode(data);
}

std::string unpackData(std::string_view packed) {
    std::string decoded = base64Decode(packed);
    if (auto plain = inflated(decoded)) return std::move(*plain);
    return decoded;
}

} // namespace kiv
