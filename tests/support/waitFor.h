#pragma once

#include "platform/eventLoop.h"

#include <algorithm>
#include <chrono>

namespace kiv {

// Runs `loop` until `predicate()` holds or `timeout` passed; returns the predicate's last value.
// Sleeps in the loop (at most 5 ms at a time) instead of spinning.
template <class Predicate>
bool waitFor(TeventLoop& loop, Predicate&& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return predicate();
        loop.runOnce(std::min(left, std::chrono::milliseconds(5)));
    }
    return true;
}

// Runs `loop` for `duration` whatever happens (to show that something does NOT happen).
inline void runFor(TeventLoop& loop, std::chrono::milliseconds duration) {
    waitFor(
        loop, [] { return false; }, duration);
}

} // namespace kiv
