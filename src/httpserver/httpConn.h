#pragma once

#include "httpserver/bodyStream.h"
#include "httpserver/events.h"
#include "httpserver/post.h"
#include "httpserver/reply.h"
#include "httpserver/request.h"
#include "httpserver/speedLimiter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class ThttpSrv;
class TasyncSocket;

// One accepted connection. Created by the server when the listening socket reports a new
// connection; listed in ThttpSrv::conns until its socket closes and the tick retires it, then
// freed by the tick (or, when the server's autoFreeDisconnected is off, by the application
// through destroy()).
//
// The application reads `request` and fills `reply` in its evRequestReady handler; everything
// else is the library's. All of it runs on the loop's thread.
class ThttpConn {
public:
    // The largest number of received bytes kept waiting for the parsers; a client that sends
    // more without the server consuming it is dropped without a reply.
    static constexpr size_t maxBuffer = 262144;

    // Frees a retired connection. Throws std::logic_error("still in use") while an event
    // handler for it runs (isLocked()); the connection is then left as it was.
    static void destroy(ThttpConn* conn);

    ThttpConn(const ThttpConn&) = delete;
    ThttpConn& operator=(const ThttpConn&) = delete;

    // Shuts the socket down both ways and closes it once what was queued has left; the closed
    // notification does the rest. Idempotent.
    void disconnect();
    // Sets the socket's send buffer size (SO_SNDBUF) when it differs from the last one set.
    void setSndBuf(int size);
    // sndBufSize, read from the socket the first time it is asked for when nothing was set yet
    // (an accept does not spend a system call on it); 0 when that read fails.
    int sendBufferSize();
    // The most the socket holds for one write to the kernel, and the most a chunk of the body
    // asks of it (files sent straight from the disk included); what a chunk has beyond the
    // socket's room waits (the stream is moved back) for the next write.
    void setWriteSize(size_t bytes);
    size_t writeSize() const;
    bool isLocked() const { return lockCount > 0; }

    std::string getHeader(std::string_view name) const { return request.getHeader(name); }
    std::string getCookie(std::string_view name) const { return request.getCookie(name); }
    void addHeader(std::string_view line) { reply.addHeader(line); }

    // Clears the reply for a new request: no header, body or extra lines, a string body, mode
    // rmIgnore, the range of the request, the standard realm. contentType, bodyStream and url
    // are left alone.
    void resetReply();
    // Bytes the current reply's body covers, and what of them is still to be sent.
    int64_t rangeSize() const;
    int64_t remaining() const { return rangeSize() - bytesSentThisReply; }

    // Whether the body must go through the bandwidth budget: paused, or listed on a limited
    // limiter that is registered with the server.
    bool throttled() const;

    ThttpSrv& srv;
    std::unique_ptr<TasyncSocket> socket;
    std::string address; // peer address, read at accept
    std::string port;    // peer port
    TconnState state = csIdle;
    std::string buffer;       // received and not yet consumed by the parsers
    std::string lastBytesGot; // the last chunk received, for evDataReceived; emptied when idle
    ThttpRequest request;
    ThttpReply reply;
    ThttpPost post;
    std::unique_ptr<TbodyStream> stream;  // the body being sent
    void* data = nullptr;                 // the application's record; not owned
    std::vector<TspeedLimiter*> limiters; // not owned; the application adds and removes them
    bool paused = false;
    bool ignoreSpeedLimit = false;
    bool persistent = false;
    bool disconnectRequested = false;
    bool ignoreInput = false;
    size_t writeLimit = 0; // set by setWriteSize; 0 leaves chunks their own sizes
    // The request being answered is a HEAD: its reply has no body, whatever the mode (one would
    // be read as the next reply).
    bool answeringHead = false;
    bool destroying = false;
    int lockCount = 0;
    int requestCount = 0;
    int64_t bytesReceived = 0;
    int64_t bytesSent = 0;
    int64_t bytesSentThisReply = 0;
    int64_t bodyBytesSent = 0;
    double speedOut = 0; // bytes per second, measured once a second by the server's tick
    double speedIn = 0;
    int sndBufSize = 0; // the send buffer size as last set or read; 0 until then (see sendBufferSize)

private:
    friend class ThttpSrv;

    // Takes over a socket attached to an accepted connection, lists itself in srv.conns and
    // raises evConnected.
    ThttpConn(ThttpSrv& srv, std::unique_ptr<TasyncSocket> accepted);
    ~ThttpConn();

    void bindSocket();
    // Runs a socket notification; an exception that escapes it aborts the socket.
    template <class F> void guarded(F&& f);
    void onDataAvailable();
    // Drops a client that sent more than the connection may hold (maxBuffer) without a reply.
    bool dropIfOverflowing();
    void drop();
    void onClosed();
    void onBytesSent(size_t count);
    void onAllSent();

    void processingStep();
    void headerStepDone(TheaderStep outcome);
    void answerContinue();
    void bodyStep();
    void requestReady();
    void answerAtOnce(TreplyMode mode);
    void sendBodyEarly();

    bool openBody();
    void prepareReply();
    void prepareFileReply();
    void sendHeader(std::string h);
    size_t earlyBodyRoom() const;
    void startBody();
    bool sendRest();
    bool sendsBody() const;
    void completeIfSent();
    void continueReply();
    void completeReply(bool completed);
    int64_t sendChunk(int64_t budget);
    int64_t sendFromStream(int64_t size);
    void bodyFailed();
    void releaseIdleMemory();

    void measureSpeed(std::chrono::steady_clock::time_point now);

    size_t headerScanned = 0;     // the header step's bookmark in `buffer`
    size_t headerBytesUnsent = 0; // bytes of the reply header not yet reported sent
    TbyteRange::Tkind rangeKind = TbyteRange::rkWhole;
    std::chrono::steady_clock::time_point lastMeasure;
    int64_t bytesSentAtMeasure = 0;
    int64_t bytesReceivedAtMeasure = 0;
};

} // namespace kiv
