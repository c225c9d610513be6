#pragma once

#include "platform/eventLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

namespace kiv {

// A descriptor handed from accept() to attach(); whoever holds it owns it until attached.
using TsocketHandle = int;
constexpr TsocketHandle invalidSocket = -1;

enum TsocketState {
    ssNone,      // no descriptor yet
    ssListening, // listen() succeeded
    ssConnected, // attached to an accepted connection
    ssClosing,   // shutdown or delayed close requested; queued bytes are still leaving
    ssClosed,    // the descriptor is gone; the closed notification fired or is on its way
};

// A non-blocking TCP socket driven by a TeventLoop; every call and notification happens on the
// loop's thread.
//
// Sending: send() and sendFile() return how many bytes they accepted. Bytes handed over while a
// callback runs are gathered and leave together (one writev) when that callback returns; what
// the kernel does not take waits in a queue of at most sendQueueLimit() bytes. Beyond that,
// send accepts fewer bytes (possibly 0) and the caller offers the rest again after
// onAllSent. onBytesSent reports each amount written to the kernel; onAllSent is posted (never
// called from inside send) once everything accepted reached the kernel and the socket can take
// more.
//
// Closing: shutdown() and closeDelayed() keep every accepted byte: once the queue drained the
// socket sends its FIN, reads and discards until the peer closes (or lingerTimeout), then
// closes. abort() closes at once with a reset and drops the queue. onClosed fires exactly once
// per connection or listener, whoever closed it, always from the loop and never inside the call
// that closed it. When the peer closes, the bytes it sent before are offered first.
//
// The peer's end of stream closes the connection as soon as what we accepted has left; a graceful
// close whose queue makes no progress for the drain time-out is aborted.
//
// Callbacks may pump messages and may destroy the socket object; after destroying it they must
// not touch their own captures. An exception out of a notification aborts the connection and
// goes on to the loop's error handler. Destroying the object closes the descriptor without
// further notifications.
//
// sendNow() is the one exception to the posting: a caller that has queued the last bytes of what
// it had to say hands them over at once and learns in the same call whether the kernel took them
// all, so it can finish (and close) without waiting for the loop to come round again.
//
// Accepted connections start with TCP_NODELAY on, since sends are gathered here already. The
// first socket made sets SIGPIPE to be ignored process-wide: sendfile(2) cannot be told not to
// raise it, and a vanished peer must be an error, not the end of the program.
class TasyncSocket final : private TdispatchEndClient {
public:
    // Sends smaller than this join the chunk queued before them (up to 64 KiB), so a header and a
    // short body leave as one buffer.
    static constexpr size_t joinedBelow = 16 * 1024;

    explicit TasyncSocket(TeventLoop& loop = mainLoop());
    ~TasyncSocket();
    TasyncSocket(const TasyncSocket&) = delete;
    TasyncSocket& operator=(const TasyncSocket&) = delete;

    // --- notifications (set before listen/attach; may be changed at any time) ---
    std::function<void()> onConnectionAvailable; // listener: call accept()
    // Call receive() from it; it may find nothing when only the peer's end arrived.
    std::function<void()> onDataAvailable;
    std::function<void(int error)> onClosed; // errno of the cause, 0 for an orderly close
    std::function<void(size_t count)> onBytesSent;
    std::function<void()> onAllSent;
    std::function<void(int error)> onBackgroundError; // listener: accept failed; stays open

    // --- listening ---
    // Numeric IPv4 or IPv6 address; "" and "*" mean every IPv4 address (0.0.0.0).
    void setAddress(std::string address) { address_ = std::move(address); }
    const std::string& address() const { return address_; }
    // A port number as text, "0" letting the system choose; setPort(uint16_t) does the same.
    void setPort(std::string port) { port_ = std::move(port); }
    void setPort(uint16_t port) { port_ = std::to_string(port); }
    const std::string& port() const { return port_; }
    // Binds and listens. False on failure (address, port, or in use), with lastError() set.
    bool listen();
    // The next pending connection, or invalidSocket when none is waiting (lastError() set).
    TsocketHandle accept();
    // The next pending connection as a socket of its own on this listener's loop, attached, with
    // its peer known: what accept() and attach() do, in fewer system calls (accept4 already made
    // it non-blocking and told its peer; TCP_NODELAY comes from the listener where the kernel
    // passes it on). Null when none is waiting (lastError() set). A connection that cannot be
    // watched is closed and the next one tried.
    std::unique_ptr<TasyncSocket> acceptConnection();

    // --- connection ---
    // Takes ownership of an accepted descriptor, makes it non-blocking and starts watching it.
    // False when this object already holds a descriptor or the handle is invalid; the handle
    // then stays the caller's to close.
    bool attach(TsocketHandle handle);

    uint16_t localPort() const; // the port actually bound (listener or connection)
    std::string localAddress() const;
    std::string peerAddress() const; // numeric text, IPv4 as "a.b.c.d"
    uint16_t peerPort() const;

    // Appends every byte available now (up to an internal bound per call) to `buffer` and
    // returns how many; 0 when nothing is waiting. Reading the end of the stream or an error
    // schedules the close.
    size_t receive(std::string& buffer);
    std::string receiveAll();

    size_t send(std::string_view data);
    size_t send(std::string&& data); // takes the string's storage when it is queued whole
    size_t send(const char* text) { return send(std::string_view(text)); }
    // Sends `count` bytes of the open file `fd` from `offset` with sendfile(2). Only what the
    // kernel takes now is accepted (the descriptor is not kept), so the caller seeks back by
    // the difference and continues after onAllSent. A file sendfile cannot read (many in /proc)
    // is read and queued like send(). 0 with lastError() set when reading fails.
    size_t sendFile(int fd, off_t offset, size_t count);
    // Room for up to `n` bytes at the end of the queue, for a caller that reads what it sends
    // straight into it (a file body) instead of into a buffer of its own; commitSend(k) then
    // accepts the first k bytes written there, like send() of them. Only as much as send() would
    // accept now; empty when that is nothing. The span stays valid until commitSend, which must
    // come before any other call on the socket.
    std::span<char> sendBuffer(size_t n);
    void commitSend(size_t n);
    // Hands the queue to the kernel now instead of when the callback returns, and reports what
    // left through onBytesSent before returning. True when everything accepted so far reached
    // the kernel: the caller knows at once what onAllSent would tell, so onAllSent is not
    // delivered for those bytes. False when bytes still wait (onAllSent follows as usual), when
    // the socket is closed, or when onBytesSent destroyed it (touch nothing of it then).
    bool sendNow();
    // Bytes send() would accept now, and bytes accepted that have not reached the kernel yet.
    size_t sendSpace() const;
    size_t queuedBytes() const { return queued_; }
    size_t sendQueueLimit() const { return queueLimit_; }
    void setSendQueueLimit(size_t bytes) { queueLimit_ = bytes; }

    // Graceful close in both directions, once the queue drained (see above).
    void shutdown();
    // The same, started from the loop after the current callback.
    void closeDelayed();
    // Closes at once. A listener stops accepting; a connection first hands what it can of the
    // queue to the kernel without waiting (the kernel then still delivers it).
    void close();
    // Closes at once with linger off: the peer gets a reset, queued bytes are dropped.
    void abort();
    // Pumps messages until the socket is closed or `timeout` passed; true when closed.
    bool waitClosed(std::chrono::milliseconds timeout);

    // Receive notifications are counted: n suspends need n resumes. While suspended no
    // onDataAvailable is delivered; data that arrived meanwhile is reported after resuming.
    void suspendReceive();
    void resumeReceive();
    bool receiveSuspended() const { return suspendCount_ > 0; }

    TsocketState state() const { return state_; }
    bool connected() const { return state_ == ssConnected || state_ == ssClosing; }
    bool listening() const { return state_ == ssListening; }
    bool closed() const { return state_ == ssClosed; }
    TsocketHandle handle() const { return fd_; }

    // SO_SNDBUF as the kernel reports it (0 on failure) and set (false on failure).
    int sendBufferSize() const;
    bool setSendBufferSize(int bytes);
    bool setNoDelay(bool on);

    // How long a graceful close waits for the queue to make progress before giving up (then it
    // aborts), and for the peer's own close after our FIN.
    void setCloseTimeouts(std::chrono::milliseconds drain, std::chrono::milliseconds linger);

    int lastError() const { return lastError_; }
    std::string lastErrorText() const;

private:
    struct Tchunk {
        std::string bytes;
        size_t offset = 0; // bytes before it already reached the kernel
    };

    void dispatchEnded() override;
    void onIo(uint32_t events);
    bool listenerReadable();
    bool readable(uint32_t events);
    bool progress();
    bool flushAndReport();
    bool drained() const { return fd_ >= 0 && queue_.empty() && !writeBlocked_; }
    void flush(int flags);
    void consume(size_t written);
    size_t sendFileByCopy(int fd, off_t offset, size_t count);
    bool canSend() const;
    bool appendable(size_t n) const; // `n` more bytes join the last chunk rather than start one
    size_t queueBytes(std::string_view data);
    void requestFlush();
    void postAllSent();
    void handleEof();
    void startGracefulClose();
    void drainCheck();
    void discardInput();
    void closeNow(bool reset, int error);
    void blockRead(uint32_t events);
    void unblockRead();
    uint32_t wantedInterest() const;
    void updateInterest();
    bool adopt(int fd, TsocketState state);
    void pauseAccepting(int error);
    int acceptHandle(sockaddr_storage* peer);
    bool noDelayInherited(TasyncSocket& accepted);
    template <class F> bool callAlive(F&& f); // false when the object was destroyed in `f`

    TeventLoop& loop_;
    std::string address_;
    std::string port_ = "0";
    int fd_ = invalidSocket;
    TsocketState state_ = ssNone;
    mutable sockaddr_storage peer_{};
    mutable bool peerKnown_ = false;
    const sockaddr_storage* peer() const;
    unsigned generation_ = 0; // per descriptor, so posted calls of an old one are dropped
    int lastError_ = 0;
    uint32_t interest_ = 0;
    int suspendCount_ = 0;
    bool inReceive_ = false;   // onDataAvailable is running
    bool readBlocked_ = false; // read interest dropped until receiving may resume
    bool parked_ = false;      // unwatched while blocked, as a hang-up cannot be masked
    bool peerEof_ = false;
    bool closeWanted_ = false; // shutdown/closeDelayed asked; waiting for the queue
    bool finSent_ = false;
    bool writeBlocked_ = false; // the kernel refused bytes; waiting for writability
    bool owesAllSent_ = false;
    bool allSentPosted_ = false;
    bool acceptCalled_ = false;
    bool acceptPaused_ = false;
    enum { niUnknown, niYes, niNo } noDelayInherited_ = niUnknown; // listener: TCP_NODELAY passed on?
    size_t reserved_ = 0; // bytes handed out by sendBuffer() and not yet committed
    // Rarely more than a chunk or two, so a vector: unlike a deque it allocates nothing until the
    // first send and keeps what it allocated for the next reply.
    std::vector<Tchunk> queue_;
    size_t queued_ = 0;
    size_t unreported_ = 0; // written to the kernel, onBytesSent not yet called
    size_t queueLimit_ = 256 * 1024;
    std::chrono::milliseconds drainTimeout_{30000};
    std::chrono::milliseconds lingerTimeout_{5000};
    std::chrono::steady_clock::time_point lastProgress_{};
    Ttimer watchdog_;
    bool* destroyedFlag_ = nullptr;
    std::shared_ptr<TasyncSocket*> self_; // lets posted calls find out the object is gone
};

} // namespace kiv
