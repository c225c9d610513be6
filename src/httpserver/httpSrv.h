#pragma once

#include "httpserver/events.h"
#include "httpserver/httpConn.h"
#include "httpserver/speedLimiter.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TasyncSocket;
class TeventLoop;
class Tclock;
class Ttimer;

// The HTTP/1.1 server: one listening socket and every connection accepted on it. It reads
// requests, asks the application what to answer through onEvent, and sends the answer. It knows
// nothing of files, accounts or pages.
//
// Everything runs on the loop's thread. Handlers may pump messages: while a handler for a
// connection runs, that connection's receive notifications are suspended and its lockCount keeps
// it from being retired or freed.
//
// The tick (every 10 ms) does, in this order: once a second, measure speeds and refill the
// registered limiters; retire closed connections (evDisconnected); free retired ones; run the
// processing step of idle connections with buffered bytes (pipelined requests); serve the
// connections waiting for bandwidth.
class ThttpSrv {
public:
    using TeventHandler = std::function<void(TsrvEvent event, ThttpConn* conn)>;

    // `loop` and `clock` must outlive the server.
    explicit ThttpSrv(TeventLoop& loop, Tclock& clock);
    // On the program's main loop and clock.
    ThttpSrv();
    // Stops listening, disconnects every connection and waits for them to close, retires and
    // frees them.
    ~ThttpSrv();
    ThttpSrv(const ThttpSrv&) = delete;
    ThttpSrv& operator=(const ThttpSrv&) = delete;

    bool active() const;
    // The port to listen on ("80" by default); after a successful start, the port bound.
    const std::string& port() const { return portValue; }
    // Throws std::logic_error("ThttpSrv: cannot change port while active") while listening.
    void setPort(const std::string& p);
    // Listens on `address` ("" or "*" for every IPv4 address) and the port; false, with no
    // event, when already active or when the socket cannot listen. Raises evServerStarted.
    bool start(const std::string& address = "");
    // Closes the listening socket; live connections are not touched. evServerStopped follows.
    void stop();
    // Disconnects every live connection; with `wait`, pumps the loop until each has closed.
    void disconnectAll(bool wait);

    // Raises `event` for `conn` (or none). Exceptions of the handler propagate for the events
    // that propagate and are dropped for the others; either way the connection is unlocked.
    // A propagated exception ends the socket notification being served and aborts that
    // connection's socket, then reaches the loop's error handler; one raised in the tick ends
    // that tick and reaches the loop's error handler directly.
    void notify(TsrvEvent event, ThttpConn* conn);

    TeventLoop& loop;
    Tclock& clock;
    std::unique_ptr<TasyncSocket> listener;
    std::vector<ThttpConn*> conns;         // live connections, in order of acceptance
    std::vector<ThttpConn*> disconnecting; // closed, waiting for the tick to retire them
    std::vector<ThttpConn*> offlines;      // retired, waiting to be freed
    std::vector<ThttpConn*> waitingToSend; // body chunk waits for bandwidth, in order kept back
    // Refilled every second. Not owned: the application takes a limiter off this list and off
    // its connections before it destroys it.
    std::vector<TspeedLimiter*> limiters;
    bool persistentConnections = true;
    bool autoFreeDisconnected = true;
    TeventHandler onEvent;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    double speedOut = 0; // bytes per second, sums of the connections' speeds
    double speedIn = 0;
    std::chrono::steady_clock::time_point lastSpeedCalc;
    bool inTick = false;

private:
    friend class ThttpConn;

    void bindListener();
    void acceptConnections();
    void tick();
    void measureSpeeds();
    void retireClosed();
    void freeOfflines();
    void processPipelined();
    void serveWaitingToSend();
    void retire(ThttpConn* conn);
    void raise(TsrvEvent event, ThttpConn* conn);

    // Hands an exception that ended a socket notification on to the loop's error handler, from
    // a posted call, so it unwinds through none of the socket's own code.
    void reportException(std::exception_ptr error);
    // Whether `limiter` holds connections back: it is limited and registered here, since only
    // registered limiters are ever refilled. An unlimited one never throttles.
    bool limiting(const TspeedLimiter* limiter) const;

    std::string portValue = "80";
    std::unique_ptr<TasyncSocket> stoppedListener;
    std::unique_ptr<Ttimer> timer;
};

// Drops `conn` from `list` if it is there; keeps the order of the rest.
void removeConn(std::vector<ThttpConn*>& list, ThttpConn* conn);

} // namespace kiv
