#pragma once

// Custom node icons as .vfs files carry them: each one a small GIF. The program's image list
// answers for them through this interface, so the file code needs no window toolkit; until the
// desktop program installs its own list, a list of GIFs kept in memory serves (the headless
// program and tests use it).
//
// Main thread only.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

class TiconImages {
public:
    virtual ~TiconImages() = default;
    // The GIF of image `index`, "" when there is none. The same image gives the same bytes for
    // the whole run.
    virtual std::string gifOf(int index) const = 0;
    // The index of the image whose GIF is exactly `gif`; otherwise the GIF is decoded and added
    // as a new image. -1 when it does not decode.
    virtual int indexOfGif(std::string_view gif) = 0;
};

// Images added at run time, numbered from `firstIndex` (so they never meet the built-in images
// of the kinds). Each is kept as the GIF it came in.
class TgifImageList : public TiconImages {
public:
    explicit TgifImageList(int firstIndex) : first(firstIndex) {}
    std::string gifOf(int index) const override;
    int indexOfGif(std::string_view gif) override;
    std::size_t size() const { return gifs.size(); }

private:
    int first;
    std::vector<std::string> gifs;
    std::unordered_map<std::string, int> indexByGif;
};

// Where images the owner adds are numbered from, as the options dialog shows them.
inline constexpr int firstCustomImage = 10000;

// The list in use: the one installed, else a process-wide TgifImageList.
TiconImages& iconImages();
// Installs `images` (not owned; it must outlive its use) or, with nullptr, the default again.
void setIconImages(TiconImages* images);

} // namespace kiv
