/*
 * Follows icon pictures from their text form to the HTTP reply: parsing a colour legend with pixel
 * rows, decoding the built-in GIFs, turning a URL into an image number, and serving the result.
 * The plain tests call the icon functions directly, while those on the `Icons` fixture fetch over
 * a connection. Stored icons are compared byte for byte with `iconGif`; the graph is drawn to the
 * requested size and colours, so its reply is decoded and measured instead.
 */
#include "handling/icons.h"

#include "platform/gif.h"
#include "servingFixture.h"
#include "vfs/file.h"
#include "vfs/vfsIcons.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(IconText, ReadsALegendThenSixteenRows) {
    std::string rows;
    for (int i = 0; i < 16; ++i)
        rows += std::string(8, '.') + std::string(8, 'r') + "\n";
    const auto picture = parseIconText(". ffffff\nr d02020\n\n" + rows);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 16);
    EXPECT_EQ(picture->height, 16);
    ASSERT_EQ(picture->palette.size(), 2u);
    // Palette entries follow the order of the legend, so "." is colour 0 and "r" is colour 1.
    EXPECT_EQ(picture->palette[1], (TgifColor{0xd0, 0x20, 0x20}));
    // A row is eight dots and then eight "r", so pixel 7 is the last dot and pixel 8 the first
    // "r".
    EXPECT_EQ(picture->pixels[7], 0);
    EXPECT_EQ(picture->pixels[8], 1);

    // With no "none" in the legend there is no transparent colour, which is told by -1.
    EXPECT_EQ(picture->transparent, -1);
    // The legend is turned round here, so "." is now entry 1 and the transparent index must follow
    // it there.
    const auto seeThrough = parseIconText("r d02020\n. none\n\n" + rows);
    ASSERT_TRUE(seeThrough);
    EXPECT_EQ(seeThrough->transparent, 1);

    EXPECT_FALSE(parseIconText(". ffffff\n\n" + rows)) << "a character without a colour";
    EXPECT_FALSE(parseIconText(". ffffff\nr d0202\n\n" + rows)) << "a short colour";
    // A row takes 17 characters with its line end, so cutting 17 removes exactly the first row.
    EXPECT_FALSE(parseIconText(". ffffff\nr d02020\n\n" + rows.substr(17))) << "fifteen rows";
    EXPECT_FALSE(parseIconText(". ffffff\nr d02020\n\n" + rows + "extra\n")) << "a seventeenth row";
}

TEST(BuiltinIcons, EveryImageIsASixteenPixelGif) {
    for (int i = 0; i < builtinIconCount(); ++i) {
        const auto picture = gifDecode(iconGif(i));
        ASSERT_TRUE(picture) << i;
        EXPECT_EQ(picture->width, 16) << i;
        EXPECT_EQ(picture->height, 16) << i;
        // The background lets the page show through, in a dark colour scheme too; the graph
        // image (24) is all drawing.
        if (i == 24) continue;
        ASSERT_GE(picture->transparent, 0) << i;
        EXPECT_EQ(picture->pixels[0], picture->transparent) << i;
    }
    // Numbers just outside the range at either end give an empty string, not a neighbouring image.
    EXPECT_EQ(iconGif(builtinIconCount()), "");
    EXPECT_EQ(iconGif(-1), "");
}

TEST(BuiltinIcons, ImagesTheOwnerAddedComeFromTheImageList) {
    // The bytes are those of a built-in icon, yet the number found for them lies in the range of
    // the custom images, so `iconGif` has to look in the image list to return them.
    const int added = iconImages().indexOfGif(iconGif(iconLock));
    ASSERT_GE(added, firstCustomImage);
    EXPECT_EQ(iconGif(added), iconGif(iconLock));
}

// Names match in either case, and a number must run to the end of the URL: "5x" and " 5" give no
// index. The parser does not check that an image exists, so 99999 passes here and is refused only
// when it is served.
TEST(IconURL, NamesAndNumbers) {
    struct {
        const char* url;
        std::optional<int> index;
    } cases[] = {
        {"/~img_folder", iconVirtualFolder},
        {"/~IMG_FOLDER", iconVirtualFolder},
        {"/~img_file", iconFile},
        {"/~img_link", iconLink},
        {"/~img_lock", iconLock},
        {"/~img_graph200x100", iconGraph},
        {"/~img12", 12},
        {"/~img99999", 99999},
        {"/~img5x", std::nullopt},
        {"/~img", std::nullopt},
        {"/img5", std::nullopt},
        {"/~img 5", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(iconIndexOfURL(c.url), c.index) << c.url;
}

class Icons : public ServingServer {
protected:
    // The text of this section is the body the tests expect with a 404.
    Icons() { tpl.setText("[not found]\nmissing"); }
    // The picture of a GIF reply.
    static std::optional<TgifPicture> pictureOf(const std::string& reply) { return gifDecode(bodyOf(reply)); }
};

TEST_F(Icons, ServedByNameAndNumber) {
    const std::string folder = fetch("/~IMG_FOLDER");
    EXPECT_TRUE(folder.starts_with("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: "))
        << folder;
    EXPECT_EQ(bodyOf(folder), iconGif(iconVirtualFolder));
    EXPECT_EQ(bodyOf(fetch("/~img6")), iconGif(iconVirtualFolder));
    EXPECT_EQ(bodyOf(fetch("/favicon.ico")), iconGif(iconProgram));

    // The two fail at different points: the first is a valid number without an image, the second
    // is no image URL at all.
    for (const char* url : {"/~img99999", "/~img5x"}) {
        const std::string reply = fetch(url);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 Not Found\r\n")) << url;
        EXPECT_EQ(bodyOf(reply), "missing") << url;
    }
}

TEST_F(Icons, GraphPictureSizesAndHeaders) {
    // This is the size the graph falls back to when the URL gives none or one that is not
    // accepted.
    windowGraphSize() = {200, 80};
    struct {
        const char* url;
        int width, height;
    } cases[] = {
        {"/~img_graph", 200, 80},
        {"/~img_graph400x3000", 400, 750},
        {"/~img_graph400x9999", 400, 80},
        {"/~img_graph5000x50", 200, 50},
        {"/~img_graph?w=100&h=50", 100, 50},
    };
    // Width and height are judged separately. In 5000x50 the width falls back to the window's 200
    // while the height 50 stays; in 400x3000 the height is brought down to 750, but 9999 is
    // dropped for the window's 80.
    for (auto& c : cases) {
        const std::string reply = fetch(c.url);
        EXPECT_EQ(headerValue(reply, "Content-Type"), "image/gif") << c.url;
        EXPECT_EQ(headerValue(reply, "Cache-Control"), "no-cache") << c.url;
        const auto picture = pictureOf(reply);
        ASSERT_TRUE(picture) << c.url;
        EXPECT_EQ(picture->width, c.width) << c.url;
        EXPECT_EQ(picture->height, c.height) << c.url;
    }
    // It starts as true so that the check below proves `headerValue` cleared it.
    bool found = true;
    headerValue(fetch("/~img_graph"), "Refresh", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(headerValue(fetch("/~img_graph?w=100&h=50&refresh=5"), "Refresh"), "5");
    // A third number in the path is the refresh time, the same as "refresh" in the query.
    EXPECT_EQ(headerValue(fetch("/~img_graph20x20x7"), "Refresh"), "7");
}

TEST_F(Icons, GraphColoursComeFromThePath) {
    // After width, height and refresh come the colours: the first one fills the background and the
    // second draws the grid, as the two pixels below show.
    const auto picture = pictureOf(fetch("/~img_graph30x30x5xredxwhite"));
    ASSERT_TRUE(picture);
    // (25, 25) lies off the grid lines (every 10 pixels) and above the samples of an idle
    // server; (25, 29) is on the bottom grid line.
    const auto colourAt = [&](int x, int y) { return picture->palette[picture->pixels[size_t(y * 30 + x)]]; };
    EXPECT_EQ(colourAt(25, 25), (TgifColor{0xFF, 0, 0}));
    // Column 20 is a multiple of 10 and so lies on a vertical grid line.
    EXPECT_EQ(colourAt(20, 25), (TgifColor{0xFF, 0xFF, 0xFF}));
}

TEST_F(Icons, RefreshFromTheQueryCannotAddHeaderLines) {
    const std::string reply = fetch("/~img_graph?refresh=5%0D%0ASet-Cookie:%20x=1");
    // The decoded CR and LF are dropped and the rest is joined to the value, so it stays on the
    // one Refresh line.
    EXPECT_EQ(headerValue(reply, "Refresh"), "5Set-Cookie: x=1");
    bool found = true;
    headerValue(reply, "Set-Cookie", &found);
    EXPECT_FALSE(found);
}

} // namespace
} // namespace kiv
