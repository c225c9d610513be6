// The bandwidth graph: two rings of samples (bytes sent and received per sampling period), the
// scale with its slow shrinking, and the drawing into a picture of any size, which the main
// window shows and the server sends as a GIF image.
//
// The scale (top) follows a new peak at once but is recomputed from all samples only every 100
// samples, so it shrinks at most that often and a full scan of the rings stays rare.
//
// Single-threaded; sampled from the program timer.
#pragma once

#include "util/formats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Traster;
struct Tsettings;

constexpr int graphSampleCount = 3001;
// Samples between two recomputations of the scale.
constexpr int graphRescanPeriod = 100;

class Tgraph {
public:
    Tgraph();

    // Sample i of each ring, 0 the newest; samples never taken read 0.
    int64_t sampleOut(int i) const { return out[slot(i)]; }
    int64_t sampleIn(int i) const { return in[slot(i)]; }
    int64_t top() const { return topValue; }

    // Takes one sample from the server's byte counters: the bytes since the previous sample.
    void sample(int64_t bytesSent, int64_t bytesReceived);
    // Pushes one sample of each ring and updates the scale.
    void addSample(int64_t bytesOut, int64_t bytesIn);
    // Called on every tick of the program timer (100 ms): a sample every `rate` ticks. True when a
    // sample was taken, so the graph wants repainting.
    bool timerTick(int64_t rate, int64_t bytesSent, int64_t bytesReceived);
    // Empties both rings; the scale drops to 0 at once.
    void clear();

private:
    size_t slot(int i) const { return (head + size_t(i)) % size_t(graphSampleCount); }

    std::vector<int64_t> out, in;
    size_t head = 0; // the newest sample
    int64_t topValue = 0;
    int countdown = graphRescanPeriod;
    int64_t lastSent = 0, lastReceived = 0;
    int64_t ticks = 0;
};

struct TgraphColors {
    Tcolor background = 0x000000; // black
    Tcolor grid = 0x780000;       // dark blue
    Tcolor out = 0xFF00FF;        // magenta
    Tcolor in = 0x00FFFF;         // yellow
    Tcolor text = 0xC0C0C0;       // silver
};

// What the drawing shows besides the samples.
struct TgraphLabels {
    int64_t rate = 10;      // graph-rate, tenths of a second per sample
    double speedLimit = -1; // the global limit in KB/s; negative: none
};

// Draws the graph over the whole picture: background, a grid every 10 pixels, one column per
// sample with the newest at the left edge (sent, then received over it) and the texts.
void drawGraph(Traster& picture, const Tgraph& graph, const TgraphColors& colors, const TgraphLabels& labels);
// The same drawing as a GIF image of width x height pixels; "" when encoding fails.
std::string graphGif(const Tgraph& graph, int width, int height, const TgraphColors& colors,
                     const TgraphLabels& labels);

// The texts of the drawing: "Top speed: %.1f KB/s    ---    %d kbps" and "Limit: %.1f KB/s".
std::string graphTopText(int64_t top, int64_t rate);
std::string graphLimitText(double speedLimit);

// The picture the server is asked for at "/~img_graph".
struct TgraphPicture {
    int width = 0;
    int height = 0;
    std::string refresh; // the value of a "Refresh:" header; "" for none
    TgraphColors colors;
};
// Width and height count within 1 to 3001, and the height is cut so that the picture stays
// within this many pixels.
constexpr int graphPictureMaxSide = 3001;
constexpr int graphPictureMaxPixels = 300000;

// Reads the request for the graph picture. `pathText` is what follows "/~img_graph" up to any
// "?": width, height, refresh and up to five colours (background, grid, out, in, text)
// separated by "x"; the first part that cannot be read ends the reading. Without path text the
// request variables "w", "h" and "refresh" (through `variable`) give the same values.
TgraphPicture graphPictureRequest(std::string_view pathText, int defaultWidth, int defaultHeight,
                                  const std::function<std::string(std::string_view name)>& variable);

// The "Graph refresh rate" dialog's answer: blank gives 10, values below 1 become 1; text that
// is not a number is refused with "Invalid value" (false). A new rate empties the graph.
bool setGraphRate(Tsettings& s, Tgraph& graph, std::string_view text);
// "Graph refresh rate: %d (tenths of second)", the menu entry's caption.
std::string graphRateCaption(int64_t rate);

// The program's graph.
Tgraph& theGraph();

} // namespace kiv
