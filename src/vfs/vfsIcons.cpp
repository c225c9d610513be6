/*
 * Keeps icon GIFs in memory under numbers counting up from a base, and hands out either that list
 * or the one installed in its place.
 */
#include "vfs/vfsIcons.h"

#include "platform/gif.h"

namespace kiv {

std::string TgifImageList::gifOf(int index) const {
    if (index < first || std::size_t(index - first) >= gifs.size()) return {};
    return gifs[std::size_t(index - first)];
}

int TgifImageList::indexOfGif(std::string_view gif) {
    std::string key(gif);
    if (const auto found = indexByGif.find(key); found != indexByGif.end()) return found->second;
    if (gif.empty() || !gifDecode(gif)) return -1;
    // With first at 10000 and two GIFs held, the next gets 10002, which gifOf turns back into
    // position 2.
    const int index = first + int(gifs.size());
    gifs.push_back(key);
    indexByGif.emplace(std::move(key), index);
    return index;
}

namespace {

TiconImages* installedImages = nullptr;

} // namespace

TiconImages& iconImages() {
    static TgifImageList defaultList(firstCustomImage);
    return installedImages ? *installedImages : defaultList;
}

void setIconImages(TiconImages* images) {
    installedImages = images;
}

} // namespace kiv
