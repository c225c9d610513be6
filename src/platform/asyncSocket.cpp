#include "platform/asyncSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace kiv {

namespace {

constexpr size_t readStep = 64 * 1024;
constexpr size_t maxReadPerCall = 1024 * 1024;
constexpr size_t mergeInto = 64 * 1024; // the largest chunk small sends are joined into
constexpr int maxIov = 64;
constexpr auto acceptPause = std::chrono::milliseconds(100);

// sendfile(2) has no MSG_NOSIGNAL: a peer that vanished would kill the process with SIGPIPE.
// Everything that writes to sockets here reports the error instead.
void ignoreSigpipeOnce() {
    static const bool done = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

bool parsePort(const std::string& text, uint16_t& port) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Fills `sa` for a numeric address; "" and "*" mean every IPv4 address.
bool parseAddress(const std::string& text, uint16_t port, sockaddr_storage& sa, socklen_t& len) {
    std::memset(&sa, 0, sizeof sa);
    if (text.find(':') != std::string::npos) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&sa);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        len = sizeof *a6;
        const std::string bare = text.size() > 2 && text.front() == '[' && text.back() == ']'
                                     ? text.substr(1, text.size() - 2)
                                     : text;
        return inet_pton(AF_INET6, bare.c_str(), &a6->sin6_addr) == 1;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(&sa);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    len = sizeof *a4;
    if (text.empty() || text == "*") return true;
    return inet_pton(AF_INET, text.c_str(), &a4->sin_addr) == 1;
}

std::string addressText(const sockaddr_storage& sa) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, buf, sizeof buf);
    } else if (sa.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr))
            inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof buf);
    }
    return buf;
}

uint16_t portOf(const sockaddr_storage& sa) {
    if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
    if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(sa).sin6_port);
    return 0;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Errors that say the connection is gone, as opposed to a bad argument from the caller.
bool connectionError(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
}

} // namespace

TasyncSocket::TasyncSocket(TeventLoop& loop)
    : loop_(loop), watchdog_(loop), self_(std::make_shared<TasyncSocket*>(this)) {
    ignoreSigpipeOnce();
}

TasyncSocket::~TasyncSocket() {
    if (destroyedFlag_) *destroyedFlag_ = true;
    loop_.cancelDispatchEnd(this);
    if (fd_ >= 0 && state_ != ssListening) flush(0); // hand over what the kernel takes now
    if (fd_ < 0) return;
    if (!parked_) loop_.unwatch(fd_);
    ::close(fd_);
}

template <class F> bool TasyncSocket::callAlive(F&& f) {
    bool destroyed = false;
    bool* const outer = destroyedFlag_;
    destroyedFlag_ = &destroyed;
    try {
        f();
    } catch (...) {
        // A handler that fails ends this notification and the connection with it.
        if (destroyed) {
            if (outer) *outer = true;
        } else {
            destroyedFlag_ = outer;
            abort();
        }
        throw;
    }
    if (destroyed) {
        if (outer) *outer = true;
        return false;
    }
    destroyedFlag_ = outer;
    return true;
}

// --- listening ---

bool TasyncSocket::listen() {
    if (fd_ >= 0) {
        lastError_ = EISCONN;
        return false;
    }
    uint16_t port = 0;
    sockaddr_storage sa;
    socklen_t len = 0;
    if (!parsePort(port_, port) || !parseAddress(address_, port, sa, len)) {
        lastError_ = EINVAL;
        return false;
    }
    const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // for acceptConnection()
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) < 0 || ::listen(fd, SOMAXCONN) < 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    if (!adopt(fd, ssListening)) {
        ::close(fd);
        return false;
    }
    return true;
}

TsocketHandle TasyncSocket::accept() {
    return acceptHandle(nullptr);
}

std::unique_ptr<TasyncSocket> TasyncSocket::acceptConnection() {
    for (;;) {
        sockaddr_storage peer{};
        const int fd = acceptHandle(&peer);
        if (fd < 0) return nullptr;
        auto conn = std::make_unique<TasyncSocket>(loop_);
        if (!conn->adopt(fd, ssConnected)) {
            ::close(fd);
            continue;
        }
        conn->peer_ = peer;
        conn->peerKnown_ = true;
        if (!noDelayInherited(*conn)) conn->setNoDelay(true);
        return conn;
    }
}

// Linux passes TCP_NODELAY on from the listener to what it accepts. Asking the first connection
// once spares every later one its own setsockopt and stays right on a kernel that does not.
bool TasyncSocket::noDelayInherited(TasyncSocket& accepted) {
    if (noDelayInherited_ == niUnknown) {
        int on = 0;
        socklen_t len = sizeof on;
        const bool inherited = getsockopt(accepted.fd_, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on;
        noDelayInherited_ = inherited ? niYes : niNo;
    }
    return noDelayInherited_ == niYes;
}

int TasyncSocket::acceptHandle(sockaddr_storage* peer) {
    acceptCalled_ = true;
    if (state_ != ssListening) {
        lastError_ = EINVAL;
        return invalidSocket;
    }
    for (;;) {
        socklen_t len = sizeof *peer;
        const int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(peer), peer ? &len : nullptr,
                                SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) return c;
        lastError_ = errno;
        if (errno == EINTR || errno == ECONNABORTED) continue; // that client gave up; try the next
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting(errno);
        return invalidSocket;
    }
}

// Out of descriptors or memory the pending connection stays readable, so the listener would spin;
// it stops watching for a moment and tells the owner.
void TasyncSocket::pauseAccepting(int error) {
    acceptPaused_ = true;
    updateInterest();
    watchdog_.start(acceptPause, false, [this] {
        acceptPaused_ = false;
        updateInterest();
    });
    loop_.post([weak = std::weak_ptr(self_), gen = generation_, error] {
        auto self = weak.lock();
        if (!self) return;
        TasyncSocket* s = *self;
        if (s->generation_ == gen && s->onBackgroundError) s->callAlive([&] { s->onBackgroundError(error); });
    });
}

bool TasyncSocket::listenerReadable() {
    acceptCalled_ = false;
    if (onConnectionAvailable && !callAlive([&] { onConnectionAvailable(); })) return false;
    if (!acceptCalled_ && state_ == ssListening) {
        // Nobody took it: refuse it rather than be woken for it again and again.
        const TsocketHandle c = accept();
        if (c >= 0) ::close(c);
    }
    return true;
}

// --- connection set-up and queries ---

bool TasyncSocket::attach(TsocketHandle handle) {
    if (fd_ >= 0 || handle < 0) {
        lastError_ = fd_ >= 0 ? EISCONN : EBADF;
        return false;
    }
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0)) {
        lastError_ = errno;
        return false;
    }
    if (!adopt(handle, ssConnected)) return false;
    // Sends are gathered per dispatch already; Nagle would only hold a reply's second write back
    // until the peer acknowledged the first.
    setNoDelay(true);
    return true;
}

// Starts a fresh life on `fd`: nothing of an earlier descriptor of this object carries over.
bool TasyncSocket::adopt(int fd, TsocketState state) {
    suspendCount_ = 0;
    inReceive_ = readBlocked_ = parked_ = peerEof_ = closeWanted_ = finSent_ = false;
    writeBlocked_ = owesAllSent_ = allSentPosted_ = acceptPaused_ = false;
    peerKnown_ = false;
    noDelayInherited_ = niUnknown;
    queue_.clear();
    queued_ = unreported_ = reserved_ = 0;
    interest_ = ioRead;
    try {
        loop_.watch(fd, interest_, [this](uint32_t events) { onIo(events); });
    } catch (const std::system_error& e) {
        lastError_ = e.code().value();
        return false;
    }
    fd_ = fd;
    ++generation_;
    state_ = state;
    return true;
}

uint16_t TasyncSocket::localPort() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
    return portOf(sa);
}

std::string TasyncSocket::localAddress() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return "";
    return addressText(sa);
}

// The peer never changes during a descriptor's life, so it is asked for once.
const sockaddr_storage* TasyncSocket::peer() const {
    if (fd_ < 0) return nullptr;
    if (!peerKnown_) {
        socklen_t len = sizeof peer_;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer_), &len) < 0) return nullptr;
        peerKnown_ = true;
    }
    return &peer_;
}

std::string TasyncSocket::peerAddress() const {
    const sockaddr_storage* sa = peer();
    return sa ? addressText(*sa) : "";
}

uint16_t TasyncSocket::peerPort() const {
    const sockaddr_storage* sa = peer();
    return sa ? portOf(*sa) : 0;
}

int TasyncSocket::sendBufferSize() const {
    int size = 0;
    socklen_t len = sizeof size;
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, &len) < 0) return 0;
    return size;
}

bool TasyncSocket::setSendBufferSize(int bytes) {
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool TasyncSocket::setNoDelay(bool on) {
    const int value = on ? 1 : 0;
    return fd_ >= 0 && setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

void TasyncSocket::setCloseTimeouts(std::chrono::milliseconds drain, std::chrono::milliseconds linger) {
    drainTimeout_ = drain;
    lingerTimeout_ = linger;
}

std::string TasyncSocket::lastErrorText() const {
    return std::strerror(lastError_);
}

// --- readiness ---

uint32_t TasyncSocket::wantedInterest() const {
    if (state_ == ssListening) return acceptPaused_ ? 0u : uint32_t(ioRead);
    uint32_t want = 0;
    if (!readBlocked_ && !peerEof_) want |= ioRead;
    if (writeBlocked_) want |= ioWrite;
    return want;
}

void TasyncSocket::updateInterest() {
    if (fd_ < 0 || parked_) return;
    const uint32_t want = wantedInterest();
    if (want == interest_) return;
    interest_ = want;
    loop_.modify(fd_, want);
}

// Receiving must wait (suspended, or the data callback is still running further up the stack).
// Dropping the read interest only now, when data actually came, keeps suspend/resume free of
// system calls on the common path.
void TasyncSocket::blockRead(uint32_t events) {
    if (events & ioHangup) {
        parked_ = true;
        loop_.unwatch(fd_);
        return;
    }
    readBlocked_ = true;
    updateInterest();
}

void TasyncSocket::unblockRead() {
    if (fd_ < 0) return;
    if (parked_) {
        parked_ = false;
        readBlocked_ = false;
        interest_ = wantedInterest();
        try {
            loop_.watch(fd_, interest_, [this](uint32_t events) { onIo(events); });
        } catch (const std::system_error& e) {
            closeNow(false, e.code().value());
        }
    } else if (readBlocked_) {
        readBlocked_ = false;
        updateInterest();
    }
}

void TasyncSocket::suspendReceive() {
    ++suspendCount_;
}

void TasyncSocket::resumeReceive() {
    if (suspendCount_ > 0 && --suspendCount_ == 0 && !inReceive_) unblockRead();
}

void TasyncSocket::onIo(uint32_t events) {
    if (state_ == ssListening) {
        if (events & ioError) {
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
            if (onBackgroundError && !callAlive([&] { onBackgroundError(error); })) return;
        }
        if (events & ioRead) listenerReadable();
        return;
    }
    if (events & ioError) {
        int error = 0;
        socklen_t len = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        closeNow(false, error ? error : ECONNRESET);
        return;
    }
    if (events & ioWrite) {
        writeBlocked_ = false;
        if (!progress()) return;
    }
    if (fd_ >= 0 && (events & (ioRead | ioHangup))) readable(events);
}

bool TasyncSocket::readable(uint32_t events) {
    if (closeWanted_) {
        discardInput();
        return true;
    }
    if (suspendCount_ > 0 || inReceive_) {
        blockRead(events);
        return true;
    }
    if (!onDataAvailable) {
        discardInput();
        if (peerEof_) handleEof();
        return true;
    }
    inReceive_ = true;
    if (!callAlive([&] { onDataAvailable(); })) return false;
    inReceive_ = false;
    if (fd_ < 0) return true;
    if (suspendCount_ == 0 || closeWanted_) unblockRead();
    if (peerEof_ && !closeWanted_) handleEof();
    return true;
}

// --- receiving ---

size_t TasyncSocket::receive(std::string& buffer) {
    if (fd_ < 0 || state_ != ssConnected || peerEof_) return 0;
    // A stack buffer, then an exact append: growing the string first would zero-fill it.
    char chunk[readStep];
    size_t total = 0;
    while (total < maxReadPerCall) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            total += static_cast<size_t>(n);
            if (static_cast<size_t>(n) < sizeof chunk) break; // drained: spare the EAGAIN call
            continue;
        }
        if (n == 0) {
            peerEof_ = true;
            // Inside the data callback the caller still acts on these bytes (and may answer);
            // the close waits until that callback returned.
            if (!inReceive_) handleEof();
            break;
        }
        if (errno == EINTR) continue;
        if (!wouldBlock(errno)) closeNow(false, errno);
        break;
    }
    return total;
}

std::string TasyncSocket::receiveAll() {
    std::string bytes;
    receive(bytes);
    return bytes;
}

void TasyncSocket::discardInput() {
    char chunk[readStep];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) continue;
        if (n == 0) {
            peerEof_ = true;
            if (finSent_)
                closeNow(false, 0);
            else
                updateInterest(); // the end stays readable; stop watching it while draining
            return;
        }
        if (errno == EINTR) continue;
        if (!wouldBlock(errno)) closeNow(false, errno);
        return;
    }
}

void TasyncSocket::handleEof() {
    peerEof_ = true;
    if (queue_.empty() && !writeBlocked_) {
        closeNow(false, 0);
        return;
    }
    // What was accepted still leaves; the peer may only have closed its sending half.
    shutdown();
}

// --- sending ---

bool TasyncSocket::canSend() const {
    return fd_ >= 0 && state_ == ssConnected && !closeWanted_;
}

size_t TasyncSocket::sendSpace() const {
    if (!canSend()) return 0;
    return queued_ < queueLimit_ ? queueLimit_ - queued_ : 0;
}

void TasyncSocket::requestFlush() {
    loop_.requestDispatchEnd(this);
}

bool TasyncSocket::appendable(size_t n) const {
    return !queue_.empty() && n < joinedBelow && queue_.back().bytes.size() + n <= mergeInto;
}

size_t TasyncSocket::queueBytes(std::string_view data) {
    const size_t n = std::min(data.size(), sendSpace());
    if (n == 0) return 0;
    if (appendable(n))
        queue_.back().bytes.append(data.data(), n);
    else
        queue_.push_back(Tchunk{std::string(data.substr(0, n)), 0});
    queued_ += n;
    return n;
}

size_t TasyncSocket::send(std::string_view data) {
    if (!canSend()) return 0;
    owesAllSent_ = true; // also when nothing fits: the caller waits for it to retry
    const size_t n = queueBytes(data);
    requestFlush();
    return n;
}

// A string that would start a chunk of its own is taken over, spare capacity and all, so bytes
// sent after it can join it without a copy.
size_t TasyncSocket::send(std::string&& data) {
    if (data.size() > sendSpace() || appendable(data.size())) return send(std::string_view(data));
    owesAllSent_ = true;
    queued_ += data.size();
    const size_t n = data.size();
    queue_.push_back(Tchunk{std::move(data), 0});
    requestFlush();
    return n;
}

std::span<char> TasyncSocket::sendBuffer(size_t n) {
    if (!canSend()) return {};
    owesAllSent_ = true; // as with send(): also when nothing fits
    requestFlush();
    reserved_ = std::min(n, sendSpace());
    if (reserved_ == 0) return {};
    if (!appendable(reserved_)) queue_.push_back(Tchunk{});
    std::string& tail = queue_.back().bytes;
    const size_t at = tail.size();
    tail.resize(at + reserved_);
    return {tail.data() + at, reserved_};
}

void TasyncSocket::commitSend(size_t n) {
    if (reserved_ == 0) return;
    n = std::min(n, reserved_);
    Tchunk& tail = queue_.back();
    tail.bytes.resize(tail.bytes.size() - (reserved_ - n));
    reserved_ = 0;
    if (tail.bytes.size() == tail.offset) queue_.pop_back(); // a chunk of its own that got nothing
    queued_ += n;
}

size_t TasyncSocket::sendFile(int fd, off_t offset, size_t count) {
    if (!canSend()) return 0;
    owesAllSent_ = true;
    requestFlush();
    if (writeBlocked_) return 0;
    if (!queue_.empty()) {
        flush(MSG_MORE); // the file's first bytes join the queued header in one segment
        if (fd_ < 0 || !queue_.empty() || writeBlocked_) return 0;
    }
    off_t position = offset;
    const ssize_t n = ::sendfile(fd_, fd, &position, count);
    if (n < 0) {
        lastError_ = errno;
        if (wouldBlock(errno)) {
            writeBlocked_ = true;
            updateInterest();
        } else if (connectionError(errno)) {
            closeNow(false, errno);
        } else if (errno == EINVAL || errno == ENOSYS) {
            return sendFileByCopy(fd, offset, count); // a descriptor sendfile cannot read
        }
        return 0;
    }
    if (static_cast<size_t>(n) < count) {
        writeBlocked_ = true; // the kernel's buffer is full
        updateInterest();
    }
    unreported_ += static_cast<size_t>(n);
    lastProgress_ = std::chrono::steady_clock::now();
    return static_cast<size_t>(n);
}

size_t TasyncSocket::sendFileByCopy(int fd, off_t offset, size_t count) {
    std::string chunk(std::min(count, sendSpace()), '\0');
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), offset);
    if (n <= 0) {
        lastError_ = n < 0 ? errno : 0;
        return 0;
    }
    chunk.resize(static_cast<size_t>(n));
    return send(std::move(chunk));
}

void TasyncSocket::consume(size_t written) {
    queued_ -= written;
    unreported_ += written;
    auto sent = queue_.begin();
    for (; written > 0; ++sent) {
        const size_t left = sent->bytes.size() - sent->offset;
        if (written < left) {
            sent->offset += written;
            break;
        }
        written -= left;
    }
    queue_.erase(queue_.begin(), sent);
}

// Hands the queue to the kernel without calling anyone back; progress() reports.
void TasyncSocket::flush(int flags) {
    while (fd_ >= 0 && !queue_.empty() && !writeBlocked_) {
        iovec iov[maxIov];
        int count = 0;
        size_t offered = 0;
        for (auto it = queue_.begin(); it != queue_.end() && count < maxIov; ++it, ++count) {
            iov[count].iov_base = it->bytes.data() + it->offset;
            iov[count].iov_len = it->bytes.size() - it->offset;
            offered += iov[count].iov_len;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT | flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (wouldBlock(errno))
                writeBlocked_ = true;
            else
                closeNow(false, errno);
            break;
        }
        consume(static_cast<size_t>(n));
        lastProgress_ = std::chrono::steady_clock::now();
        if (static_cast<size_t>(n) < offered) writeBlocked_ = true; // full; wait for writability
    }
    updateInterest();
}

void TasyncSocket::dispatchEnded() {
    progress();
}

bool TasyncSocket::progress() {
    if (!flushAndReport()) return false;
    if (!drained()) return true;
    if (owesAllSent_) postAllSent();
    if (closeWanted_ && !finSent_) startGracefulClose();
    return true;
}

bool TasyncSocket::sendNow() {
    if (!flushAndReport() || !drained()) return false;
    owesAllSent_ = false; // the caller learns it here
    if (closeWanted_ && !finSent_) startGracefulClose();
    return true;
}

// False when onBytesSent destroyed the object.
bool TasyncSocket::flushAndReport() {
    if (fd_ >= 0 && !queue_.empty() && !writeBlocked_) flush(0);
    if (unreported_ > 0) {
        const size_t n = unreported_;
        unreported_ = 0;
        if (onBytesSent && !callAlive([&] { onBytesSent(n); })) return false;
    }
    return true;
}

void TasyncSocket::postAllSent() {
    if (allSentPosted_) return;
    allSentPosted_ = true;
    loop_.post([weak = std::weak_ptr(self_), gen = generation_] {
        auto self = weak.lock();
        if (!self) return;
        TasyncSocket* s = *self;
        if (s->generation_ != gen) return;
        s->allSentPosted_ = false;
        // Bytes accepted since the post went out are not all sent yet; the drain posts again.
        if (s->fd_ < 0 || !s->owesAllSent_ || !s->queue_.empty() || s->writeBlocked_) return;
        s->owesAllSent_ = false;
        if (s->onAllSent) s->callAlive([&] { s->onAllSent(); });
    });
}

// --- closing ---

void TasyncSocket::shutdown() {
    if (fd_ < 0 || state_ == ssListening) {
        if (state_ == ssListening) close();
        return;
    }
    if (closeWanted_) return;
    closeWanted_ = true;
    state_ = ssClosing;
    unblockRead(); // read (and drop) whatever comes, also while receiving is suspended
    lastProgress_ = std::chrono::steady_clock::now();
    if (queue_.empty() && !writeBlocked_) {
        startGracefulClose();
        return;
    }
    watchdog_.start(drainTimeout_, false, [this] { drainCheck(); });
}

void TasyncSocket::drainCheck() {
    if (fd_ < 0 || finSent_) return;
    const auto quiet = std::chrono::steady_clock::now() - lastProgress_;
    if (quiet >= drainTimeout_) {
        abort(); // the peer stopped reading; nothing more will leave
        return;
    }
    watchdog_.start(drainTimeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(quiet), false,
                    [this] { drainCheck(); });
}

// Our FIN goes out, then we wait for the peer's: closing with unread requests from the peer in
// our buffer would make the kernel answer with a reset that can destroy the reply in flight.
// Reading is watched again (shutdown() saw to it), so whatever the peer sends, its end included,
// is read and dropped when it comes; a peer that was just answered has sent nothing yet, so
// nothing is read here.
void TasyncSocket::startGracefulClose() {
    finSent_ = true;
    ::shutdown(fd_, SHUT_WR);
    if (peerEof_) {
        closeNow(false, 0);
        return;
    }
    watchdog_.start(lingerTimeout_, false, [this] { closeNow(false, 0); });
}

void TasyncSocket::closeDelayed() {
    if (fd_ < 0 || closeWanted_) return; // already closing: the posted shutdown would do nothing
    loop_.post([weak = std::weak_ptr(self_), gen = generation_] {
        auto self = weak.lock();
        if (self && (*self)->generation_ == gen) (*self)->shutdown();
    });
}

void TasyncSocket::close() {
    if (fd_ < 0) return;
    if (state_ != ssListening) flush(0);
    closeNow(false, 0);
}

void TasyncSocket::abort() {
    closeNow(true, 0);
}

void TasyncSocket::closeNow(bool reset, int error) {
    if (fd_ < 0) return;
    watchdog_.stop();
    if (!parked_) loop_.unwatchClosing(fd_); // our descriptors are never shared, so close unwatches
    parked_ = false;
    if (reset) {
        const linger off{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    ::close(fd_);
    fd_ = invalidSocket;
    state_ = ssClosed;
    queue_.clear();
    queued_ = 0;
    writeBlocked_ = false;
    lastError_ = error;
    loop_.post([weak = std::weak_ptr(self_), gen = generation_, error] {
        auto self = weak.lock();
        if (!self) return;
        TasyncSocket* s = *self;
        if (s->generation_ == gen && s->onClosed) s->callAlive([&] { s->onClosed(error); });
    });
}

bool TasyncSocket::waitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed() && fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const auto step = std::min(left, std::chrono::milliseconds(10));
        if (&loop_ == &mainLoop())
            pumpMessagesFor(step);
        else
            loop_.runOnce(step);
    }
    return closed();
}

} // namespace kiv
