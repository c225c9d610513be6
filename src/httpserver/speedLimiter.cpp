#include "httpserver/speedLimiter.h"

#include <algorithm>

namespace kiv {

void TspeedLimiter::setMaxSpeed(int32_t x) {
    maxSpeed = x;
    available = std::min(available, x);
}

} // namespace kiv
