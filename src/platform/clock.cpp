#include "platform/clock.h"

#include <ctime>

namespace kiv {

Tclock::TsteadyPoint Tclock::steadyNow() const {
    return std::chrono::steady_clock::now();
}

Tclock::TwallPoint Tclock::utcNow() const {
    return std::chrono::system_clock::now();
}

// Every event of a connection stamps its record with the local time, so the same second is
// converted many times over, and localtime_r walks the zone's rules each time. The program never
// changes its zone, so the offset depends on the second alone and the last answer is kept for
// its second.
std::chrono::seconds Tclock::utcOffset(TwallPoint at) const {
    thread_local std::time_t lastSecond = 0;
    thread_local long lastOffset = 0;
    thread_local bool known = false;
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    if (!known || t != lastSecond) {
        std::tm local{};
        localtime_r(&t, &local);
        lastSecond = t;
        lastOffset = local.tm_gmtoff;
        known = true;
    }
    return std::chrono::seconds(lastOffset);
}

namespace {
Tclock realClock;
Tclock* installed = &realClock;
} // namespace

Tclock& programClock() {
    return *installed;
}

void installClock(Tclock* c) {
    installed = c ? c : &realClock;
}

} // namespace kiv
