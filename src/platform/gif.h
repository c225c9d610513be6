// GIF encoding and decoding of palette pictures in memory, over giflib. Used for the graph
// picture and the icons the server sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TgifColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const TgifColor&) const = default;
};

// A picture of `width` x `height` pixels, each an index into `palette` (at most 256 colours),
// rows from the top.
struct TgifPicture {
    int width = 0;
    int height = 0;
    std::vector<TgifColor> palette;
    std::vector<uint8_t> pixels;
    int transparent = -1; // the palette index that shows what lies behind; -1 for none
};

// A single-image GIF file; "" when the picture is not consistent (no colours, an index past
// the palette, a pixel count that differs from width x height) or giflib fails.
std::string gifEncode(const TgifPicture& picture);

// The first image of a GIF file, with the image's colour map or else the global one; nothing
// when the data is not a readable GIF.
std::optional<TgifPicture> gifDecode(std::string_view data);

} // namespace kiv
