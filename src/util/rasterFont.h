// The built-in bitmap font of Traster: printable ASCII in cells of 5 x 7 pixels.
#pragma once

#include <array>
#include <cstdint>

namespace kiv {

constexpr int fontGlyphWidth = 5;
constexpr int fontAdvance = 6; // glyph and one blank column

// The seven rows of a character, top first; bit 4 is the leftmost pixel. Characters outside
// 32-126 give the glyph of "?".
const std::array<uint8_t, 7>& fontGlyph(unsigned char c);

} // namespace kiv
