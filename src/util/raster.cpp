/*
 * Keeps a picture as one row-major vector of colours and turns it into GIF data. Rectangles and
 * lines go through fillRect, which clips once and then writes straight into the vector, while text
 * goes through setPixel, which checks each position. gifOf reads the finished pixels, builds a
 * palette in order of first appearance and passes palette indices to gifEncode.
 */
#include "util/raster.h"

#include "platform/gif.h"
#include "platform/utf8Text.h"
#include "util/rasterFont.h"

#include <algorithm>
#include <unordered_map>

namespace kiv {

namespace {

TgifColor toGif(Tcolor c) {
    return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

// Squared distance is enough for comparing; its maximum, 3 * 255 * 255 = 195075, fits an int.
int distance(const TgifColor& a, const TgifColor& b) {
    auto d = [](int x, int y) { return (x - y) * (x - y); };
    return d(a.red, b.red) + d(a.green, b.green) + d(a.blue, b.blue);
}

// On a tie the lowest index wins. The result fits a byte because gifOf calls this only with 256
// entries.
uint8_t nearest(const std::vector<TgifColor>& palette, TgifColor c) {
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i)
        if (distance(palette[i], c) < distance(palette[best], c)) best = i;
    return uint8_t(best);
}

} // namespace

// px is sized from the clamped w and h, so a 0 x 5 request gives 5 pixels.
Traster::Traster(int width, int height, Tcolor background)
    : w(std::max(1, width)), h(std::max(1, height)), px(size_t(w) * size_t(h), background) {}

void Traster::setPixel(int x, int y, Tcolor c) {
    if (x >= 0 && x < w && y >= 0 && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c;
}

void Traster::fill(Tcolor c) {
    std::fill(px.begin(), px.end(), c);
}

// Swapped edges or an area wholly outside leave an empty range, so nothing is drawn.
void Traster::fillRect(int left, int top, int right, int bottom, Tcolor c) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, w);
    bottom = std::min(bottom, h);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = c;
}

void Traster::hLine(int left, int right, int y, Tcolor c) {
    fillRect(left, y, right, y + 1, c);
}

void Traster::vLine(int x, int top, int bottom, Tcolor c) {
    fillRect(x, top, x + 1, bottom, c);
}

void Traster::drawText(int x, int y, std::string_view text, Tcolor c) {
    for (unsigned char ch : text) {
        if (isUtf8Continuation(ch)) continue;
        const auto& rows = fontGlyph(ch);
        // Bit 4 is the leftmost column: a row of 0x11 sets columns 0 and 4.
        for (int r = 0; r < textHeight; ++r)
            for (int col = 0; col < fontGlyphWidth; ++col)
                if (rows[size_t(r)] & (0x10 >> col)) setPixel(x + col, y + r, c);
        x += fontAdvance;
    }
}

int Traster::textWidth(std::string_view text) {
    int n = int(std::count_if(text.begin(), text.end(), [](char c) { return !isUtf8Continuation(c); }));
    return n == 0 ? 0 : n * fontAdvance - 1; // no blank column after the last character
}

std::string gifOf(const Traster& picture) {
    TgifPicture g;
    g.width = picture.width();
    g.height = picture.height();
    g.pixels.reserve(picture.pixels().size());
    std::unordered_map<Tcolor, uint8_t> index;
    for (Tcolor c : picture.pixels()) {
        auto it = index.find(c);
        if (it == index.end()) {
            // The index is taken before the colour is appended, so the 256th colour gets 255. The
            // map remembers the choice, so the nearest search runs once per further colour.
            uint8_t i = g.palette.size() < 256 ? uint8_t(g.palette.size()) : nearest(g.palette, toGif(c));
            if (g.palette.size() < 256) g.palette.push_back(toGif(c));
            it = index.emplace(c, i).first;
        }
        g.pixels.push_back(it->second);
    }
    return gifEncode(g);
}

} // namespace kiv
