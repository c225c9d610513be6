#pragma once

#include "platform/eventLoop.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// A plain TCP client for tests that want exact bytes on the wire. Its calls block the test, but
// while they wait they keep running `loop`, so a server on the same thread goes on serving.
// Every wait is bounded by its time-out. Received bytes collect in a buffer that the read calls
// consume from the front.
class TrawClient {
public:
    using Tms = std::chrono::milliseconds;
    static constexpr Tms defaultTimeout{5000};

    explicit TrawClient(TeventLoop& loop = mainLoop());
    ~TrawClient();
    TrawClient(const TrawClient&) = delete;
    TrawClient& operator=(const TrawClient&) = delete;

    // Connects to host:port (numeric IPv4 or IPv6). False on failure or time-out.
    bool connect(uint16_t port, const std::string& host = "127.0.0.1", Tms timeout = defaultTimeout);
    // Sends every byte; false when the connection failed or the time-out passed first.
    bool send(std::string_view bytes, Tms timeout = defaultTimeout);

    // Exactly `count` bytes, or fewer when the peer closed or the time-out passed.
    std::string readCount(size_t count, Tms timeout = defaultTimeout);
    // Everything up to and including `marker` (e.g. "\r\n\r\n"), or what arrived before the peer
    // closed or the time-out passed.
    std::string readUntil(std::string_view marker, Tms timeout = defaultTimeout);
    // Everything until the peer closes (or the time-out passes).
    std::string readUntilClose(Tms timeout = defaultTimeout);
    // What arrived so far, without waiting beyond one pass of the loop.
    std::string readAvailable();

    bool peerClosed() const { return peerClosed_; } // end of stream or reset seen
    bool wasReset() const { return reset_; }        // the peer reset the connection
    void shutdownWrite();
    void close();
    // Closes with a reset (linger off), as a client that gives up abruptly.
    void abort();
    // Receive buffer size (SO_RCVBUF); set before connect to make the client a slow reader.
    void setReceiveBuffer(int bytes);
    int fd() const { return fd_; }
    uint16_t localPort() const;

private:
    bool fill(Tms wait); // reads what is there, else runs the loop up to `wait`
    std::string take(size_t count);

    TeventLoop& loop_;
    int fd_ = -1;
    int rcvBuf_ = 0;
    bool peerClosed_ = false;
    bool reset_ = false;
    std::string received_;
};

} // namespace kiv
