// The small images the server sends: the program's icon list under "/~img" (by number or by
// the names "_file", "_folder", "_link", "_lock"), "favicon.ico" (the program's own icon) and
// the bandwidth graph at "/~img_graph".
//
// The built-in icons are our own 16 x 16 drawings, kept as text under resources/icons/ (one file
// per image, "NN-name.txt": a legend of one character per colour, "none" for the see-through
// background, then 16 rows) and encoded to GIF once per image on first use; images the owner added come from iconImages() (vfsIcons.h).
// The icon URL of a listed item is itemIconURL (scripting/symbols.h).
//
// Main thread only.
#pragma once

#include "platform/gif.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct TconnData;

// Image numbers with a meaning of their own (the kinds' numbers are in vfs/file.h).
inline constexpr int iconLock = 12;
inline constexpr int iconProgram = 23;

// Number of built-in images; they are numbered from 0.
int builtinIconCount();
// The drawing of a built-in image; nothing outside the list. Parses the resource text once.
std::optional<TgifPicture> builtinIconPicture(int index);
// A picture from its text form (see above); nothing when the text is not a 16 x 16 drawing whose
// characters are all in its legend. Pure.
std::optional<TgifPicture> parseIconText(std::string_view text);

// The GIF of image `index`: a built-in one (encoded once and cached) or one the owner added;
// "" when there is no such image.
std::string iconGif(int index);

// Which image a "/~img" URL (decoded, with the prefix) names: the index, -2 for the graph, or
// nothing when it is no icon URL (another prefix, a rest that is no number). Pure.
std::optional<int> iconIndexOfURL(std::string_view url);
inline constexpr int iconGraph = -2;

// The graph's default picture size when the request gives none: the main window's graph. The
// desktop program keeps it up to date; the headless program uses these values.
struct TgraphSize {
    int width = 400;
    int height = 100;
};
TgraphSize& windowGraphSize();

// Fills the reply with image `index`, or with the image the request URL names when `index` is
// -1. False (reply untouched) when there is no such image or the URL names none. The graph's
// query form reads the request's `urlVars`, so dispatch fills them first. A HEAD request gets
// the same header without the picture.
bool serveIcon(TconnData& data, int index = -1);

} // namespace kiv
