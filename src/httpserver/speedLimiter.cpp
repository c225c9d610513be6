/*
 * Turns configured speeds into byte budgets and keeps what remains of the current second within a
 * lowered limit.
 */
#include "httpserver/speedLimiter.h"

#include <algorithm>
#include <cmath>

namespace kiv {

void TspeedLimiter::setMaxSpeed(int32_t x) {
    maxSpeed = x;
    available = std::min(available, x);
}

int32_t limiterSpeed(double kbPerSecond) {
    // Negated so that NaN also means unlimited.
    if (!(kbPerSecond >= 0)) return TspeedLimiter::unlimited;
    double bytes = std::round(kbPerSecond * 1000);
    return bytes >= TspeedLimiter::unlimited ? TspeedLimiter::unlimited : static_cast<int32_t>(bytes);
}

} // namespace kiv
