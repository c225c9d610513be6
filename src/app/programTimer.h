#pragma once
// The program's periodic work that needs no window, on one 100 ms timer of the main loop.
//
// Every tick: records of closed connections are freed and paths handed over are added. Every
// tenth tick (once a second): time-outs and the no-download quit, the speed samples of the
// transfers, the reload of a changed template or events file, the event timers and the
// automatic saving of the options.
// The desktop program adds its window's duties through `windowDuties`, run after the others on
// every tick.
//
// Main thread only. A duty may let pending messages run; a tick that starts while another is
// still running (a duty pumped the loop) is skipped, so duties never nest.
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

    std::function<void()> windowDuties;

private:
    void tick();
    void everyTick();
    void everySecond();

    Ttimer timer;
    Tpolicing& policing;
    long long ticks = 0;
    bool running = false;
};

} // namespace kiv
