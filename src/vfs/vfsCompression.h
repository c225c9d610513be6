#pragma once

// The gzip stream that holds the body of a large .vfs file: fast compression (level 1), gzip
// framing (window bits 31), memory level 8, the default strategy. Pure functions on bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

std::string gzipCompress(std::string_view data);

// The inflated bytes of the first gzip member of `data` (bytes after it are ignored); nothing
// when the stream is damaged, cut short or would inflate past `limit` bytes, so a hostile file
// cannot make the reader allocate without bound.
std::optional<std::string> gzipDecompress(std::string_view data, std::size_t limit);

} // namespace kiv
