#include "httpserver/httpConn.h"

#include "httpserver/httpSrv.h"
#include "httpserver/textFunctions.h"
#include "platform/asyncSocket.h"
#include "platform/clock.h"

#include <algorithm>
#include <stdexcept>

namespace kiv {

// How a reply leaves, in as few system calls as the kernel allows:
// - Everything handed to the socket during one loop callback leaves together in one writev. An
//   unthrottled reply therefore sends its first body chunk right behind the header, in the same
//   callback, so a header and a small body cost one call; a file body below sendfileThreshold is
//   read straight into the socket's queue, behind the header.
// - When that was the whole reply, it is handed to the kernel there and then (sendNow) and, when
//   the kernel took it all, the reply completes in the same callback: the events follow at once
//   and a connection that is not kept alive sends its FIN right behind the reply. Waiting for the
//   socket's posted all-data-sent notification instead held every reply of a busy loop until all
//   ready connections had been served, so clients saw the reply, closed first and kept the
//   TIME_WAIT, which slowed their next connect. Longer replies go on chunk by chunk from that
//   notification, which keeps one big body from holding the loop.
// - File bodies of at least sendfileThreshold bytes go out with sendfile(2) when the connection
//   is not throttled: the header leaves corked (MSG_MORE) and the kernel sends the file from the
//   page cache, two calls either way. Below it the body is read with pread and leaves in the one
//   call with the header. Measured with the example server and wrk on loopback (4 connections):
//   from 32 KiB up sendfile served more requests per second in every run (+30% at 32 KiB, +40%
//   at 2 MiB); at 16 KiB the runs disagreed within the noise; small bodies gain nothing from it.
// - Throttled connections (paused, or under a limited limiter) read and send chunk by chunk
//   within their budget, driven by the server's tick.
// Every path counts the same bytes, raises the same events and honours the same range.
namespace {

constexpr int64_t sendfileThreshold = 16 * 1024;
constexpr int64_t minChunk = 2048;
constexpr int64_t maxChunk = 1048576;
constexpr int64_t fullBudget = TspeedLimiter::unlimited;
// Buffers larger than this are given back when a connection goes idle, so an idle keep-alive
// connection holds a few kilobytes at most.
constexpr size_t idleCapacity = 4096;

void releaseIfLarge(std::string& s) {
    if (s.capacity() > idleCapacity) std::string().swap(s);
}

// Header values built from what the application put in the reply must not break the header
// apart: a URL carrying CR or LF would let whoever chose it add header lines of their own.
std::string oneLine(std::string_view v) {
    std::string out(v);
    std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
    return out;
}

// Takes out of `headers` (lines ending with "\r\n") those named one of `names`.
void dropHeaderLines(std::string& headers, std::initializer_list<std::string_view> names) {
    std::string kept;
    for (std::size_t at = 0; at < headers.size();) {
        std::size_t end = headers.find("\r\n", at);
        end = end == std::string::npos ? headers.size() : end + 2;
        const std::string_view line = std::string_view(headers).substr(at, end - at);
        const bool named = std::any_of(names.begin(), names.end(), [line](std::string_view name) {
            return line.size() > name.size() && line[name.size()] == ':' &&
                   startsWithIgnoringCase(line, name);
        });
        if (!named) kept.append(line);
        at = end;
    }
    headers = std::move(kept);
}

} // namespace

ThttpConn::ThttpConn(ThttpSrv& srv, std::unique_ptr<TasyncSocket> accepted)
    : srv(srv), socket(std::move(accepted)) {
    bindSocket();
    address = socket->peerAddress();
    port = std::to_string(socket->peerPort());
    state = csIdle;
    srv.conns.push_back(this);
    request.clear();
    resetReply();
    lastMeasure = srv.clock.steadyNow();
    srv.notify(evConnected, this);
    if (reply.mode == rmClose) {
        ignoreInput = true;
        disconnect();
    }
}

ThttpConn::~ThttpConn() {
    destroying = true;
    if (socket && !socket->closed()) {
        // Nothing of this connection may run again while the socket finishes closing.
        socket->onDataAvailable = nullptr;
        socket->onClosed = nullptr;
        socket->onBytesSent = nullptr;
        socket->onAllSent = nullptr;
        socket->shutdown();
        socket->waitClosed(std::chrono::seconds(1));
    }
    for (auto* list : {&srv.conns, &srv.disconnecting, &srv.offlines, &srv.waitingToSend})
        removeConn(*list, this);
    stream.reset();
    socket.reset();
}

void ThttpConn::destroy(ThttpConn* conn) {
    if (conn->isLocked()) throw std::logic_error("still in use");
    delete conn;
}

template <class F> void ThttpConn::guarded(F&& f) {
    try {
        f();
    } catch (...) {
        if (socket) socket->abort();
        srv.reportException(std::current_exception());
    }
}

void ThttpConn::bindSocket() {
    socket->onDataAvailable = [this] { guarded([this] { onDataAvailable(); }); };
    socket->onClosed = [this](int) { onClosed(); };
    socket->onBytesSent = [this](size_t n) { guarded([this, n] { onBytesSent(n); }); };
    socket->onAllSent = [this] { guarded([this] { continueReply(); }); };
}

void ThttpConn::disconnect() {
    if (disconnectRequested) return;
    disconnectRequested = true;
    socket->shutdown();
    socket->closeDelayed();
}

void ThttpConn::setSndBuf(int size) {
    if (size == sndBufSize) return;
    sndBufSize = size;
    socket->setSendBufferSize(size);
}

void ThttpConn::setWriteSize(size_t bytes) {
    socket->setSendQueueLimit(bytes);
    writeLimit = bytes;
}

size_t ThttpConn::writeSize() const {
    return socket->sendQueueLimit();
}

int ThttpConn::sendBufferSize() {
    if (sndBufSize == 0) sndBufSize = socket->sendBufferSize();
    return sndBufSize;
}

bool ThttpConn::throttled() const {
    return paused || std::any_of(limiters.begin(), limiters.end(),
                                 [this](const TspeedLimiter* l) { return srv.limiting(l); });
}

void ThttpConn::measureSpeed(std::chrono::steady_clock::time_point now) {
    double elapsed = std::chrono::duration<double>(now - lastMeasure).count();
    if (elapsed <= 0) return;
    speedOut = static_cast<double>(bytesSent - bytesSentAtMeasure) / elapsed;
    speedIn = static_cast<double>(bytesReceived - bytesReceivedAtMeasure) / elapsed;
    bytesSentAtMeasure = bytesSent;
    bytesReceivedAtMeasure = bytesReceived;
    lastMeasure = now;
}

// ---- receiving and the processing step ----

void ThttpConn::onDataAvailable() {
    size_t before = buffer.size();
    size_t n;
    if (ignoreInput) {
        std::string dropped;
        n = socket->receive(dropped);
    } else {
        n = socket->receive(buffer);
    }
    bytesReceived += static_cast<int64_t>(n);
    srv.bytesReceived += static_cast<int64_t>(n);
    if (n == 0 || ignoreInput) return;
    lastBytesGot.assign(buffer, before, n);
    if (state == csReadingBody)
        post.received += static_cast<int64_t>(n);
    else
        skipBodyRest(buffer, n, post);
    // One receipt may bring more than the bound, and the parsers take what they can of it at
    // once (upload data above all); so while they run, the bound applies to what they leave.
    const bool parsing = state == csIdle || state == csReadingHeader || state == csReadingBody;
    if (!parsing && dropIfOverflowing()) return;
    srv.notify(evDataReceived, this);
    processingStep();
    if (parsing) dropIfOverflowing();
}

bool ThttpConn::dropIfOverflowing() {
    if (buffer.size() <= maxBuffer) return false;
    drop();
    return true;
}

void ThttpConn::drop() {
    disconnect();
    socket->abort();
}

void ThttpConn::processingStep() {
    if (buffer.empty()) return;
    if (state == csIdle) {
        state = csReadingHeader;
        reply.contentType = "text/html";
        srv.notify(evRequestBegun, this);
    }
    if (state == csReadingHeader) {
        // A header that could not be read is gone; a complete one may follow it in the buffer.
        TheaderStep outcome;
        do
            outcome = headerStep(buffer, headerScanned, srv.persistentConnections, request, post, persistent);
        while (outcome == hsDiscarded && !buffer.empty());
        headerStepDone(outcome);
    } else if (state == csReadingBody)
        bodyStep();
    else
        return; // a pipelined request waits in the buffer until this reply is done
    if (state == csRequestReady) requestReady();
}

void ThttpConn::headerStepDone(TheaderStep outcome) {
    switch (outcome) {
    case hsIncomplete:
    case hsDiscarded:
        return;
    case hsCtrlC:
        reply.mode = rmClose;
        disconnect();
        return;
    case hsTooLarge:
        answeringHead = false; // no header was read: the record is still the last request's
        answerAtOnce(rmRequestTooLarge);
        return;
    case hsCodedBody:
        answeringHead = request.method == ThttpMethod::HEAD;
        answerAtOnce(rmNotImplemented);
        return;
    case hsParsed:
        answeringHead = request.method == ThttpMethod::HEAD;
        if (request.method == ThttpMethod::POST) {
            state = csReadingBody;
            answerContinue();
            bodyStep();
        } else {
            state = csRequestReady;
        }
        return;
    }
}

// The 414 and the 501 go out at once, from csReadingHeader. The reply record still holds the
// previous request's reply on a kept-alive connection, so it is cleared first: an old complete
// header or reason phrase must not stand in for this one. What was buffered can never become a
// request, and the connection closes after the reply, so further input is dropped.
void ThttpConn::answerAtOnce(TreplyMode mode) {
    resetReply();
    reply.mode = mode;
    buffer.clear();
    headerScanned = 0;
    ignoreInput = true;
    sendHeader(reply.modeStatusLine(mode));
    sendBodyEarly();
}

// The body's events are raised as they are found, each after the evDataReceived that brought
// its bytes. A handler may close the connection meanwhile; the request is then never ready.
// A client that waits to hear it may send its body ("Expect: 100-continue", as curl sends for
// uploads) is told so at once, instead of waiting a second or so for an answer and sending it
// anyway. The interim line is no part of the reply; its bytes count as sent, as every byte does.
void ThttpConn::answerContinue() {
    if (!buffer.empty() || post.length <= 0 || request.ver < std::string_view("1.1")) return;
    if (!sameIgnoringCase(trimBlanks(request.getHeader("Expect")), "100-continue")) return;
    socket->send("HTTP/1.1 100 Continue\r\n\r\n");
}

void ThttpConn::bodyStep() {
    switch (postBodyStep(buffer, post, [this](TsrvEvent event) { srv.notify(event, this); })) {
    case bsReading:
        return;
    case bsEnded:
        if (state == csReadingBody) state = csRequestReady;
        return;
    case bsTooLarge:
        drop();
        return;
    }
}

void ThttpConn::requestReady() {
    resetReply();
    ++requestCount;
    srv.notify(evRequestReady, this);
    if (state != csClosed) prepareReply();
}

// ---- the reply ----

void ThttpConn::resetReply() {
    reply.header.clear();
    reply.body.clear();
    reply.additionalHeaders.clear();
    reply.reason.clear();
    reply.statusCode = 0;
    reply.bodyMode = bmString;
    reply.bodyStream.reset(); // one the last reply left unsent must not become this one's body
    reply.mode = rmIgnore;
    reply.firstByte = request.firstByte;
    reply.lastByte = request.lastByte;
    reply.realm = "Password protected resource";
}

int64_t ThttpConn::rangeSize() const {
    if (reply.firstByte < 0 && reply.lastByte < 0) return stream ? stream->size() : 0;
    return reply.lastByte - reply.firstByte + 1;
}

// Opens the body and resolves the range. Ranges apply to the file replies only: an error page
// is always sent whole, whatever range the client asked for.
bool ThttpConn::openBody() {
    stream.reset();
    rangeKind = TbyteRange::rkWhole;
    switch (reply.bodyMode) {
    case bmFile:
        stream = reply.bodyStream ? std::move(reply.bodyStream) : TfileStream::open(reply.body);
        if (!stream) return false;
        break;
    case bmString:
        stream = TmemoryStream::over(reply.body);
        break;
    case bmStream:
        stream = std::move(reply.bodyStream);
        if (!stream) return true; // answered as not found by the caller
        break;
    }
    int64_t size = stream->size();
    if (size < 0) {
        stream.reset();
        return false;
    }
    if (reply.mode == rmHeadAndBody || reply.mode == rmHeadOnly) {
        TbyteRange r = resolveRange(reply.firstByte, reply.lastByte, size);
        rangeKind = r.kind;
        reply.firstByte = r.firstByte;
        reply.lastByte = r.lastByte;
    } else {
        reply.firstByte = 0;
        reply.lastByte = size - 1;
    }
    if (rangeKind != TbyteRange::rkUnsatisfiable && reply.firstByte > 0 && reply.mode == rmHeadAndBody &&
        !stream->seek(reply.firstByte)) {
        stream.reset();
        return false;
    }
    return true;
}

void ThttpConn::prepareReply() {
    if (!openBody()) {
        reply.mode = rmInternalError;
        reply.contentType = "text/html";
        srv.notify(evCannotOpenFile, this);
    }
    switch (reply.mode) {
    case rmHeadAndBody:
    case rmHeadOnly:
        prepareFileReply();
        break;
    case rmUnauthorized:
        sendHeader(reply.modeStatusLine(reply.mode) +
                   headerLine("WWW-Authenticate", "Basic realm=\"" + reply.realm + "\""));
        break;
    case rmRedirect:
    case rmMovedPermanently:
        sendHeader(reply.modeStatusLine(reply.mode) + "Location: " + oneLine(reply.url));
        break;
    case rmClose:
        disconnect();
        return;
    case rmIgnore:
    case rmRequestTooLarge:
        return;
    default:
        sendHeader(reply.modeStatusLine(reply.mode));
        break;
    }
    sendBodyEarly();
}

void ThttpConn::prepareFileReply() {
    if (!stream) {
        reply.mode = rmNotFound;
        reply.firstByte = reply.lastByte = -1;
        sendHeader(reply.modeStatusLine(rmNotFound));
        return;
    }
    std::string size = std::to_string(stream->size());
    if (rangeKind == TbyteRange::rkUnsatisfiable) {
        // The default body goes in place of the file, and the connection closes after it. The
        // lines about the file go too: a browser would save the error text under its name.
        reply.mode = rmRangeNotSatisfiable;
        reply.firstByte = reply.lastByte = -1;
        reply.contentType = "text/html";
        dropHeaderLines(reply.additionalHeaders, {"Content-Disposition", "Last-Modified"});
        stream.reset();
        sendHeader(reply.modeStatusLine(rmRangeNotSatisfiable) + "Content-Range: bytes */" + size + "\r\n");
        return;
    }
    if (!reply.header.empty())
        sendHeader(reply.header);
    else if (rangeKind == TbyteRange::rkWhole)
        sendHeader(reply.statusLine(200) + "Content-Length: " + size + "\r\n");
    else
        sendHeader(reply.statusLine(206) + "Content-Range: bytes " + std::to_string(reply.firstByte) + "-" +
                   std::to_string(reply.lastByte) + "/" + size +
                   "\r\nContent-Length: " + std::to_string(rangeSize()) + "\r\n");
}

void ThttpConn::sendHeader(std::string h) {
    state = csSendingHeader;
    if (reply.header.empty()) reply.header = std::move(h);
    ensureSuffix(reply.header, "\r\n");
    reply.header += reply.additionalHeaders;
    ensureSuffix(reply.header, "\r\n");
    std::string wire;
    wire.reserve(reply.header.size() + 2 + earlyBodyRoom());
    wire.append(reply.header).append("\r\n");
    headerBytesUnsent = wire.size();
    size_t accepted = socket->send(std::move(wire));
    // What the socket refused is never offered again: a header is sent once. Its bytes are
    // simply never reported, so they must not be waited for either.
    headerBytesUnsent = std::min(headerBytesUnsent, accepted);
}

// A small body that sendBodyEarly puts right behind the header joins the header's buffer; room
// for it there spares growing that buffer.
size_t ThttpConn::earlyBodyRoom() const {
    if (reply.mode != rmHeadAndBody || !stream || throttled()) return 0;
    const int64_t size = rangeSize();
    return size < static_cast<int64_t>(TasyncSocket::joinedBelow) ? static_cast<size_t>(size) : 0;
}

// Starts the body right behind the header, in the same loop callback, so both leave in one
// system call, and completes the reply at once when that was all of it. A throttled connection
// instead waits for the header to be sent, then queues for bandwidth like every later chunk.
void ThttpConn::sendBodyEarly() {
    if (state != csSendingHeader || throttled()) return;
    if (sendsBody()) {
        startBody();
        if (!sendRest()) return; // the rest follows the socket's all-data-sent notification
    }
    completeIfSent();
}

bool ThttpConn::sendsBody() const {
    return reply.mode != rmHeadOnly && !answeringHead;
}

// Offers the body's next chunk; true when nothing of the body is left to offer.
bool ThttpConn::sendRest() {
    const int64_t left = remaining();
    return left <= 0 || sendChunk(fullBudget) == left;
}

// Everything of the reply is with the socket: when the kernel takes it now, the reply completes
// here rather than after the all-data-sent notification (see the top of this file).
void ThttpConn::completeIfSent() {
    if (socket->sendNow()) continueReply();
}

// The header is on its way: the body follows. An error reply without a body of its own gets
// the mode's default body, always whole.
void ThttpConn::startBody() {
    state = csSendingBody;
    if ((!stream || stream->size() == 0) && reply.mode != rmHeadAndBody) {
        reply.bodyMode = bmString;
        reply.body = replyModeDefaultBody(reply.mode, reply.url);
        reply.firstByte = reply.lastByte = -1;
        if (!openBody()) stream.reset();
    }
}

// The socket drained everything it accepted: send the next chunk or finish the reply.
void ThttpConn::continueReply() {
    if (state != csSendingHeader && state != csSendingBody) return;
    if (state == csSendingHeader && sendsBody()) startBody();
    if (state == csSendingBody && remaining() > 0) {
        if (throttled())
            srv.waitingToSend.push_back(this);
        else if (sendRest())
            completeIfSent();
        return;
    }
    // A reply without a body (a HEAD) is complete once its header is out: it is sent, and so
    // reported and logged, like any other.
    completeReply(!sendsBody() || remaining() == 0);
}

void ThttpConn::completeReply(bool completed) {
    if (completed) state = csIdle;
    if (!persistent || (reply.mode != rmHeadAndBody && reply.mode != rmHeadOnly))
        disconnect();
    else if (!socket->closed())
        state = csIdle;
    if (completed) {
        if (stream && stream->position() == stream->size()) srv.notify(evStreamEnded, this);
        srv.notify(evReplySent, this);
    }
    stream.reset();
    if (state == csIdle) {
        bytesSentThisReply = 0;
        releaseIdleMemory();
    }
}

void ThttpConn::releaseIdleMemory() {
    if (buffer.empty()) releaseIfLarge(buffer);
    // Only evDataReceived handlers look at the last chunk; an idle connection has no use for it.
    std::string().swap(lastBytesGot);
    releaseIfLarge(post.data);
    if (reply.bodyMode == bmString) releaseIfLarge(reply.body);
}

int64_t ThttpConn::sendChunk(int64_t budget) {
    if (!stream) return 0;
    int64_t size = static_cast<int64_t>(speedOut * 1.5);
    if (size == 0 || bytesSentThisReply == 0) size = budget;
    size = std::clamp(size, minChunk, maxChunk);
    if (writeLimit > 0) size = std::min(size, static_cast<int64_t>(writeLimit));
    size = std::min({size, budget, remaining()});
    if (size <= 0) return 0;
    return sendFromStream(size);
}

int64_t ThttpConn::sendFromStream(int64_t size) {
    int64_t from = stream->position();
    size_t accepted;
    int fd = stream->fileDescriptor();
    std::string_view inMemory;
    if (fd >= 0 && rangeSize() >= sendfileThreshold && !throttled()) {
        accepted = socket->sendFile(fd, static_cast<off_t>(from), static_cast<size_t>(size));
        // Nothing taken means a full socket, which reports back when it drained, or a file that
        // ends before the reply does, which never will.
        char probe;
        if (accepted == 0 && stream->read(&probe, 1) <= 0) {
            bodyFailed();
            return 0;
        }
    } else if (!(inMemory = stream->peek(static_cast<size_t>(size))).empty()) {
        accepted = socket->send(inMemory);
    } else {
        // Read straight into the socket's queue.
        std::span<char> room = socket->sendBuffer(static_cast<size_t>(size));
        if (room.empty()) return 0; // the queue is full; its all-data-sent notification brings more
        int64_t got = stream->read(room.data(), room.size());
        socket->commitSend(got > 0 ? static_cast<size_t>(got) : 0);
        if (got <= 0) {
            // The file shrank or failed under us: the promised length can no longer be kept.
            bodyFailed();
            return 0;
        }
        accepted = static_cast<size_t>(got);
    }
    if (!stream->seek(from + static_cast<int64_t>(accepted))) bodyFailed();
    return static_cast<int64_t>(accepted);
}

// The body cannot be completed. The client has a length to go by, so ending the connection
// tells it the reply is short; waiting would leave it hanging.
void ThttpConn::bodyFailed() {
    disconnect();
}

// ---- sending and closing notifications ----

void ThttpConn::onBytesSent(size_t count) {
    if (count == 0) return;
    int64_t n = static_cast<int64_t>(count);
    bytesSent += n;
    srv.bytesSent += n;
    size_t ofHeader = std::min(count, headerBytesUnsent);
    headerBytesUnsent -= ofHeader;
    int64_t ofBody = n - static_cast<int64_t>(ofHeader);
    if (ofBody > 0 && state == csSendingBody) {
        bytesSentThisReply += ofBody;
        bodyBytesSent += ofBody;
    }
    srv.notify(evDataSent, this);
}

void ThttpConn::onClosed() {
    if (destroying || state == csClosed) return;
    state = csClosed;
    srv.disconnecting.push_back(this);
}

} // namespace kiv
