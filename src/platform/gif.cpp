/*
 * Turns a palette picture into the bytes of a GIF and back by giving giflib callbacks in place of
 * a file. Encoding checks the picture first, then writes screen, transparency, image and rows in
 * the order the format needs, carrying one success flag through to the close. Decoding lets giflib
 * read the whole input, then copies the first image out before giflib frees it.
 */
#include "platform/gif.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace kiv {

namespace {

// Returning the full size tells giflib that the write succeeded.
int writeToString(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(size));
    return size;
}

struct Treader {
    std::string_view data;
    size_t pos = 0;
};

int readFromView(GifFileType* gif, GifByteType* out, int size) {
    auto* r = static_cast<Treader*>(gif->UserData);
    // Near the end this gives fewer bytes than asked, and 0 once the view is used up; giflib takes
    // a short read as a failure, so a truncated GIF ends in an error.
    size_t n = std::min(size_t(size), r->data.size() - r->pos);
    std::memcpy(out, r->data.data() + r->pos, n);
    r->pos += n;
    return int(n);
}

// giflib wants a colour map of 2, 4, ... 256 entries.
int mapSizeFor(size_t colours) {
    // For 5 colours n goes 2, 4, 8. consistent() has capped the palette at 256, so n stops there
    // at the latest.
    int n = 2;
    while (size_t(n) < colours)
        n *= 2;
    return n;
}

bool consistent(const TgifPicture& p) {
    if (p.width <= 0 || p.height <= 0 || p.palette.empty() || p.palette.size() > 256) return false;
    if (p.pixels.size() != size_t(p.width) * size_t(p.height)) return false;
    if (p.transparent < -1 || p.transparent >= int(p.palette.size())) return false;
    return std::all_of(p.pixels.begin(), p.pixels.end(), [&](uint8_t i) { return i < p.palette.size(); });
}

// The graphic control extension before the image: which colour is see-through.
bool putTransparency(GifFileType* gif, int index) {
    if (index < 0) return true;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = index;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
}

} // namespace

std::string gifEncode(const TgifPicture& p) {
    if (!consistent(p)) return {};
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeToString, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, p.transparent >= 0); // the extension that tells it is of GIF89a
    int mapSize = mapSizeFor(p.palette.size());
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    bool ok = map != nullptr;
    if (ok) {
        for (size_t i = 0; i < p.palette.size(); ++i)
            map->Colors[i] = {p.palette[i].red, p.palette[i].green, p.palette[i].blue};
        ok = EGifPutScreenDesc(gif, p.width, p.height, map->BitsPerPixel, 0, map) == GIF_OK &&
             putTransparency(gif, p.transparent) &&
             EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    }
    std::vector<GifPixelType> row(size_t(p.width));
    for (int y = 0; ok && y < p.height; ++y) {
        std::copy_n(p.pixels.begin() + ptrdiff_t(y) * p.width, p.width, row.begin());
        ok = EGifPutLine(gif, row.data(), p.width) == GIF_OK;
    }
    // giflib took its own copy of the map for the screen, so this one is still ours to free.
    GifFreeMapObject(map);
    // Closing also runs after a failure because it releases the handle, and it writes the trailer,
    // so its result counts as well.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok ? out : std::string();
}

std::optional<TgifPicture> gifDecode(std::string_view data) {
    Treader reader{data};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromView, &error);
    if (!gif) return std::nullopt;
    std::optional<TgifPicture> result;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
        if (map && w > 0 && h > 0 && image.RasterBits) {
            TgifPicture p;
            p.width = w;
            p.height = h;
            for (int i = 0; i < map->ColorCount; ++i)
                p.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
            p.pixels.assign(image.RasterBits, image.RasterBits + size_t(w) * size_t(h));
            GraphicsControlBlock control;
            // Without a control extension on image 0, or with one that marks no colour,
            // transparent stays or becomes -1.
            if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK) p.transparent = control.TransparentColor;
            result = std::move(p);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

} // namespace kiv
