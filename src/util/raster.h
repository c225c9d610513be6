// A small picture in memory and the drawing the core needs without a window toolkit: filled
// areas, straight lines and text in a built-in 5x7 bitmap font. The bandwidth graph and the
// tray numbers are drawn with it, so the headless program can serve them as GIF images.
//
// Colours are Tcolor values (red in the low byte). Drawing outside the picture is clipped.
#pragma once

#include "util/formats.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Traster {
public:
    // A picture of at least 1 x 1 pixels filled with `background`.
    Traster(int width, int height, Tcolor background = 0);

    int width() const { return w; }
    int height() const { return h; }
    Tcolor pixel(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    const std::vector<Tcolor>& pixels() const { return px; }

    void setPixel(int x, int y, Tcolor c);
    void fill(Tcolor c);
    void fillRect(int left, int top, int right, int bottom, Tcolor c); // right, bottom exclusive
    void hLine(int left, int right, int y, Tcolor c);                  // right exclusive
    void vLine(int x, int top, int bottom, Tcolor c);                  // bottom exclusive
    // Text with its top-left corner at (x, y) on a transparent background. Characters outside
    // printable ASCII are drawn as "?", one per UTF-8 character.
    void drawText(int x, int y, std::string_view text, Tcolor c);

    static int textWidth(std::string_view text);
    static constexpr int textHeight = 7;

private:
    int w, h;
    std::vector<Tcolor> px;
};

// The picture as a GIF image (at most 256 colours are kept as they are; further colours are
// drawn with the nearest of those). "" when encoding fails.
std::string gifOf(const Traster& picture);

} // namespace kiv
