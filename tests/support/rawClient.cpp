/*
 * Drives one non-blocking TCP socket by polling: each call tries the socket, then gives the event
 * loop a short turn, until it succeeds or its deadline passes. That turn lets a server on the same
 * thread accept, read and answer. All reading goes through fill(), which appends to `received_`,
 * and take(), which removes from its front, so bytes beyond one read remain for the next. A new
 * connection clears that buffer and the closed and reset flags.
 */
#include "support/rawClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv {

namespace {

using Tclk = std::chrono::steady_clock;

// Cut to whole milliseconds, so less than 1 ms left already counts as 0; negative once the
// deadline has passed.
TrawClient::Tms leftUntil(Tclk::time_point deadline) {
    return std::chrono::duration_cast<TrawClient::Tms>(deadline - Tclk::now());
}

// How long the loop may sleep while the client waits: short, as the client's own socket is not
// on the loop and only polling notices its bytes.
constexpr TrawClient::Tms pollStep{1};

} // namespace

TrawClient::TrawClient(TeventLoop& loop) : loop_(loop) {}

TrawClient::~TrawClient() {
    close();
}

bool TrawClient::connect(uint16_t port, const std::string& host, Tms timeout) {
    close();
    sockaddr_storage sa{};
    socklen_t len;
    // A colon occurs only in IPv6 text, so it selects the address family; inet_pton then refuses
    // host names.
    if (host.find(':') != std::string::npos) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&sa);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) return false;
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&sa);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
        len = sizeof *a4;
    }
    fd_ = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Set before connecting because the TCP window scale is settled during the handshake.
    if (rcvBuf_ > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvBuf_, sizeof rcvBuf_);
    const int one = 1;
    // Without this, small writes could be held back while earlier ones await acknowledgement.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peerClosed_ = reset_ = false;
    received_.clear();
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), len) == 0) return true;
    if (errno != EINPROGRESS) {
        close();
        return false;
    }
    // The server may be on this very loop: keep it running until the handshake completes.
    const auto deadline = Tclk::now() + timeout;
    while (leftUntil(deadline).count() > 0) {
        int error = 0;
        socklen_t elen = sizeof error;
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        // A peer address exists only once the handshake is done; until then this fails and
        // SO_ERROR tells a refused attempt from a pending one.
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) == 0) return true;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &elen);
        if (error != 0) break;
        loop_.runOnce(pollStep);
    }
    close();
    return false;
}

bool TrawClient::send(std::string_view bytes, Tms timeout) {
    const auto deadline = Tclk::now() + timeout;
    while (!bytes.empty()) {
        if (fd_ < 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The deadline is checked only when nothing could be written. A full send buffer needs the
        // loop to run so that a server there can drain it.
        if (leftUntil(deadline).count() <= 0) return false;
        loop_.runOnce(pollStep);
    }
    return true;
}

// Drains the socket until it would block, then runs the loop once. False means the stream has
// ended, yet the same call may have added bytes, so readers must look at `received_` again
// afterwards.
bool TrawClient::fill(Tms wait) {
    const size_t before = received_.size();
    if (fd_ >= 0 && !peerClosed_) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                received_.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                peerClosed_ = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                peerClosed_ = true;
                reset_ = errno == ECONNRESET;
            }
            break;
        }
    }
    loop_.runOnce(received_.size() > before ? Tms(0) : wait); // bytes came: more may follow at once
    return !peerClosed_;
}

std::string TrawClient::take(size_t count) {
    count = std::min(count, received_.size());
    std::string front = received_.substr(0, count);
    received_.erase(0, count);
    return front;
}

std::string TrawClient::readCount(size_t count, Tms timeout) {
    const auto deadline = Tclk::now() + timeout;
    while (received_.size() < count && fill(pollStep) && leftUntil(deadline).count() > 0) {
    }
    // Runs even when enough bytes were already buffered, giving the loop a turn; anything beyond
    // `count` waits for the next read.
    fill(Tms(0));
    return take(count);
}

std::string TrawClient::readUntil(std::string_view marker, Tms timeout) {
    const auto deadline = Tclk::now() + timeout;
    for (;;) {
        const size_t at = received_.find(marker);
        // With "ab\r\ncd" and marker "\r\n" the marker is at 2, so 4 bytes are taken and "cd"
        // stays.
        if (at != std::string::npos) return take(at + marker.size());
        if (!fill(pollStep) || leftUntil(deadline).count() <= 0) break;
    }
    fill(Tms(0));
    // The fill that ended the loop, or the one just above, may have brought the marker, so search
    // once more.
    const size_t at = received_.find(marker);
    return take(at == std::string::npos ? received_.size() : at + marker.size());
}

std::string TrawClient::readUntilClose(Tms timeout) {
    const auto deadline = Tclk::now() + timeout;
    while (fill(pollStep) && leftUntil(deadline).count() > 0) {
    }
    return take(received_.size());
}

std::string TrawClient::readAvailable() {
    // Each fill receives before it runs the loop, so what a server sends during the first pass is
    // picked up only by the second.
    fill(Tms(0));
    fill(Tms(0));
    return take(received_.size());
}

void TrawClient::shutdownWrite() {
    // Closes the sending half only: the peer sees end of stream while its answer can still be
    // read.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void TrawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close harmless; bytes already received are kept.
    fd_ = -1;
}

void TrawClient::abort() {
    if (fd_ < 0) return;
    // Lingering on with zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    const linger off{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    close();
}

void TrawClient::setReceiveBuffer(int bytes) {
    // Remembered for later connections too; connect applies it only when positive.
    rcvBuf_ = bytes;
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvBuf_, sizeof rcvBuf_);
}

uint16_t TrawClient::localPort() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
    if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port);
}

} // namespace kiv
