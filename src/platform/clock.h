#pragma once

#include <chrono>

namespace kiv {

// The program's one source of "now". Time-outs and speed measurement read steadyNow(); dates
// shown, logged or stored read utcNow() and convert with utcOffset(). Tests install a fake so
// that time-outs and dates are exact; the event loop itself waits in the kernel and therefore
// always schedules its timers on the real steady clock.
class Tclock {
public:
    using TsteadyPoint = std::chrono::steady_clock::time_point;
    using TwallPoint = std::chrono::system_clock::time_point;

    virtual ~Tclock() = default;
    virtual TsteadyPoint steadyNow() const;
    virtual TwallPoint utcNow() const;
    // Local time minus UTC at the instant `at` (daylight saving included).
    virtual std::chrono::seconds utcOffset(TwallPoint at) const;
    TwallPoint localNow() const {
        const TwallPoint utc = utcNow(); // one reading, so the offset is the one of that instant
        return utc + utcOffset(utc);
    }
};

// The clock in use: the real one unless a test installed another.
Tclock& programClock();
// Installs `c` (not owned; it must outlive its use) or, with nullptr, the real clock again.
void installClock(Tclock* c);

} // namespace kiv
