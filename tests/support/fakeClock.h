#pragma once

#include "platform/clock.h"

#include <chrono>

namespace kiv {

// A clock that stands still until the test moves it; advance() moves steady and wall time
// together. Timers of the event loop keep running on real time.
class TfakeClock : public Tclock {
public:
    TsteadyPoint steady{std::chrono::hours(1)};
    TwallPoint utc{std::chrono::seconds(1700000000)}; // 2023-11-14 22:13:20 UTC
    std::chrono::seconds offset{0};                   // local time minus UTC

    TsteadyPoint steadyNow() const override { return steady; }
    TwallPoint utcNow() const override { return utc; }
    std::chrono::seconds utcOffset(TwallPoint) const override { return offset; }

    template <class D> void advance(D d) {
        steady += std::chrono::duration_cast<TsteadyPoint::duration>(d);
        utc += std::chrono::duration_cast<TwallPoint::duration>(d);
    }
};

// Installs a clock as the program's for one scope, then puts the real one back.
class TclockInstall {
public:
    explicit TclockInstall(Tclock& clock) { installClock(&clock); }
    ~TclockInstall() { installClock(nullptr); }
    TclockInstall(const TclockInstall&) = delete;
    TclockInstall& operator=(const TclockInstall&) = delete;
};

} // namespace kiv
