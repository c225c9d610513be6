#include "httpserver/httpSrv.h"

#include "httpserver/openFiles.h"
#include "platform/asyncSocket.h"
#include "platform/clock.h"
#include "platform/eventLoop.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kiv {

namespace {

constexpr auto tickInterval = std::chrono::milliseconds(10);
constexpr auto speedPeriod = std::chrono::seconds(1);
// Connections taken from the listener per notification, so a burst of new connections cannot
// starve the ones already being served; the rest come with the next notification.
constexpr int acceptBurst = 64;
// How long disconnectAll(true) waits for one connection to finish closing.
constexpr auto closeWait = std::chrono::seconds(10);

bool contains(const std::vector<ThttpConn*>& list, const ThttpConn* conn) {
    return std::find(list.begin(), list.end(), conn) != list.end();
}

// Unlocks a connection when its handler returns or throws.
class TeventLock {
public:
    explicit TeventLock(ThttpConn* conn) : conn(conn), socket(conn->socket.get()) {
        ++conn->lockCount;
        if (socket) socket->suspendReceive();
    }
    ~TeventLock() {
        --conn->lockCount;
        if (socket) socket->resumeReceive();
    }
    TeventLock(const TeventLock&) = delete;
    TeventLock& operator=(const TeventLock&) = delete;

private:
    ThttpConn* conn;
    TasyncSocket* socket;
};

} // namespace

void removeConn(std::vector<ThttpConn*>& list, ThttpConn* conn) {
    auto it = std::find(list.begin(), list.end(), conn);
    if (it != list.end()) list.erase(it);
}

ThttpSrv::ThttpSrv() : ThttpSrv(mainLoop(), programClock()) {}

ThttpSrv::ThttpSrv(TeventLoop& loop, Tclock& clock)
    : loop(loop), clock(clock), listener(std::make_unique<TasyncSocket>(loop)),
      lastSpeedCalc(clock.steadyNow()), timer(std::make_unique<Ttimer>(loop)) {
    bindListener();
    timer->start(tickInterval, true, [this] { tick(); });
}

ThttpSrv::~ThttpSrv() {
    timer.reset();
    stop();
    disconnectAll(true);
    try {
        retireClosed();
    } catch (...) {
        // The application's evDisconnected handler failed; the connections are freed anyway.
    }
    listener.reset();
    stoppedListener.reset();
    // Whatever is left, open or retired, goes with the server: nothing could free it later.
    // Each connection takes itself off every list as it goes.
    while (!offlines.empty())
        delete offlines.back();
    while (!conns.empty())
        delete conns.back();
}

void ThttpSrv::bindListener() {
    listener->onConnectionAvailable = [this] { acceptConnections(); };
    listener->onClosed = [this](int) { notify(evServerStopped, nullptr); };
    // A failed accept leaves the listener as it is; the next connection is accepted normally.
    listener->onBackgroundError = [](int) {};
}

bool ThttpSrv::active() const {
    return listener && listener->listening();
}

void ThttpSrv::setPort(const std::string& p) {
    if (active()) throw std::logic_error("ThttpSrv: cannot change port while active");
    portValue = p;
}

bool ThttpSrv::start(const std::string& address) {
    if (!listener || active()) return false;
    // A listener that was stopped cannot listen again; start over with a fresh one. The old
    // one is kept until the next restart so that its closed notification still arrives.
    if (listener->state() != ssNone) {
        stoppedListener = std::move(listener);
        listener = std::make_unique<TasyncSocket>(loop);
        bindListener();
    }
    listener->setAddress(address.empty() || address == "*" ? "0.0.0.0" : address);
    listener->setPort(portValue);
    if (!listener->listen()) return false;
    portValue = std::to_string(listener->localPort());
    notify(evServerStarted, nullptr);
    return true;
}

void ThttpSrv::stop() {
    if (listener && listener->listening()) listener->close();
}

void ThttpSrv::disconnectAll(bool wait) {
    std::vector<ThttpConn*> snapshot = conns;
    for (ThttpConn* c : snapshot)
        if (contains(conns, c)) c->disconnect();
    if (!wait) return;
    for (ThttpConn* c : snapshot) {
        // Until the closed notification has reached the connection, not merely the socket.
        auto deadline = std::chrono::steady_clock::now() + closeWait;
        while (contains(conns, c) && c->state != csClosed && std::chrono::steady_clock::now() < deadline) {
            if (&loop == &mainLoop())
                pumpMessagesFor(std::chrono::milliseconds(10));
            else
                loop.runOnce(std::chrono::milliseconds(10));
        }
    }
}

void ThttpSrv::notify(TsrvEvent event, ThttpConn* conn) {
    if (!onEvent) return;
    if (!eventDiscardsExceptions(event)) {
        raise(event, conn);
        return;
    }
    try {
        raise(event, conn);
    } catch (...) {
        // Dropped by design: see eventDiscardsExceptions.
    }
}

void ThttpSrv::raise(TsrvEvent event, ThttpConn* conn) {
    if (!conn) {
        onEvent(event, nullptr);
        return;
    }
    TeventLock lock(conn);
    onEvent(event, conn);
}

void ThttpSrv::reportException(std::exception_ptr error) {
    loop.post([error] { std::rethrow_exception(error); });
}

bool ThttpSrv::limiting(const TspeedLimiter* limiter) const {
    return limiter->limited() && std::find(limiters.begin(), limiters.end(), limiter) != limiters.end();
}

void ThttpSrv::acceptConnections() {
    for (int i = 0; i < acceptBurst; ++i) {
        std::unique_ptr<TasyncSocket> socket = listener->acceptConnection();
        if (!socket) return;
        // The connection lists itself in conns; from then on the server's lists own it.
        new ThttpConn(*this, std::move(socket));
    }
}

void ThttpSrv::tick() {
    auto now = clock.steadyNow();
    if (now - lastSpeedCalc >= speedPeriod) {
        lastSpeedCalc = now;
        measureSpeeds();
        for (TspeedLimiter* l : limiters)
            l->refill();
        openFiles().closeIdle();
    }
    struct TinTick {
        bool& flag;
        bool was;
        explicit TinTick(bool& f) : flag(f), was(f) { flag = true; }
        ~TinTick() { flag = was; }
    } inTickGuard(inTick);
    retireClosed();
    if (autoFreeDisconnected) freeOfflines();
    processPipelined();
    serveWaitingToSend();
}

void ThttpSrv::measureSpeeds() {
    speedOut = speedIn = 0;
    for (ThttpConn* c : conns) {
        c->measureSpeed(lastSpeedCalc);
        speedOut += c->speedOut;
        speedIn += c->speedIn;
    }
}

// Handlers may pump messages, and a nested tick may retire and free connections of the outer
// loops, so every loop below walks a snapshot and checks that an entry is still listed.
void ThttpSrv::retireClosed() {
    std::vector<ThttpConn*> snapshot = disconnecting;
    for (ThttpConn* c : snapshot)
        if (contains(disconnecting, c) && !c->isLocked()) retire(c);
}

void ThttpSrv::retire(ThttpConn* conn) {
    removeConn(disconnecting, conn);
    removeConn(waitingToSend, conn);
    removeConn(conns, conn);
    offlines.push_back(conn);
    notify(evDisconnected, conn);
}

void ThttpSrv::freeOfflines() {
    std::vector<ThttpConn*> snapshot = offlines;
    for (ThttpConn* c : snapshot) {
        if (!contains(offlines, c)) continue;
        try {
            ThttpConn::destroy(c);
        } catch (...) {
            // Still in use by a handler; a later tick frees it.
        }
    }
}

void ThttpSrv::processPipelined() {
    std::vector<ThttpConn*> snapshot = conns;
    for (ThttpConn* c : snapshot) {
        if (!contains(conns, c) || (c->state != csIdle && c->state != csClosed) || c->buffer.empty())
            continue;
        try {
            c->processingStep();
        } catch (...) {
            // A failing handler must not keep the other connections from being served.
        }
    }
}

void ThttpSrv::serveWaitingToSend() {
    std::vector<ThttpConn*> waiting;
    waiting.swap(waitingToSend);
    for (ThttpConn* c : waiting) {
        int64_t budget = c->paused ? 0 : TspeedLimiter::unlimited;
        if (!c->ignoreSpeedLimit)
            for (TspeedLimiter* l : c->limiters)
                if (l->available >= 0 && limiting(l)) budget = std::min<int64_t>(budget, l->available);
        if (budget <= 0) {
            waitingToSend.push_back(c);
            continue;
        }
        if (c->destroying || !c->socket || !c->socket->connected() || c->state == csClosed) continue;
        int64_t sent = c->sendChunk(budget);
        for (TspeedLimiter* l : c->limiters)
            l->available = static_cast<int32_t>(
                std::max<int64_t>(std::numeric_limits<int32_t>::min(), l->available - sent));
    }
}

} // namespace kiv
