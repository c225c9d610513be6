#pragma once

#include <cstdint>

namespace kiv {

// A bandwidth budget in bytes per second, shared by every connection that lists it.
//
// How it works: a limiter does nothing by itself. Once a second the server's tick sets
// `available` back to `maxSpeed` for each limiter registered in ThttpSrv::limiters. A connection
// whose limiters are all unlimited sends as fast as its socket drains. A connection subject to a
// limited one is parked in ThttpSrv::waitingToSend after each chunk; the tick then offers it the
// smallest `available` among its limiters as budget, sends at most that much and charges every
// one of its limiters with what the socket accepted. Connections share a limiter first come,
// first served in the order they were parked, so over any one-second period the limiter lets at
// most `maxSpeed` bytes through. A connection with no budget left waits for the next refill in
// the list; nothing spins.
//
// `available` may go negative when a connection that ignores limits is charged; it recovers at
// the next refill, and a negative value is not used as a budget.
//
// Limiters are owned by the application; connections and the server only point at them.
class TspeedLimiter {
public:
    static constexpr int32_t unlimited = 2147483647;

    // Starts with nothing available: the first bytes may go at the next refill.
    explicit TspeedLimiter(int32_t max = unlimited) : maxSpeed(max) {}

    // Lowering the speed also lowers what is left of the current second; raising it waits for
    // the next refill.
    void setMaxSpeed(int32_t x);

    bool limited() const { return maxSpeed < unlimited; }
    void refill() { available = maxSpeed; }

    int32_t maxSpeed;
    int32_t available = 0;
};

// A value in kB per second (1000 bytes) as a limiter speed: rounded to the nearest byte,
// unlimited when negative (or too large for a limiter).
int32_t limiterSpeed(double kbPerSecond);

} // namespace kiv
