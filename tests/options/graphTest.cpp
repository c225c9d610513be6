// The bandwidth graph: its scale, its refresh rate, the drawing and the GIF the server sends.

#include "options/graph.h"

#include "options/settings.h"
#include "platform/gif.h"
#include "support/fakeOwner.h"
#include "util/raster.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Graph, ScaleRisesAtOnceAndShrinksEveryHundredSamples) {
    Tgraph g;
    g.addSample(10, 20);
    EXPECT_EQ(g.top(), 20);
    g.addSample(1000, 5); // a burst
    EXPECT_EQ(g.top(), 1000);
    for (int i = 0; i < graphRescanPeriod; ++i)
        g.addSample(10, 30);
    // Rescanned, but the burst is still among the samples.
    EXPECT_EQ(g.top(), 1000);
    EXPECT_EQ(g.sampleOut(graphRescanPeriod), 1000);

    // Once the burst has left the rings, the next rescan drops to the largest remaining sample.
    for (int i = 0; i < graphSampleCount - graphRescanPeriod - 1; ++i)
        g.addSample(10, 30);
    EXPECT_EQ(g.sampleOut(graphSampleCount - 1), 1000);
    g.addSample(10, 30);
    EXPECT_EQ(g.sampleOut(graphSampleCount - 1), 10);
    int untilRescan = 0;
    while (g.top() == 1000 && untilRescan <= graphRescanPeriod) {
        g.addSample(10, 30);
        ++untilRescan;
    }
    EXPECT_EQ(g.top(), 30);
    EXPECT_LE(untilRescan, graphRescanPeriod);
}

TEST(Graph, SamplesAreDifferencesOfTheCountersEveryRateTicks) {
    Tgraph g;
    EXPECT_FALSE(g.timerTick(3, 100, 10));
    EXPECT_FALSE(g.timerTick(3, 200, 20));
    EXPECT_TRUE(g.timerTick(3, 300, 30));
    EXPECT_EQ(g.sampleOut(0), 300);
    EXPECT_EQ(g.sampleIn(0), 30);
    g.sample(350, 31);
    EXPECT_EQ(g.sampleOut(0), 50);
    EXPECT_EQ(g.sampleOut(1), 300);
    EXPECT_EQ(g.sampleIn(0), 1);
    EXPECT_TRUE(g.timerTick(0, 350, 31)); // a rate below 1 samples every tick
}

TEST(Graph, RefreshRateDialog) {
    TfakeOwnerScope owner;
    Tsettings s;
    Tgraph g;
    g.addSample(500, 0);
    EXPECT_TRUE(setGraphRate(s, g, "0"));
    EXPECT_EQ(s.graphRate, 1);
    EXPECT_EQ(g.top(), 0);
    EXPECT_EQ(g.sampleOut(0), 0);
    EXPECT_TRUE(setGraphRate(s, g, " "));
    EXPECT_EQ(s.graphRate, 10);
    EXPECT_TRUE(setGraphRate(s, g, "-4"));
    EXPECT_EQ(s.graphRate, 1);
    s.graphRate = 7;
    EXPECT_FALSE(setGraphRate(s, g, "fast"));
    EXPECT_EQ(s.graphRate, 7);
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkMessage), std::vector<std::string>{"Invalid value"});
    EXPECT_EQ(graphRateCaption(7), "Graph refresh rate: 7 (tenths of second)");
}

TEST(Graph, Texts) {
    EXPECT_EQ(graphTopText(12345, 10), "Top speed: 12.3 KB/s    ---    99 kbps");
    EXPECT_EQ(graphTopText(12345, 5), "Top speed: 24.7 KB/s    ---    198 kbps");
    EXPECT_EQ(graphLimitText(50), "Limit: 50.0 KB/s");
}

TEST(Graph, DrawingBarsGridAndText) {
    const TgraphColors c;
    Tgraph g;
    g.addSample(0, 0);
    g.addSample(100, 50); // column 0: out 100 of 100, in 50
    Traster p(400, 21);
    drawGraph(p, g, c, {});
    // Usable height 20: out fills 100 * 20 / 100 + 1 = 21 rows, in covers 50 * 20 / 100 + 1 = 11.
    EXPECT_EQ(p.pixel(0, 20), c.in);
    EXPECT_EQ(p.pixel(0, 10), c.in);
    EXPECT_EQ(p.pixel(0, 9), c.out);
    EXPECT_EQ(p.pixel(0, 0), c.out);
    // Column 1 holds an empty sample: one row of each, the received one on top.
    EXPECT_EQ(p.pixel(1, 20), c.in);
    EXPECT_EQ(p.pixel(1, 19), c.background);
    // The grid every 10 pixels from the left and from the bottom.
    EXPECT_EQ(p.pixel(30, 15), c.grid);
    EXPECT_EQ(p.pixel(33, 10), c.grid);
    EXPECT_EQ(p.pixel(33, 11), c.background);
    // The top speed text ends 20 pixels from the right edge, 3 pixels from the top.
    int textPixels = 0, outside = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.pixel(x, y) == c.text) (x < 380 && y >= 3 && y < 10 ? textPixels : outside)++;
    EXPECT_GT(textPixels, 50);
    EXPECT_EQ(outside, 0);
}

TEST(Graph, LimitTextOnlyWithALimit) {
    const TgraphColors c;
    Tgraph g;
    auto textPixelsBelowRow = [&](double limit) {
        Traster p(300, 40);
        drawGraph(p, g, c, {10, limit});
        int n = 0;
        for (int y = 12; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                n += p.pixel(x, y) == c.text;
        return n;
    };
    EXPECT_EQ(textPixelsBelowRow(-1), 0);
    EXPECT_GT(textPixelsBelowRow(25), 20);
}

TEST(Graph, GifHasTheSizeAndTheColours) {
    TgraphColors c;
    c.background = 0x102030;
    Tgraph g;
    g.addSample(100, 40);
    std::string gif = graphGif(g, 300, 50, c, {});
    ASSERT_EQ(gif.substr(0, 3), "GIF");
    auto d = gifDecode(gif);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 300);
    EXPECT_EQ(d->height, 50);
    auto colourAt = [&](int x, int y) { return d->palette.at(d->pixels.at(size_t(y) * 300 + size_t(x))); };
    EXPECT_EQ(colourAt(0, 0), (TgifColor{255, 0, 255}));      // out
    EXPECT_EQ(colourAt(0, 49), (TgifColor{255, 255, 0}));     // in
    EXPECT_EQ(colourAt(5, 5), (TgifColor{0x30, 0x20, 0x10})); // background, red in the low byte
    EXPECT_EQ(colourAt(20, 5), (TgifColor{0, 0, 0x78}));      // grid
    bool silver = false;
    for (int x = 0; x < 300; ++x)
        silver = silver || colourAt(x, 5) == TgifColor{192, 192, 192};
    EXPECT_TRUE(silver);
}

TEST(Graph, PictureRequest) {
    auto noVars = [](std::string_view) { return std::string(); };
    struct {
        const char* path;
        int width, height;
        const char* refresh;
    } cases[] = {
        {"", 200, 30, ""},          {"400x3000", 400, 750, ""}, // at most 300000 pixels
        {"400x9999", 400, 30, ""},                              // out of bounds: the default
        {"5000x50", 200, 50, ""},   {"300x2000", 300, 1000, ""},
        {"100x50x5", 100, 50, "5"}, {"abcx50x5", 200, 30, ""}, // an unreadable part ends the reading
        {"100xx5", 100, 30, ""},
    };
    for (const auto& c : cases) {
        TgraphPicture p = graphPictureRequest(c.path, 200, 30, noVars);
        EXPECT_EQ(p.width, c.width) << c.path;
        EXPECT_EQ(p.height, c.height) << c.path;
        EXPECT_EQ(p.refresh, c.refresh) << c.path;
    }

    TgraphPicture p = graphPictureRequest("10x10x1x#ff0000xnocolourx#00ff00", 200, 30, noVars);
    EXPECT_EQ(p.colors.background, 0x0000FFu);
    EXPECT_EQ(p.colors.grid, TgraphColors{}.grid); // unreadable: default, and the rest is not read
    EXPECT_EQ(p.colors.out, TgraphColors{}.out);

    auto vars = [](std::string_view n) {
        return n == "w" ? "100" : n == "h" ? "50" : n == "refresh" ? "5" : "";
    };
    p = graphPictureRequest("", 200, 30, [&](std::string_view n) { return std::string(vars(n)); });
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
    EXPECT_EQ(p.refresh, "5");
}

TEST(Gif, RejectsInconsistentPicturesAndUnreadableData) {
    TgifPicture p{2, 2, {{1, 2, 3}}, {0, 0, 0}};
    EXPECT_EQ(gifEncode(p), "");
    p.pixels.push_back(1); // past the palette
    EXPECT_EQ(gifEncode(p), "");
    EXPECT_FALSE(gifDecode("GIF89a not really"));
    EXPECT_FALSE(gifDecode(""));
}

TEST(Raster, ManyColoursKeepTheNearest) {
    Traster p(300, 1);
    for (int x = 0; x < 300; ++x)
        p.setPixel(x, 0, Tcolor(x)); // 300 colours, more than a GIF holds
    auto d = gifDecode(gifOf(p));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->palette.at(d->pixels[255]).red, 255);
    EXPECT_EQ(d->palette.at(d->pixels[299]).red, 43); // 299 is red 43 with a touch of green
}

} // namespace
} // namespace kiv
