/*
 * Keeps the traffic of recent sampling periods, scales it and paints it. timerTick counts ticks;
 * when a period is complete, sample turns the running byte counters into differences, and
 * addSample pushes these into both rings and updates the peak. drawGraph reads the rings and the
 * peak to paint a raster, which graphGif creates and encodes. graphPictureRequest derives bounded
 * dimensions and colours from request text, while setGraphRate stores a new period and empties the
 * rings.
 */
#include "options/graph.h"

#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "util/ownerInterface.h"
#include "util/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <vector>

namespace kiv {

Tgraph::Tgraph() : out(graphSampleCount, 0), in(graphSampleCount, 0) {}

void Tgraph::sample(int64_t bytesSent, int64_t bytesReceived) {
    // Both last readings start at 0, so the first sample holds everything counted until then.
    addSample(bytesSent - lastSent, bytesReceived - lastReceived);
    lastSent = bytesSent;
    lastReceived = bytesReceived;
}

void Tgraph::addSample(int64_t bytesOut, int64_t bytesIn) {
    // Moving the head instead of the samples: the oldest slot becomes the newest.
    head = (head + size_t(graphSampleCount) - 1) % size_t(graphSampleCount);
    // From head 0 the step above gives 3000; adding the ring size before subtracting keeps the
    // unsigned value from wrapping.
    out[head] = bytesOut;
    in[head] = bytesIn;
    int64_t peak = std::max(bytesOut, bytesIn);
    if (peak > topValue) {
        topValue = peak;
        countdown = graphRescanPeriod;
    } else if (--countdown <= 0) {
        // The scale falls here only if the sample that set it has already been overwritten.
        topValue =
            std::max(*std::max_element(out.begin(), out.end()), *std::max_element(in.begin(), in.end()));
        countdown = graphRescanPeriod;
    }
}

bool Tgraph::timerTick(int64_t rate, int64_t bytesSent, int64_t bytesReceived) {
    // A rate of 10 samples on every tenth tick; zero or less acts as 1, a sample on every tick.
    if (++ticks < std::max<int64_t>(rate, 1)) return false;
    ticks = 0;
    sample(bytesSent, bytesReceived);
    return true;
}

// The last counter readings stay, so the next sample still covers only the bytes since the
// previous one.
void Tgraph::clear() {
    std::fill(out.begin(), out.end(), 0);
    std::fill(in.begin(), in.end(), 0);
    topValue = 0;
    countdown = graphRescanPeriod;
}

std::string graphTopText(int64_t top, int64_t rate) {
    // `top` is bytes per sample and 10 / rate is samples per second: 50000 at rate 5 gives 100.0
    // KB/s and 800 kbps.
    double kbs = double(top) * (10.0 / double(std::max<int64_t>(rate, 1))) / 1000;
    char buf[96];
    std::snprintf(buf, sizeof buf, "Top speed: %.1f KB/s    ---    %lld kbps", kbs,
                  (long long)std::llround(kbs * 8));
    return buf;
}

std::string graphLimitText(double speedLimit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Limit: %.1f KB/s", std::round(speedLimit * 1000) / 1000);
    return buf;
}

void drawGraph(Traster& p, const Tgraph& g, const TgraphColors& colors, const TgraphLabels& labels) {
    const int w = p.width(), h = p.height();
    p.fill(colors.background);
    for (int x = 0; x < w; x += 10)
        p.vLine(x, 0, h, colors.grid);
    for (int y = h - 1; y >= 0; y -= 10)
        p.hLine(0, w, y, colors.grid);

    // An empty graph has top 0; a scale of at least 1 keeps the division below valid.
    const int64_t scale = g.top() < 2 ? 1 : g.top();
    const int64_t usable = h - 1;
    auto bar = [&](int x, int64_t sample, Tcolor c) {
        // The added 1 leaves a one-pixel baseline for zero samples. With h = 100 and scale 2000, a
        // sample of 1000 gives 49 + 1 = 50 pixels and 2000 fills all 100.
        int64_t n = std::clamp<int64_t>(std::max<int64_t>(sample, 0) * usable / scale + 1, 0, h);
        p.vLine(x, h - int(n), h, c);
    };
    for (int x = 0; x < std::min(w, graphSampleCount); ++x)
        bar(x, g.sampleOut(x), colors.out);
    for (int x = 0; x < std::min(w, graphSampleCount); ++x)
        bar(x, g.sampleIn(x), colors.in);

    const std::string top = graphTopText(g.top(), labels.rate);
    p.drawText(w - 20 - Traster::textWidth(top), 3, top, colors.text);
    if (labels.speedLimit >= 0) p.drawText(w - 155, 15, graphLimitText(labels.speedLimit), colors.text);
}

std::string graphGif(const Tgraph& graph, int width, int height, const TgraphColors& colors,
                     const TgraphLabels& labels) {
    Traster picture(width, height);
    drawGraph(picture, graph, colors, labels);
    return gifOf(picture);
}

namespace {

// A side of the picture when `text` is a whole number within bounds; false when it is not a
// number at all.
bool readSide(std::string_view text, int& side) {
    int64_t v;
    if (!parseInt64(trimBlanks(text), v)) return false;
    // A number out of bounds leaves the side at its default but still counts as read, so later
    // parts are processed.
    if (v >= 1 && v <= graphPictureMaxSide) side = int(v);
    return true;
}

void limitPixels(TgraphPicture& p) {
    // Only the height gives way: a width of 1000 allows 300 rows, and the full 3001 allows 99.
    p.height = std::min(p.height, graphPictureMaxPixels / std::max(p.width, 1));
}

} // namespace

TgraphPicture graphPictureRequest(std::string_view pathText, int defaultWidth, int defaultHeight,
                                  const std::function<std::string(std::string_view name)>& variable) {
    TgraphPicture p;
    p.width = std::clamp(defaultWidth, 1, graphPictureMaxSide);
    p.height = std::clamp(defaultHeight, 1, graphPictureMaxSide);
    if (pathText.empty()) {
        if (variable) {
            // The results are ignored: a variable that is no number leaves its default, and the
            // next one is still read.
            readSide(variable("w"), p.width);
            readSide(variable("h"), p.height);
            p.refresh = std::string(trimBlanks(variable("refresh")));
        }
        limitPixels(p);
        return p;
    }
    std::vector<std::string_view> parts;
    // Empty parts are kept, so "800xx5" yields "800", "" and "5", and reading then stops at the
    // empty height.
    for (size_t start = 0;;) {
        size_t x = pathText.find('x', start);
        parts.push_back(pathText.substr(start, x == std::string_view::npos ? x : x - start));
        if (x == std::string_view::npos) break;
        start = x + 1;
    }
    Tcolor* colours[] = {&p.colors.background, &p.colors.grid, &p.colors.out, &p.colors.in, &p.colors.text};
    for (size_t i = 0; i < parts.size() && i < 3 + std::size(colours); ++i) {
        if (i == 0 && !readSide(parts[i], p.width)) break;
        if (i == 1 && !readSide(parts[i], p.height)) break;
        if (i == 2) {
            int64_t r;
            if (!parseInt64(trimBlanks(parts[i]), r)) break;
            // Written back from the number, so "+05" becomes "5".
            p.refresh = std::to_string(r);
        }
        if (i >= 3) {
            // A failed conversion throws before the assignment, so this colour and those after it
            // keep their defaults.
            try {
                *colours[i - 3] = textToColor(parts[i], std::nullopt);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    limitPixels(p);
    return p;
}

bool setGraphRate(Tsettings& s, Tgraph& graph, std::string_view text) {
    std::string_view t = trimBlanks(text);
    int64_t rate = 10;
    // Blank text skips the parsing and keeps 10; refused text leaves both settings and graph
    // unchanged.
    if (!t.empty() && !parseInt64(t, rate)) {
        messageBox("Invalid value", miError);
        return false;
    }
    // Old samples cover periods of another length, and graphTopText converts the peak with a
    // single rate, so the rings are emptied along with the change.
    s.graphRate = std::max<int64_t>(rate, 1);
    graph.clear();
    return true;
}

std::string graphRateCaption(int64_t rate) {
    return "Graph refresh rate: " + std::to_string(rate) + " (tenths of second)";
}

Tgraph& theGraph() {
    // Constructed at the first call; later calls return the same object.
    static Tgraph graph;
    return graph;
}

} // namespace kiv
