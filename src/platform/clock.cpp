#include "platform/clock.h"

#include <ctime>

namespace kiv {

Tclock::TsteadyPoint Tclock::steadyNow() const {
    return std::chrono::steady_clock::now();
}

Tclock::TwallPoint Tclock::utcNow() const {
    return std::chrono::system_clock::now();
}

std::chrono::seconds Tclock::utcOffset(TwallPoint at) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    return std::chrono::seconds(local.tm_gmtoff);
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
