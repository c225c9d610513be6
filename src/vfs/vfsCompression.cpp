#include "vfs/vfsCompression.h"

#include <algorithm>
#include <zlib.h>

namespace kiv {

namespace {

constexpr int gzipWindowBits = 31;
constexpr int fastLevel = 1;
constexpr int memoryLevel = 8;
constexpr std::size_t chunkSize = 65536;
// zlib counts in uInt; feeding at most this much at a time keeps any input size safe.
constexpr std::size_t maxFeed = 1u << 30;

// Gives zlib the next piece of `data` once it has used up the previous one.
void feed(z_stream& z, std::string_view& data) {
    if (z.avail_in != 0 || data.empty()) return;
    const std::size_t n = std::min(data.size(), maxFeed);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(n);
    data.remove_prefix(n);
}

} // namespace

std::string gzipCompress(std::string_view data) {
    z_stream z{};
    if (deflateInit2(&z, fastLevel, Z_DEFLATED, gzipWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    char buffer[chunkSize];
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        feed(z, data);
        flush = data.empty() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = uInt(sizeof buffer);
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

std::optional<std::string> gzipDecompress(std::string_view data, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, gzipWindowBits) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[chunkSize];
    int result = Z_OK;
    while (result == Z_OK) {
        feed(z, data);
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = uInt(sizeof buffer);
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - z.avail_out;
        if (out.size() + produced > limit) {
            result = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, produced);
    }
    inflateEnd(&z);
    // Z_BUF_ERROR here means the input ran out before the stream ended: it was cut short.
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace kiv
