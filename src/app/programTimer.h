#pragma once
// The program's periodic work that needs no window, on one 100 ms timer of the main loop.
//
// Every tick: a requested quit is carried out (see quitHandler), records of closed connections
// are freed, paths handed over are added, and every `graph-rate` ticks the graph takes a
// sample. Every tenth tick (once a second): time-outs and the no-download quit, the send
// buffers asked for with "-B", the speed samples of the transfers, the warning about many
// items, the automatic saving of the file system and of the options, the reload of a changed
// template or events file and the event timers.
// The desktop program adds its window's duties through `windowDuties`, run after the others on
// every tick.
//
// Main thread only. A duty may let pending messages run; a tick that starts while another is
// still running (a duty pumped the loop) is skipped, so duties never nest. Once the program is
// closing (programState().closing) no duty runs.
#include "platform/eventLoop.h"

#include <functional>

namespace kiv {

class Tpolicing;

class TprogramTimer {
public:
    static constexpr auto interval = std::chrono::milliseconds(100);
    static constexpr int ticksPerSecond = 10;

    // `loop` and `policing` must outlive the timer.
    TprogramTimer(TeventLoop& loop, Tpolicing& policing);

    void start();
    void stop();
    // Whole seconds counted since start (the event timers of the scripts count in these).
    long long seconds() const { return ticks / ticksPerSecond; }

    // Runs the closing path when a tick finds quitRequested set; it runs outside the tick, so
    // it may stop the timer and end the loop.
    std::function<void()> quitHandler;
    std::function<void()> windowDuties;

private:
    void tick();
    void everyTick();
    void everySecond();
    void applySendBuffers();

    Ttimer timer;
    Tpolicing& policing;
    long long ticks = 0;
    bool running = false;
};

} // namespace kiv
